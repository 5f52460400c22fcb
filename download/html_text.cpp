#include "download/html_text.h"

#include <QRegularExpression>

namespace tk {
namespace {

// No code point needs more digits than these; longer runs are not references.
constexpr qsizetype MAX_DECIMAL_DIGITS = 7;
constexpr qsizetype MAX_HEX_DIGITS = 6;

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

}  // namespace

QString decode_character_references(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(u'&', i);
        if (amp < 0) break;
        out += text.mid(i, amp - i);
        i = amp + 1;
        const qsizetype semicolon = text.indexOf(u';', i);
        // A reference is short; a ";" far away belongs to something else.
        if (semicolon < 0 || semicolon - i > 2 + MAX_HEX_DIGITS) {
            out += u'&';
            continue;
        }
        const QStringView body = text.mid(i, semicolon - i);
        char32_t decoded = 0;
        if (body.startsWith(u'#')) {
            decoded = numeric_reference(body);
        } else {
            for (const NamedReference& named : NAMED_REFERENCES) {
                if (body == named.name) decoded = named.character;
            }
        }
        if (decoded == 0) {
            out += u'&';
            continue;
        }
        out += QString::fromUcs4(&decoded, 1);
        i = semicolon + 1;
    }
    out += text.mid(i);
    return out;
}

QStringList tags_named(const QString& html, const QString& name) {
    const QRegularExpression tag(QStringLiteral("<%1\\b[^>]*>").arg(name),
                                 QRegularExpression::CaseInsensitiveOption);
    QStringList tags;
    for (auto it = tag.globalMatch(html); it.hasNext();) tags << it.next().captured();
    return tags;
}

QHash<QString, QString> tag_attributes(const QString& tag) {
    static const QRegularExpression attribute(QStringLiteral(
        R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"));
    QHash<QString, QString> result;
    for (auto it = attribute.globalMatch(tag); it.hasNext();) {
        const auto m = it.next();
        QString value = m.captured(2);
        if (m.capturedStart(3) >= 0) value = m.captured(3);
        if (m.capturedStart(4) >= 0) value = m.captured(4);
        result.insert(m.captured(1).toLower(), value);
    }
    return result;
}

QStringList meta_contents(const QString& html, const QString& property) {
    QStringList contents;
    for (const QString& tag : tags_named(html, QStringLiteral("meta"))) {
        const auto attributes = tag_attributes(tag);
        const QString key =
            attributes.value(QStringLiteral("property"), attributes.value(QStringLiteral("name")));
        if (key.compare(property, Qt::CaseInsensitive) == 0) {
            contents << decode_character_references(attributes.value(QStringLiteral("content")));
        }
    }
    return contents;
}

}  // namespace tk
