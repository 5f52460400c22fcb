/*
 * Builds a small spreadsheet package in memory and hands it to ZipArchiveWriter. Control starts in
 * write_history_xlsx, which adds four fixed parts and then the worksheet generated from the
 * history. Worksheet data passes from worksheet_part through row_element to xlsx_inline_cell,
 * where escaping and cutting take place. The parts refer to one another by path and relationship
 * id, so renaming an entry means changing those references too.
 */
#include "history/xlsx_writer.h"

#include <QStringList>
#include <array>

#include "resources/texts.h"

namespace tk {
namespace {

// The five parts of the package, in the order they go into the archive. Namespaces and
// relationship types are the ECMA-376 Transitional ones, which every spreadsheet program reads.
const char* const DECLARATION = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

QByteArray part(const QStringList& lines) {
    // Lines are joined by a bare line feed, with none after the last one.
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// Each Override path is an archive entry name from write_history_xlsx with a leading slash. The
// two .rels entries need no Override because the rels Default covers them.
QByteArray content_types_part() {
    return part({
        DECLARATION,
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)",
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)",
        R"(<Default Extension="xml" ContentType="application/xml"/>)",
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)",
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)",
        "</Types>",
    });
}

// The Target is resolved from the package root, so it has to equal the workbook's entry name.
QByteArray package_relationships_part() {
    return part({
        DECLARATION,
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)",
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)",
        "</Relationships>",
    });
}

// The sheet's r:id is looked up in workbook_relationships_part, so both must carry the same id.
QByteArray workbook_part() {
    return part({
        DECLARATION,
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)",
        R"(<sheets><sheet name="Download History" sheetId="1" r:id="rId1"/></sheets>)",
        "</workbook>",
    });
}

// This Target is relative to the xl folder that holds the workbook, so worksheets/sheet1.xml leads
// to the entry xl/worksheets/sheet1.xml.
QByteArray workbook_relationships_part() {
    return part({
        DECLARATION,
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)",
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)",
        "</Relationships>",
    });
}

QString row_element(int row, const std::array<QString, 4>& values) {
    QString element = QStringLiteral("<row r=\"") + QString::number(row) + QStringLiteral("\">");
    for (int column = 1; column <= 4; ++column) {
        // Columns count from 1 but the array from 0: column 1, cell A of the row, takes values[0].
        element += xlsx_inline_cell(row, column, values[column - 1]);
    }
    return element + QStringLiteral("</row>");
}

QByteArray worksheet_part(const DownloadHistory& history) {
    // Column order differs from the on-screen table: the date leads and the page address is added.
    QString rows =
        row_element(1, {QString::fromUtf8(TEXT.history_date), QString::fromUtf8(TEXT.history_title),
                        QString::fromUtf8(TEXT.history_artist), QStringLiteral("Suno URL")});
    for (qsizetype i = 0; i < history.size(); ++i) {
        const DownloadHistoryEntry& entry = history[i];
        // Row 1 holds the headings, so entry 0 goes to row 2 and entry 9 to row 11. An empty
        // history yields the heading row alone.
        rows += row_element(static_cast<int>(i) + 2,
                            {entry.downloaded_at, entry.title, entry.artist, entry.url});
    }
    // The schema wants cols ahead of sheetData. The rows are finished markup by now and must not
    // be escaped again.
    return part({
        DECLARATION,
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)",
        "<cols>",
        R"(<col min="1" max="1" width="22" customWidth="1"/>)",
        R"(<col min="2" max="2" width="52" customWidth="1"/>)",
        R"(<col min="3" max="3" width="34" customWidth="1"/>)",
        R"(<col min="4" max="4" width="80" customWidth="1"/>)",
        "</cols>",
        QStringLiteral("<sheetData>") + rows + QStringLiteral("</sheetData>"),
        "</worksheet>",
    });
}

// XML 1.0 allows only these characters in text. Anything else (most C0 control characters, lone
// surrogates, U+FFFE/U+FFFF) would make spreadsheet programs reject the whole workbook as
// corrupt, so such characters are dropped from the cell.
bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

QString escaped_cell_text(const QString& value) {
    QString text;
    text.reserve(value.size());
    qsizetype length = 0;  // of the cell's text, as the spreadsheet counts it (before escaping)
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A valid pair skips is_xml_char, since it always encodes a character from U+10000 to
        // U+10FFFF. It counts as two units: at length 32766 it would reach 32768, so the text ends
        // one unit short of the limit instead of splitting the pair.
        if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            if (length + 2 > MAX_CELL_LENGTH) break;
            length += 2;
            text += c;
            text += value[++i];
            continue;
        }
        // Dropped characters are skipped before counting, so they use up none of the cell's limit.
        if (c.isSurrogate() || !is_xml_char(c.unicode())) {
            continue;
        }
        if (++length > MAX_CELL_LENGTH) break;
        // Replacing during a single pass keeps the ampersand of an inserted entity from being
        // escaped again. An entity counts as the one character it stands for.
        switch (c.unicode()) {
            case '&':
                text += QLatin1String("&amp;");
                break;
            case '<':
                text += QLatin1String("&lt;");
                break;
            case '>':
                text += QLatin1String("&gt;");
                break;
            case '"':
                text += QLatin1String("&quot;");
                break;
            case '\'':
                text += QLatin1String("&#x27;");
                break;
            default:
                text += c;
        }
    }
    return text;
}

}  // namespace

QString excel_col_name(int column) {
    QString letters;
    // There is no zero digit, hence the subtraction of 1 before both remainder and division. For
    // 28, 27 % 26 gives B and 27 / 26 leaves 1, which gives A in front: AB.
    for (int n = column; n > 0; n = (n - 1) / 26) {
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    }
    return letters;
}

QString xlsx_inline_cell(int row, int column, const QString& value) {
    // The empty text still gets <t></t>, never a self-closed <t/>.
    return QStringLiteral("<c r=\"") + excel_col_name(column) + QString::number(row) +
           QStringLiteral("\" t=\"inlineStr\"><is><t>") + escaped_cell_text(value) +
           QStringLiteral("</t></is></c>");
}

void write_history_xlsx(const QString& path, const DownloadHistory& history) {
    // If a later step throws, this object's destructor discards the uncommitted archive, so commit
    // has to come after the last part.
    ZipArchiveWriter archive(path);
    archive.add_deflated(QStringLiteral("[Content_Types].xml"), content_types_part());
    archive.add_deflated(QStringLiteral("_rels/.rels"), package_relationships_part());
    archive.add_deflated(QStringLiteral("xl/workbook.xml"), workbook_part());
    archive.add_deflated(QStringLiteral("xl/_rels/workbook.xml.rels"),
                         workbook_relationships_part());
    archive.add_deflated(QStringLiteral("xl/worksheets/sheet1.xml"), worksheet_part(history));
    archive.commit();
}

}  // namespace tk
