/*
 * Checks bytes against the strict JSON grammar by recursive descent, hands only bytes that passed
 * to Qt's parser, and writes strings back in escaped form. The checker builds nothing: its methods
 * share one cursor that only moves forward, and the first false travels up through every caller
 * and ends the check. parse_strict_json() runs the encoding and syntax checks before it changes a
 * byte, and its replacement step relies on both.
 */
#include "storage/json_syntax.h"

#include <QByteArrayView>
#include <QJsonParseError>
#include <cctype>

#include "storage/text_rules.h"

namespace tk {

namespace {

// Deeper documents are refused rather than risking the stack; a history file is two levels deep.
constexpr int MAX_DEPTH = 512;

// Good for one pass: the cursor is never rewound. It points into the caller's byte array, which
// has to outlive the checker.
class Checker {
  public:
    explicit Checker(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}

    bool document() {
        skip_space();
        if (!value(0)) return false;
        skip_space();
        // Text left over after the value is refused here: "1 2" stops at the "2", short of the
        // end.
        return p_ == end_;
    }

  private:
    bool at(char c) const { return p_ != end_ && *p_ == c; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // A mismatch leaves the cursor inside the word, which does no harm as failure ends the whole
    // check. "nullx" passes here, and the caller then refuses the "x".
    bool literal(const char* word) {
        for (; *word != '\0'; ++word, ++p_) {
            if (p_ == end_ || *p_ != *word) return false;
        }
        return true;
    }

    bool value(int depth) {
        // Depth counts the containers around a value, so one inside 512 of them is accepted and
        // one inside 513 is not. Empty input also ends here.
        if (p_ == end_ || depth > MAX_DEPTH) return false;
        switch (*p_) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                // Any other byte lands here, a stray "]" or "}" included; number() refuses
                // whatever does not start with "-" or a digit.
                return number();
        }
    }

    bool object(int depth) {
        ++p_;
        skip_space();
        // An empty object is accepted only here, before the first member. After a comma the loop
        // insists on a quote, so {"a":1,} fails.
        if (at('}')) return ++p_, true;
        for (;;) {
            skip_space();
            // string() steps over its first byte without looking at it, so the quote has to be
            // tested first.
            if (!at('"') || !string()) return false;
            skip_space();
            if (!at(':')) return false;
            ++p_;
            skip_space();
            if (!value(depth)) return false;
            skip_space();
            if (at('}')) return ++p_, true;
            if (!at(',')) return false;
            ++p_;
        }
    }

    bool array(int depth) {
        ++p_;
        skip_space();
        if (at(']')) return ++p_, true;
        for (;;) {
            skip_space();
            // After a comma this meets the "]" of "[1,]" and fails, which keeps trailing commas
            // out.
            if (!value(depth)) return false;
            skip_space();
            if (at(']')) return ++p_, true;
            if (!at(',')) return false;
            ++p_;
        }
    }

    bool string() {
        ++p_;
        while (p_ != end_) {
            // Unsigned, because where char is signed the bytes of non-ASCII text would be negative
            // and fail the control character test below.
            const auto c = static_cast<unsigned char>(*p_++);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (p_ == end_) return false;
            const char escape = *p_++;
            if (escape == 'u') {
                for (int i = 0; i < 4; ++i, ++p_) {
                    if (p_ == end_ || !std::isxdigit(static_cast<unsigned char>(*p_))) return false;
                }
            } else if (QByteArrayView("\"\\/bfnrt").indexOf(escape) < 0) {
                return false;
            }
        }
        return false;
    }

    bool digits() {
        if (p_ == end_ || !is_digit(*p_)) return false;
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return true;
    }

    bool number() {
        if (at('-')) ++p_;
        // A leading zero stands alone: in "01" the number ends after the "0", and the caller
        // refuses the "1".
        if (at('0')) {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (at('.')) {
            ++p_;
            if (!digits()) return false;
        }
        if (at('e') || at('E')) {
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (!digits()) return false;
        }
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

bool is_strict_json(const QByteArray& bytes) {
    return Checker(bytes).document();
}

std::optional<QJsonDocument> parse_strict_json(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return std::nullopt;
    if (!decode_utf8_strict(bytes) || !is_strict_json(bytes)) return std::nullopt;
    // Qt's parser drops a U+FEFF that opens a string as if it were a byte-order mark, so a title
    // starting with one would change on every load. Spelled as an escape it is kept; the strict
    // check has already refused the character anywhere outside a string.
    QByteArray json = bytes;
    // Must follow the strict check: a backslash right before the character would pair with the one
    // inserted here and turn the escape into plain text. That check has refused such a backslash
    // as an unknown escape.
    json.replace("\xEF\xBB\xBF", "\\ufeff");
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

void append_json_string(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Going byte by byte is sound because every byte of a multi-byte UTF-8 sequence is 0x80 or
    // above and so cannot match a case below.
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 0xF];
                } else {
                    out += c;  // "/", DEL and all non-ASCII bytes stay as they are
                }
        }
    }
    out += '"';
}

}  // namespace tk
