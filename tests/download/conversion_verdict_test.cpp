// The verdict over FFmpeg's run, from how it ended and what it reported; no process involved.
#include "download/conversion_verdict.h"

#include <gtest/gtest.h>

#include "download/media_error.h"

namespace tk::test {
namespace {

// Builds a run that ended by itself with the given status. The rows pass -1 for a duration FFmpeg
// did not report, and the defaults describe an input that opened and a run without errors, so a
// row spells out only what differs.
ConversionRun exited(int code, double input, double output, bool opened = true,
                     const char* last_error = "", const char* write_error = "") {
    ConversionReport report;
    report.input_duration = input;
    report.output_duration = output;
    report.input_opened = opened;
    report.last_error = QString::fromLatin1(last_error);
    report.write_error = QString::fromLatin1(write_error);
    return {false, code, report};
}

// What the verdict throws; empty when it keeps the MP3.
QString reason_against(const ConversionRun& run, const QString& address, const QString& folder,
                       double announced, bool source_whole) {
    // Only a MediaError becomes text; another exception type leaves the function and fails the
    // test.
    try {
        conversion_verdict(run, address, folder, announced, source_whole);
        return {};
    } catch (const MediaError& e) {
        return e.message();
    }
}

TEST(ConversionVerdict, KeepsOnlyAWholeMp3AndSaysWhatIsWrongOtherwise) {
    const QString address = QStringLiteral("http://example.test/a.mp3");
    const QString folder = QStringLiteral("/music");
    // Status 0 and full durations, so the crash flag set below is the one thing that can get this
    // run refused.
    ConversionRun crashed = exited(0, 210, 210);
    crashed.crashed = true;
    const struct {
        const char* name;
        // The output is held against the input duration, or against the announced one when the
        // input is -1: 8.6 s of 10 s passes, 105 s of 210 s does not. With neither known (-1 and
        // 0), 3 s passes because there is nothing to compare with. A write error counts even with
        // status 0.
        ConversionRun run;
        double announced;
        const char* expected;  // "" for a whole MP3
    } cases[] = {
        {"whole", exited(0, 210, 210.03), 0, ""},
        {"a frame longer from a pipe", exited(0, -1, 210.03), 210, ""},
        {"within the tolerance", exited(0, 10, 8.6), 0, ""},
        {"no input duration known", exited(0, -1, 3), 0, ""},
        {"crashed though it said 0", crashed, 0,
         "FFmpeg ended unexpectedly before the MP3 was finished (it crashed or was stopped by "
         "another program)."},
        {"input not recognised", exited(1, -1, -1, false, "Invalid data found"), 0,
         "The download from http://example.test/a.mp3 is not audio that FFmpeg can read "
         "(Invalid data found)."},
        {"conversion failed", exited(1, 210, -1, true, "Error while decoding"), 0,
         "FFmpeg could not convert the audio to MP3: Error while decoding"},
        {"disk full at the end, status 0", exited(0, 210, 210, true, "", "No space left on device"),
         0, "There is not enough free space in /music for the MP3."},
        {"other write error", exited(0, 210, 210, true, "", "Permission denied"), 0,
         "FFmpeg could not write the MP3 into /music: Permission denied"},
        {"nothing written", exited(0, 210, -1), 0,
         "FFmpeg produced no audio from http://example.test/a.mp3."},
        {"half of it", exited(0, 210, 105), 0,
         "The converted MP3 is only 105.0 s long, but the download should hold 210.0 s of audio; "
         "the download may be damaged."},
        {"half of what the source's header announced", exited(0, -1, 105), 210,
         "The converted MP3 is only 105.0 s long, but the download should hold 210.0 s of audio; "
         "the download may be damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No row claims that the source arrived whole, so a short result is blamed on the
        // download; the test below covers the other wording.
        EXPECT_EQ(reason_against(c.run, address, folder, c.announced, false),
                  QString::fromLatin1(c.expected));
    }
}

// When every byte the server declared arrived, a song shorter than its source says is short on
// the server: refused all the same, and said so.
TEST(ConversionVerdict, SaysWhenTheServersFileItselfHoldsLessThanItsHeaderClaims) {
    const QString address = QStringLiteral("http://example.test/a.mp3");
    // Durations are shown with one decimal: 30.04 becomes 30.0 and 60.08 becomes 60.1.
    EXPECT_EQ(reason_against(exited(0, -1, 30.04), address, QStringLiteral("/music"), 60.08, true),
              QStringLiteral("The converted MP3 is only 30.0 s long, but the file's own header "
                             "says it holds 60.1 s of audio. The server sent all of the file it "
                             "declared, so the file itself holds less than its header claims, and "
                             "trying again will not help."));
    // Only 0.03 s short of the announced 60.08 s, which is within the tolerance, so a source that
    // arrived whole is not refused for it.
    EXPECT_EQ(reason_against(exited(0, -1, 60.05), address, QStringLiteral("/music"), 60.08, true),
              QString());
}

}  // namespace
}  // namespace tk::test
