// The workbook is checked with independent readers: the unzip tools for the container and the
// exact bytes of each part, and openpyxl (a real spreadsheet reader) for what a user would see.
#include "history/xlsx_writer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <csignal>
#endif

namespace tk::test {
namespace {

// The exit code starts at -1, so a result that is returned before the program has ended can't pass
// for success.
struct ProcessResult {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, for at most 60 seconds. A program that can't be started and one
// that takes too long leave by the same early return, with -1 and Qt's own error text in err, so a
// caller that prints err shows the cause in both cases.
ProcessResult run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForFinished(60000)) {
        result.err = "could not run " + program.toUtf8() + ": " + process.errorString().toUtf8();
        return result;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1 and fails
    // a check against 0.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// unzip treats entry names as wildcard patterns; "[" would open a character class.
QString literal_entry_pattern(QString name) {
    // "[Content_Types].xml" becomes "[[]Content_Types].xml": the class "[[]" matches one "[", and
    // the "]" further on stands for itself. The name is taken by value because replace() changes
    // the string it is called on.
    return name.replace(QStringLiteral("["), QStringLiteral("[[]"));
}

// With -p unzip writes the entry's content alone to standard output, so the result can be compared
// byte for byte. The check is an EXPECT because an ASSERT returns without a value, which a
// function with a result can't do.
QByteArray entry_bytes(const QString& archive, const QString& name) {
    const ProcessResult result =
        run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, literal_entry_pattern(name)});
    EXPECT_EQ(result.exit_code, 0) << result.err.constData();
    return result.out;
}

// Hidden entries and folders are included so that a leftover temporary file shows up even when its
// name starts with a dot. QDir sorts by name unless told otherwise, so expected lists must be in
// that order.
QStringList file_names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A file that can't be opened reads as a null string, which compares equal to an empty one.
// Callers therefore compare with a text that isn't empty, so a vanished file fails the check.
QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An ASSERT that fails here ends this helper, not the test that called it. The file is closed when
// the function returns, so the content is written out before the writer under test touches the
// path.
void write_text(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

// The worked example of the format, and an entry that needs UTF-8 and escaping in its address.
const DownloadHistory TWO_ENTRIES = {
    {"Rock & Roll", "Don't Stop", "", "2025-01-31 09:05:07"},
    {QString::fromUtf8("夜明けの歌 🎵"), QString::fromUtf8("星野 🐱"),
     "https://suno.com/song/abc?x=1&y=2", "2025-02-01 23:59:58"},
};

// GoogleTest builds a new fixture for each test, so each has its own empty folder, deleted with
// its content afterwards. path() only joins names: it creates nothing.
class XlsxWriterTest : public ::testing::Test {
  protected:
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }
};

// The letters are digits from 1 to 26 with no zero, which is why the cases sit on both sides of
// each carry: 52 is 1*26 + 26, so AZ, and 53 is 2*26 + 1, so BA. 702 is 26*26 + 26, the last
// two-letter name, and 703 starts the three-letter ones. Columns count from 1, so zero and
// negative numbers give an empty name.
TEST(ExcelColName, BijectiveBase26) {
    const std::pair<int, const char*> cases[] = {
        {1, "A"},   {4, "D"},    {26, "Z"},    {27, "AA"}, {52, "AZ"},
        {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {0, ""},    {-5, ""},
    };
    for (const auto& [column, letters] : cases) {
        EXPECT_EQ(excel_col_name(column), QString::fromLatin1(letters)) << column;
    }
}

// A cell's reference is its column letters followed by its row, both counted from 1: row 1, column
// 28 is AB1, as 28 is 1*26 + 2. An empty value still gives a whole cell with an empty text
// element.
TEST(XlsxInlineCell, EscapesMarkupAndDropsCharactersXmlForbids) {
    const struct {
        // The row comes before the column, the reverse of the order in the reference: {2, 3} is
        // C2.
        int row;
        int column;
        QString value;
        QString cell;
    } cases[] = {
        {2, 2, "Rock & Roll", R"(<c r="B2" t="inlineStr"><is><t>Rock &amp; Roll</t></is></c>)"},
        {2, 3, "Don't Stop", R"(<c r="C2" t="inlineStr"><is><t>Don&#x27;t Stop</t></is></c>)"},
        {2, 4, "", R"(<c r="D2" t="inlineStr"><is><t></t></is></c>)"},
        // & first, so the entities made for the other characters are not escaped again.
        {101, 4, R"(<a href="x">&amp;</a>)",
         R"(<c r="D101" t="inlineStr"><is><t>&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;</t></is></c>)"},
        // Non-ASCII stays as it is, never a character reference.
        {1, 28, QString::fromUtf8("日本 🎉"),
         QString::fromUtf8(R"(<c r="AB1" t="inlineStr"><is><t>日本 🎉</t></is></c>)")},
        // Control characters other than tab, line feed and carriage return, the non-characters
        // U+FFFE/U+FFFF and lone surrogates cannot appear in XML at all: they are dropped.
        {3, 1, QStringLiteral("a\u0001b\u000Bc\u001Fd\t\n\re\uFFFEf") + QChar(0xD800) + "g",
         "<c r=\"A3\" t=\"inlineStr\"><is><t>abcd\t\n\refg</t></is></c>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xlsx_inline_cell(c.row, c.column, c.value), c.cell) << c.value.toStdString();
    }
}

// A cell holds at most 32,767 UTF-16 units, counted as the spreadsheet counts them: before
// escaping, after what XML forbids is dropped, and never ending inside a surrogate pair.
TEST(XlsxInlineCell, CutsTheTextAtTheCellLimit) {
    const QString a = QStringLiteral("a");
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\x89");  // one character, two units
    // Wraps a text that is already escaped, as the cases give it. The fixed D2 belongs to the row
    // 2 and column 4 passed in the loop below, so the two must change together.
    const auto cell = [](const QString& text) {
        return QStringLiteral("<c r=\"D2\" t=\"inlineStr\"><is><t>") + text +
               QStringLiteral("</t></is></c>");
    };
    // With 32,766 letters a pair would end at unit 32,768, and a cut at 32,767 would leave half of
    // it, so the whole pair goes. With 32,765 it ends exactly at the limit and stays, and only the
    // last letter is lost. The 32,767 ampersands that are kept become 163,835 characters of
    // markup, which shows that the limit applies before escaping. If the ten control characters
    // counted, only 32,757 letters would be left.
    const struct {
        const char* what;
        QString value;
        QString text;  // the cell's text as written
    } cases[] = {
        {"at the limit", a.repeated(32767), a.repeated(32767)},
        {"past it", a.repeated(40000), a.repeated(32767)},
        {"a pair that would end past it", a.repeated(32766) + pair, a.repeated(32766)},
        {"a pair that ends at it", a.repeated(32765) + pair + a, a.repeated(32765) + pair},
        {"escaped text counts once", QStringLiteral("&").repeated(32768),
         QStringLiteral("&amp;").repeated(32767)},
        {"dropped characters do not count",
         QStringLiteral("\u0001").repeated(10) + a.repeated(32767), a.repeated(32767)},
    };
    for (const auto& c : cases) {
        // The label stands for the case in a failure, since the values are too long to tell apart
        // by eye.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xlsx_inline_cell(2, 4, c.value), cell(c.text));
    }
}

TEST_F(XlsxWriterTest, ArchiveHoldsFiveDeflatedPartsInOrderStampedWithLocalTime) {
    const QString file = path("history.xlsx");
    // DOS time stamps have a two-second resolution, rounded down.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    write_history_xlsx(file, TWO_ENTRIES);
    const QDateTime after = QDateTime::currentDateTime();

    // With -t unzip unpacks each entry and compares its checksum, so a wrong CRC or a broken
    // deflate stream fails here before the listing is looked at.
    const ProcessResult test = run(QStringLiteral("unzip"), {QStringLiteral("-tq"), file});
    EXPECT_EQ(test.exit_code, 0) << test.out.constData() << test.err.constData();

    // Lines like: -rw-rw-rw-  6.3 unx  563 b-  254 defN 20250131.090506 [Content_Types].xml
    const ProcessResult listing =
        run(QStringLiteral("unzip"),
            {QStringLiteral("-Z"), QStringLiteral("-l"), QStringLiteral("-T"), file});
    ASSERT_EQ(listing.exit_code, 0) << listing.err.constData();
    // The four captures are the permissions, the compression method, the time stamp and the name.
    // The version, system, sizes and flags between them are matched but not kept. The name comes
    // last and takes the rest of the line.
    static const QRegularExpression entry_line(
        QStringLiteral(R"(^(\S+)\s+\S+\s+\S+\s+\d+\s+\S+\s+\d+\s+(\S+)\s+(\d{8}\.\d{6})\s+(.+)$)"));
    // Collecting the names also guards the checks in the loop: if no line matched the pattern, the
    // loop would check nothing, but the empty list would fail the comparison at the end.
    QStringList names;
    for (const QString& line : QString::fromUtf8(listing.out).split('\n')) {
        const QRegularExpressionMatch entry = entry_line.match(line);
        if (!entry.hasMatch()) {
            continue;  // the archive's header and totals lines
        }
        EXPECT_TRUE(entry.captured(1).startsWith('-'))
            << "not a plain file: " << line.toStdString();
        // "defN" is how the listing shows deflate at its normal level; an entry stored without
        // compression would read "stor".
        EXPECT_EQ(entry.captured(2), "defN") << line.toStdString();
        const QDateTime stamp =
            QDateTime::fromString(entry.captured(3), QStringLiteral("yyyyMMdd.HHmmss"));
        // Stamps have whole seconds, so the milliseconds of the lower bound are taken off. With a
        // bound of 10:00:01.700 a stamp of 10:00:01 is valid, yet would count as too early without
        // this.
        EXPECT_TRUE(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after)
            << line.toStdString() << " written between " << before.toString().toStdString()
            << " and " << after.toString().toStdString();
        names << entry.captured(4);
    }
    // One comparison covers the number of parts, their names and their order in the archive.
    EXPECT_EQ(names, QStringList({"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                  "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml"}));
}

TEST_F(XlsxWriterTest, PartsAreExactlyTheFixedTextsAndTheRows) {
    const QString file = path("history.xlsx");
    write_history_xlsx(file, TWO_ENTRIES);

    // The declaration ends without a line break, so each part below adds its own.
    const QByteArray declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    // The line breaks inside the raw literals are part of the expected bytes, and so is the lack
    // of one after the last closing tag: reindenting these texts changes what is tested. In the
    // sheet the date comes first, although an entry holds it last, after title, artist and
    // address.
    const std::pair<const char*, QByteArray> parts[] = {
        {"[Content_Types].xml",
         declaration + "\n" +
             R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>)"},
        {"_rels/.rels",
         declaration + "\n" +
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)"},
        {"xl/workbook.xml",
         declaration + "\n" +
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Download History" sheetId="1" r:id="rId1"/></sheets>
</workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         declaration + "\n" +
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>)"},
        // Plain literals: the Japanese and emoji must be in the part as these UTF-8 bytes.
        {"xl/worksheets/sheet1.xml",
         declaration + "\n" +
             R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<cols>
<col min="1" max="1" width="22" customWidth="1"/>
<col min="2" max="2" width="52" customWidth="1"/>
<col min="3" max="3" width="34" customWidth="1"/>
<col min="4" max="4" width="80" customWidth="1"/>
</cols>
<sheetData>)"
             R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Date</t></is></c><c r="B1" t="inlineStr"><is><t>Title</t></is></c><c r="C1" t="inlineStr"><is><t>Artist</t></is></c><c r="D1" t="inlineStr"><is><t>Suno URL</t></is></c></row>)"
             R"(<row r="2"><c r="A2" t="inlineStr"><is><t>2025-01-31 09:05:07</t></is></c><c r="B2" t="inlineStr"><is><t>Rock &amp; Roll</t></is></c><c r="C2" t="inlineStr"><is><t>Don&#x27;t Stop</t></is></c><c r="D2" t="inlineStr"><is><t></t></is></c></row>)"
             R"(<row r="3"><c r="A3" t="inlineStr"><is><t>2025-02-01 23:59:58</t></is></c><c r="B3" t="inlineStr"><is><t>夜明けの歌 🎵</t></is></c><c r="C3" t="inlineStr"><is><t>星野 🐱</t></is></c><c r="D3" t="inlineStr"><is><t>https://suno.com/song/abc?x=1&amp;y=2</t></is></c></row>)"
             R"(</sheetData>
</worksheet>)"},
    };
    for (const auto& [name, expected] : parts) {
        EXPECT_EQ(entry_bytes(file, QString::fromLatin1(name)), expected) << name;
    }
}

TEST_F(XlsxWriterTest, SpreadsheetReaderSeesEveryValueOfAHundredEntries) {
    // Starts from the two worked entries so that their non-ASCII text and empty address are also
    // read back by the spreadsheet library. Two awkward entries follow, at index 2 and 3.
    DownloadHistory history = TWO_ENTRIES;
    history << DownloadHistoryEntry{R"(Say "Hi" <now>)", "A > B & 'C'", "", "2025-03-01 00:00:00"}
            // Would make the workbook unreadable if written as it stands.
            << DownloadHistoryEntry{QStringLiteral("Bell\u0001Ring\u001B"), "Artist", "", ""};
    // The number is the size before the append, so it runs from 4 to 99 and no two filler rows are
    // alike. Rows that were swapped or repeated would therefore be noticed.
    while (history.size() < 100) {
        const QString n = QString::number(history.size());
        history << DownloadHistoryEntry{"Track " + n, "Artist " + n, "https://suno.com/song/" + n,
                                        "2025-04-01 10:00:" + n.rightJustified(2, '0')};
    }
    const QString file = path("history.xlsx");
    write_history_xlsx(file, history);

    // openpyxl gives None for a cell with empty text, so the script turns it back into "" to match
    // the entries. json.dumps writes non-ASCII characters as escapes, which keeps the result
    // independent of the encoding Python picks for its output.
    const char* script = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
print(json.dumps({
    "sheets": book.sheetnames,
    "dimensions": sheet.dimensions,
    "widths": [sheet.column_dimensions[c].width for c in "ABCD"],
    "rows": [["" if cell.value is None else cell.value for cell in row] for row in sheet.iter_rows()],
}))
)";
    // The full path picks the system's interpreter whatever PATH says, so openpyxl must be
    // installed for that one.
    const ProcessResult read =
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
    ASSERT_EQ(read.exit_code, 0) << read.err.constData();
    const QJsonObject book = QJsonDocument::fromJson(read.out).object();

    EXPECT_EQ(book["sheets"].toArray(), QJsonArray({"Download History"}));
    // Four columns, and 101 rows: the header and the hundred entries.
    EXPECT_EQ(book["dimensions"].toString(), "A1:D101");
    EXPECT_EQ(book["widths"].toArray(), QJsonArray({22, 52, 34, 80}));

    // The header takes index 0, so the entry at index i of the history is expected at index i + 1.
    QJsonArray expected_rows{QJsonArray{"Date", "Title", "Artist", "Suno URL"}};
    for (const DownloadHistoryEntry& entry : history) {
        expected_rows.append(QJsonArray{entry.downloaded_at, entry.title, entry.artist, entry.url});
    }
    // This is the entry at index 3, the one with control characters: U+0001 and U+001B are gone
    // when it is read back, and the letters around them close up.
    expected_rows[4] = QJsonArray{"", "BellRing", "Artist", ""};
    const QJsonArray rows = book["rows"].toArray();
    // The loop runs over the rows that were read, so a short or empty result would pass unseen
    // without this check. Output that isn't JSON also ends here, as an empty array.
    ASSERT_EQ(rows.size(), 101);
    for (int r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r], expected_rows[r]) << "row " << r + 1;
    }
}

TEST_F(XlsxWriterTest, ReplacesAnExistingFile) {
    const QString file = path("history.xlsx");
    write_text(file, "not a workbook");
    write_history_xlsx(file, TWO_ENTRIES);

    EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-tq"), file}).exit_code, 0);
    // The workbook must be alone in the folder: neither a temporary file nor a copy of the old
    // content may stay beside it.
    EXPECT_EQ(file_names_in(dir_.path()), QStringList{"history.xlsx"});
}

TEST_F(XlsxWriterTest, UnwritableDestinationThrowsAPlainMessageAndLeavesNothing) {
    write_text(path("notes.txt"), "a file, not a folder");
    QDir(dir_.path()).mkdir("taken.xlsx");
    // The destinations fail in three ways: the folder doesn't exist, a plain file stands where a
    // folder is needed, and a folder already has the workbook's name. The first two messages end
    // in the system's own error text, the third in a sentence of the program's.
    const struct {
        QString destination;
        QString message;
    } cases[] = {
        {path("missing/history.xlsx"), "Cannot create %1: No such file or directory"},
        {path("notes.txt/history.xlsx"), "Cannot create %1: Not a directory"},
        {path("taken.xlsx"), "Cannot create %1: A folder with that name already exists."},
    };
    for (const auto& c : cases) {
        try {
            write_history_xlsx(c.destination, TWO_ENTRIES);
            // Reached only when the call returns normally. An exception that isn't a runtime_error
            // passes the handler and fails the test by itself.
            ADD_FAILURE() << "no error for " << c.destination.toStdString();
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()),
                      c.message.arg(QDir::toNativeSeparators(c.destination)));
        }
        // Checked after each case, not once at the end, so a leftover is reported with the
        // destination that caused it.
        EXPECT_EQ(file_names_in(dir_.path()), QStringList({"notes.txt", "taken.xlsx"}));
        EXPECT_EQ(read_text(path("notes.txt")), "a file, not a folder");
        EXPECT_TRUE(file_names_in(path("taken.xlsx")).isEmpty());
    }
}

#ifdef Q_OS_UNIX
// A full disk, made by capping the size of files this process may write (root too is bound by
// it): the new workbook cannot be written, and the file it was to replace must survive intact.
TEST_F(XlsxWriterTest, FailedWriteKeepsTheExistingFileAndLeavesNoTemporaryFile) {
    const QString file = path("history.xlsx");
    write_text(file, "the previous export");

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write past the size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with EFBIG instead, the "File too large" expected below.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, because a process without
    // privileges may raise the soft one back up to it but could not undo a lowered hard one. A
    // workbook needs far more than 64 bytes, so the write is bound to fail.
    capped.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    // Stays empty if nothing is thrown, so a write that wrongly succeeds fails the message check
    // once the limit is lifted.
    QString message;
    try {
        write_history_xlsx(file, TWO_ENTRIES);
    } catch (const std::runtime_error& error) {
        message = QString::fromUtf8(error.what());
    }
    // Restore before anything else is written, test output included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(message, QStringLiteral("Cannot write %1: File too large").arg(file));
    EXPECT_EQ(read_text(file), "the previous export");
    EXPECT_EQ(file_names_in(dir_.path()), QStringList{"history.xlsx"});
}
#endif

}  // namespace
}  // namespace tk::test
