/*
 * Turns bytes into text and cleans that text for settings, history, names and tags. Bytes go
 * through one of two decoders: the strict one refuses damaged input as a whole, the lossy one
 * repairs it. Decoded text can then be split into lines, trimmed, or have its control characters
 * removed or spelt out. The tests for white space and for control characters overlap (a tab passes
 * both), so cleaning a value depends on the order of the steps. No state is kept between calls.
 */
#include "storage/text_rules.h"

#include <QDir>
#include <QStringDecoder>

namespace tk {

std::optional<QString> decode_utf8_strict(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is an error, not input awaited from a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Bad bytes only show up in `text` as U+FFFD, which valid input may hold too; the decoder's
    // error flag tells the two apart.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString replace_unpaired_surrogates(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // Steps over the low half of a good pair; the next round would otherwise see it alone
            // and replace it.
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
    }
    return text;
}

bool is_trim_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // The range ends at U+200A, so the zero-width space U+200B is not trimmed.
            return c >= 0x2000 && c <= 0x200A;
    }
}

QString trim_text(const QString& text) {
    // Every trimmed character lies in the Basic Multilingual Plane, so UTF-16 units suffice.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_trim_space(text.at(begin).unicode())) ++begin;
    while (end > begin && is_trim_space(text.at(end - 1).unicode())) --end;
    // For text of white space alone `begin` has reached `end`, the second loop does not run, and
    // the result is empty.
    return text.mid(begin, end - begin);
}

bool is_control_character(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString remove_control_characters(QStringView text) {
    // Every control character lies in the Basic Multilingual Plane, so UTF-16 units suffice.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!is_control_character(c.unicode())) {
            out += c;
        } else if (c.isSpace()) {
            // "a", tab, "b" becomes "a b", while an escape character or U+202E between them is
            // dropped and leaves "ab".
            out += QLatin1Char(' ');
        }
    }
    return out;
}

QString escape_control_characters(const QString& text) {
    return escape_control_characters(text, QDir::separator());
}

QString escape_control_characters(const QString& text, QChar separator) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // With "/" as separator a backslash is doubled; with "\" it stays single.
        if (c == QLatin1Char('\\') && c != separator) {
            out += QStringLiteral("\\\\");
        } else if (!is_control_character(u)) {
            out += c;
        } else if (u <= 0xFF) {
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

namespace {

// Narrower than is_trim_space: a tab, U+001F and the plain spaces are trimmed at the ends of a
// value but do not end a line.
bool is_line_end(char16_t c) {
    switch (c) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

}  // namespace

QList<QString> split_lines(const QString& text) {
    QList<QString> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        if (!is_line_end(c)) {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start));
        // CR LF counts as one end: "a\r\nb" gives "a" and "b", without an empty line between them.
        // LF CR is two ends.
        const bool crlf = c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
        i += crlf ? 2 : 1;
        start = i;
    }
    // After a final line end `start` equals the size and nothing is added; empty text gives an
    // empty list.
    if (start < text.size()) lines.append(text.mid(start));
    return lines;
}

const char* platform_line_break() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

QString decode_utf8_lossy(const QByteArray& bytes) {
    // Qt's own decoder replaces each byte of a cut-off sequence separately; one replacement per
    // invalid sequence is what browsers (and most decoders) do, so names match what users see.
    // Never more UTF-16 units than bytes: writing into a sized buffer keeps large pages fast.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* write = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = write;
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // `lower` and `upper` bound the next continuation byte. Some lead bytes narrow them for the
    // byte right after; then they go back to 0x80..0xBF.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                *write++ = byte;
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // After 0xE0 a byte below 0xA0 would spell a character that fits in two bytes;
                // after 0xED one above 0x9F would spell a surrogate.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // After 0xF0 a byte below 0x90 would spell a character that fits in three bytes;
                // after 0xF4 one above 0x8F would pass U+10FFFF.
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                *write++ = QChar::ReplacementCharacter;
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The sequence so far is invalid; this byte starts afresh.
            *write++ = QChar::ReplacementCharacter;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            // Undoes the loop's step so that the same byte is read again as a possible lead: E2 82
            // 41 gives U+FFFD and then "A".
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            if (QChar::requiresSurrogates(code_point)) {
                *write++ = QChar::highSurrogate(code_point);
                *write++ = QChar::lowSurrogate(code_point);
            } else {
                *write++ = static_cast<char16_t>(code_point);
            }
            needed = seen = 0;
        }
    }
    // The input ended inside a sequence; however many of its bytes were read, they give one
    // replacement.
    if (needed != 0) *write++ = QChar::ReplacementCharacter;
    out.truncate(write - begin);
    return out;
}

QString tag_text(const QString& value, const QString& fallback) {
    // Removal comes first: a control character at an end, such as U+200E before a space, would
    // shield that space from trimming, and a line break turned into a space is trimmed as well.
    const QString text = trim_text(remove_control_characters(value));
    return text.isEmpty() ? fallback : text;
}

}  // namespace tk
