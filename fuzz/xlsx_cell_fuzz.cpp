// One workbook cell holding any text a history entry can hold (a hand-edited file can spell
// lone surrogates and control characters): the cell is well-formed XML whose text is the value,
// less the characters XML cannot carry.
#include <QXmlStreamReader>

#include "fuzz/fuzz_check.h"
#include "history/xlsx_writer.h"

namespace {

bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// What a reader of the workbook should see: the value without what XML cannot hold. The cell
// text is written as it stands, so a reader's line-end handling turns CR LF and CR into LF (such
// text only comes from a hand-edited history file).
QString expected_text(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            text += value.mid(i++, 2);
        } else if (!value[i].isSurrogate() && is_xml_char(value[i].unicode())) {
            text += value[i];
        }
    }
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int column = 1 + data[0] % 4;
    const int row = 1 + data[1];
    const QString value = tk::fuzz::utf16_of(data + 2, size - 2);
    const QString cell = tk::xlsx_inline_cell(row, column, value);

    QXmlStreamReader reader(cell);
    QString text;
    int elements = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) ++elements;
        if (reader.isStartElement() && reader.name() == QLatin1String("c")) {
            const QString reference = reader.attributes().value(QLatin1String("r")).toString();
            FUZZ_CHECK(reference == tk::excel_col_name(column) + QString::number(row));
        }
        if (reader.isCharacters()) text += reader.text();
    }
    FUZZ_CHECK(!reader.hasError());
    FUZZ_CHECK(elements == 3);
    FUZZ_CHECK(text == expected_text(value));
    return 0;
}
