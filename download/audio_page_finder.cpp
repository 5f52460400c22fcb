#include "download/audio_page_finder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace tk {

namespace {

// Attribute values of one tag: name (lower case) -> raw value.
QHash<QString, QString> attributes_of(const QString& tag) {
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

// The few character references that occur in attribute values of real pages.
QString decode_entities(QString value) {
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9A-Fa-f]+|[0-9]+);"));
    QString out;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(value); it.hasNext();) {
        const auto m = it.next();
        out += value.mid(last, m.capturedStart() - last);
        const QString code = m.captured(1);
        bool ok = false;
        const uint cp =
            code.startsWith(QLatin1Char('x')) ? code.mid(1).toUInt(&ok, 16) : code.toUInt(&ok, 10);
        out += ok && cp > 0 && cp <= 0x10FFFF
                   ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1)
                   : m.captured();
        last = m.capturedEnd();
    }
    out += value.mid(last);
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

QStringList tags_named(const QString& html, const QString& name) {
    const QRegularExpression tag(QStringLiteral("<%1\\b[^>]*>").arg(name),
                                 QRegularExpression::CaseInsensitiveOption);
    QStringList tags;
    for (auto it = tag.globalMatch(html); it.hasNext();) tags << it.next().captured();
    return tags;
}

}  // namespace

QStringList find_audio_candidates(const QByteArray& html_bytes, const QUrl& page_url) {
    const QString html = QString::fromUtf8(html_bytes);
    QStringList raw;

    for (const char* property : {"og:audio", "og:audio:url", "og:audio:secure_url"}) {
        for (const QString& tag : tags_named(html, QStringLiteral("meta"))) {
            const auto attrs = attributes_of(tag);
            const QString key =
                attrs.value(QStringLiteral("property"), attrs.value(QStringLiteral("name")));
            if (key.compare(QLatin1String(property), Qt::CaseInsensitive) == 0) {
                raw << decode_entities(attrs.value(QStringLiteral("content")));
            }
        }
    }
    for (const QString& tag : tags_named(html, QStringLiteral("audio"))) {
        raw << decode_entities(attributes_of(tag).value(QStringLiteral("src")));
    }
    for (const QString& tag : tags_named(html, QStringLiteral("source"))) {
        const auto attrs = attributes_of(tag);
        if (attrs.value(QStringLiteral("type"))
                .trimmed()
                .startsWith(QLatin1String("audio/"), Qt::CaseInsensitive)) {
            raw << decode_entities(attrs.value(QStringLiteral("src")));
        }
    }
    // "audio_url":"..." in embedded JSON; the JSON reader undoes its escapes (\/, \u0026).
    static const QRegularExpression json_value(
        QStringLiteral(R"re("audio_url"\s*:\s*("(?:[^"\\]|\\.)*"))re"));
    for (auto it = json_value.globalMatch(html); it.hasNext();) {
        const QJsonDocument doc =
            QJsonDocument::fromJson("[" + it.next().captured(1).toUtf8() + "]");
        if (doc.isArray()) raw << doc.array().at(0).toString();
    }

    QStringList candidates;
    for (const QString& value : raw) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty()) continue;
        const QUrl url = page_url.resolved(QUrl(trimmed));
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            continue;
        }
        const QString text = url.toString(QUrl::FullyEncoded);
        if (!candidates.contains(text)) candidates << text;
    }
    return candidates;
}

}  // namespace tk
