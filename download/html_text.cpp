#include "download/html_text.h"

#include <algorithm>

namespace tk {
namespace {

// No code point needs more digits than these; longer runs are not references.
constexpr qsizetype MAX_DECIMAL_DIGITS = 7;
constexpr qsizetype MAX_HEX_DIGITS = 6;
// "#x" and the digits: the longest body a reference can have.
constexpr qsizetype MAX_REFERENCE_BODY = 2 + MAX_HEX_DIGITS;

struct NamedReference {
    QStringView name;
    char16_t character;
};

// The references React and ordinary pages write into text and attribute values.
constexpr NamedReference NAMED_REFERENCES[] = {
    {u"amp", u'&'},  {u"lt", u'<'},    {u"gt", u'>'},
    {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u'\u00A0'},
};

// The character a numeric reference body ("#39", "#x27") names, or 0 when it names none.
char32_t numeric_reference(QStringView body) {
    const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
    const QStringView digits = body.mid(hex ? 2 : 1);
    if (digits.isEmpty() || digits.size() > (hex ? MAX_HEX_DIGITS : MAX_DECIMAL_DIGITS)) return 0;
    char32_t value = 0;
    for (const QChar ch : digits) {
        const char16_t c = ch.unicode();
        int v = -1;
        if (c >= u'0' && c <= u'9') {
            v = c - u'0';
        } else if (hex && c >= u'a' && c <= u'f') {
            v = c - u'a' + 10;
        } else if (hex && c >= u'A' && c <= u'F') {
            v = c - u'A' + 10;
        }
        if (v < 0) return 0;
        value = value * (hex ? 16 : 10) + char32_t(v);
    }
    const bool scalar = value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    return scalar ? value : 0;
}

bool is_ascii_letter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_word_character(QChar c) {
    return is_ascii_letter(c) || (c >= u'0' && c <= u'9') || c == u'_';
}

bool is_name_start(QChar c) {
    return is_ascii_letter(c) || c == u'_' || c == u':';
}

bool is_name_character(QChar c) {
    return is_word_character(c) || c == u'-' || c == u':' || c == u'.';
}

// The next position of one character at or after a point, remembered, so that looking for a
// closing quote that never comes costs one pass in all and not one per attribute.
struct NextOf {
    QStringView text;
    char16_t character;
    qsizetype from = -1;
    qsizetype found = -1;

    qsizetype find(qsizetype at) {
        if (from < 0 || at < from || (found >= 0 && found < at)) {
            found = text.indexOf(character, at);
            from = at;
        }
        return found;
    }
};

}  // namespace

QString ascii_lower(const QString& text) {
    QString lower = text;
    for (QChar& c : lower)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(static_cast<char16_t>(c.unicode() + 0x20));
    return lower;
}

qsizetype character_reference_at(QStringView text, qsizetype at, char32_t& decoded) {
    decoded = 0;
    if (at >= text.size() || text[at] != u'&') return 0;
    // A reference ends within a few characters of its "&": the ";" is looked for there only, so
    // a text of many "&" costs no more than one pass over it.
    const qsizetype start = at + 1;
    const QStringView window =
        text.mid(start, std::min(MAX_REFERENCE_BODY + 1, text.size() - start));
    const qsizetype semicolon = window.indexOf(u';');
    if (semicolon < 0) return 0;
    const QStringView body = window.left(semicolon);
    if (body.startsWith(u'#')) {
        decoded = numeric_reference(body);
    } else {
        for (const NamedReference& named : NAMED_REFERENCES) {
            if (body == named.name) decoded = named.character;
        }
    }
    return decoded == 0 ? 0 : semicolon + 2;
}

QString decode_character_references(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(u'&', i);
        if (amp < 0) break;
        out += text.mid(i, amp - i);
        char32_t decoded = 0;
        const qsizetype length = character_reference_at(text, amp, decoded);
        if (length == 0) {
            out += u'&';
            i = amp + 1;
            continue;
        }
        out += QString::fromUcs4(&decoded, 1);
        i = amp + length;
    }
    out += text.mid(i);
    return out;
}

bool equals_ascii_lower(QStringView text, QLatin1String lower) {
    if (text.size() != lower.size()) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 0x20);
        if (c != lower[i].unicode()) return false;
    }
    return true;
}

qsizetype index_of_ascii_lower(QStringView text, QLatin1String lower, qsizetype from) {
    if (lower.isEmpty()) return from <= text.size() ? from : -1;
    const char16_t first = lower[0].unicode();
    const char16_t first_upper = first >= u'a' && first <= u'z' ? char16_t(first - 0x20) : first;
    for (qsizetype at = std::max<qsizetype>(from, 0); at + lower.size() <= text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if ((c == first || c == first_upper) &&
            equals_ascii_lower(text.mid(at, lower.size()), lower)) {
            return at;
        }
    }
    return -1;
}

