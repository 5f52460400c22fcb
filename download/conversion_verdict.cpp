/*
 * Checks one finished run step by step and throws at the first sign that applies: abnormal end,
 * failing status, write error, no output, output too short. The order matters, as each message
 * assumes the earlier causes are ruled out. Returning normally means the run passed them all.
 */
#include "download/conversion_verdict.h"

#include <QDir>

#include "download/media_error.h"

namespace tk {

void conversion_verdict(const ConversionRun& run, const QString& address, const QString& folder,
                        double announced_duration, bool source_whole) {
    const ConversionReport& report = run.report;
    // When neither duration is known this stays 0 and the length comparison at the end is skipped.
    const double input_duration =
        report.input_duration > 0 ? report.input_duration : announced_duration;
    if (run.crashed) {
        throw MediaError(QStringLiteral(
            "FFmpeg ended unexpectedly before the MP3 was finished (it crashed or was stopped by "
            "another program)."));
    }
    if (run.exit_code != 0) {
        // An input that never opened points at the download itself; once it has opened, the
        // failure belongs to the conversion.
        if (!report.input_opened) {
            throw MediaError(
                QStringLiteral("The download from %1 is not audio that FFmpeg can read (%2).")
                    .arg(address, report.last_error));
        }
        throw MediaError(
            QStringLiteral("FFmpeg could not convert the audio to MP3: %1").arg(report.last_error));
    }
    // Must come before the general write error test, which would also match this text and give the
    // vaguer message.
    if (report.write_error.contains(QLatin1String("No space left"))) {
        throw MediaError(QStringLiteral("There is not enough free space in %1 for the MP3.")
                             .arg(QDir::toNativeSeparators(folder)));
    }
    if (!report.write_error.isEmpty()) {
        throw MediaError(QStringLiteral("FFmpeg could not write the MP3 into %1: %2")
                             .arg(QDir::toNativeSeparators(folder), report.write_error));
    }
    if (report.output_duration <= 0)
        throw MediaError(QStringLiteral("FFmpeg produced no audio from %1.").arg(address));
    // A tenth plus half a second may be missing, so small differences between reported durations
    // pass: 200 s of input needs at least 179.5 s of output.
    if (input_duration > 0 && report.output_duration < input_duration * 0.9 - 0.5) {
        // Refused all the same: a file cut on the server looks just like this.
        if (source_whole) {
            throw MediaError(
                QStringLiteral(
                    "The converted MP3 is only %1 s long, but the file's own header says it holds "
                    "%2 s of audio. The server sent all of the file it declared, so the file "
                    "itself "
                    "holds less than its header claims, and trying again will not help.")
                    .arg(report.output_duration, 0, 'f', 1)
                    .arg(input_duration, 0, 'f', 1));
        }
        throw MediaError(QStringLiteral("The converted MP3 is only %1 s long, but the download "
                                        "should hold %2 s of audio; the download may be damaged.")
                             .arg(report.output_duration, 0, 'f', 1)
                             .arg(input_duration, 0, 'f', 1));
    }
}

}  // namespace tk