void for_each_tag(QStringView html, QLatin1String name,
                  const std::function<bool(QStringView tag)>& visit) {
    // Scanned by hand: a pattern such as "<meta[^>]*>" tries every "<meta" of a page that never
    // closes its tags to the end of the page, and a hostile page is made of nothing else.
    qsizetype at = 0;
    while ((at = html.indexOf(u'<', at)) >= 0) {
        const qsizetype after = at + 1 + name.size();
        if (after > html.size() || !equals_ascii_lower(html.mid(at + 1, name.size()), name) ||
            (after < html.size() && is_word_character(html.at(after)))) {
            ++at;
            continue;
        }
        const qsizetype end = html.indexOf(u'>', after);
        if (end < 0) return;  // no tag after this point can close either
        if (!visit(html.mid(at, end - at + 1))) return;
        at = end + 1;
    }
}

namespace {

// Attribute names are ASCII: the sizes tell most names apart before any letter is folded.
bool is_named(QStringView name, QStringView wanted) {
    return name.size() == wanted.size() && name.compare(wanted, Qt::CaseInsensitive) == 0;
}

// Calls `found(name, value)` for every attribute of `tag`, in order.
template <typename Found>
void for_each_attribute(QStringView tag, Found found) {
    // name = "value" | 'value' | value, found anywhere in the tag; scanned by hand for the same
    // reason as above. Each character is looked at a bounded number of times.
    NextOf double_quote{tag, u'"'};
    NextOf single_quote{tag, u'\''};
    const qsizetype size = tag.size();
    qsizetype i = 0;
    while (i < size) {
        if (!is_name_start(tag.at(i))) {
            ++i;
            continue;
        }
        const qsizetype name_start = i;
        while (i < size && is_name_character(tag.at(i))) ++i;
        const qsizetype name_end = i;
        // A start inside the same name would end at the same place and fail the same way, so
        // on failure the scan goes on after the name.
        qsizetype j = name_end;
        while (j < size && tag.at(j).isSpace()) ++j;
        if (j >= size || tag.at(j) != u'=') continue;
        ++j;
        while (j < size && tag.at(j).isSpace()) ++j;
        if (j >= size) continue;
        qsizetype value_start = j;
        qsizetype value_end = -1;
        qsizetype next = -1;
        const QChar first = tag.at(j);
        if (first == u'"' || first == u'\'') {
            value_start = j + 1;
            value_end = (first == u'"' ? double_quote : single_quote).find(value_start);
            next = value_end + 1;
        } else {
            qsizetype k = j;
            while (k < size && !tag.at(k).isSpace() && tag.at(k) != u'"' && tag.at(k) != u'\'' &&
                   tag.at(k) != u'>') {
                ++k;
            }
            if (k > j) value_end = next = k;
        }
        if (value_end < 0) continue;
        found(tag.mid(name_start, name_end - name_start),
              tag.mid(value_start, value_end - value_start));
        i = next;
    }
}

}  // namespace

QHash<QString, QString> tag_attributes(QStringView tag) {
    QHash<QString, QString> result;
    for_each_attribute(tag, [&](QStringView name, QStringView value) {
        result.insert(ascii_lower(name.toString()), value.toString());
    });
    return result;
}

QStringView attribute_value(QStringView tag, QStringView name) {
    // Nothing is copied: a tag of a million attributes costs one pass.
    QStringView value;
    for_each_attribute(tag, [&](QStringView attribute, QStringView text) {
        if (is_named(attribute, name)) value = text;
    });
    return value;
}

void for_each_meta(QStringView html,
                   const std::function<bool(QStringView key, QStringView content)>& visit) {
    for_each_tag(html, QLatin1String("meta"), [&](QStringView tag) {
        QStringView key_property, key_name, content;
        bool has_property = false;
        for_each_attribute(tag, [&](QStringView name, QStringView value) {
            if (is_named(name, u"property")) {
                key_property = value;
                has_property = true;
            } else if (is_named(name, u"name")) {
                key_name = value;
            } else if (is_named(name, u"content")) {
                content = value;
            }
        });
        return visit(has_property ? key_property : key_name, content);
    });
}

QStringList meta_contents(QStringView html, QStringView property, qsizetype limit) {
    QStringList contents;
    if (limit <= 0) return contents;
    for_each_meta(html, [&](QStringView key, QStringView content) {
        if (key.compare(property, Qt::CaseInsensitive) == 0)
            contents << decode_character_references(content);
        return contents.size() < limit;
    });
    return contents;
}

}  // namespace tk
