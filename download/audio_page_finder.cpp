#include "download/audio_page_finder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "download/html_text.h"

namespace tk {
namespace {

constexpr qsizetype MAX_CANDIDATES = 100;

}  // namespace

QStringList find_audio_candidates(const QByteArray& html_bytes, const QUrl& page_url) {
    const QString html = QString::fromUtf8(html_bytes);
    QStringList raw;

    for (const char* property : {"og:audio", "og:audio:url", "og:audio:secure_url"}) {
        raw << meta_contents(html, QString::fromLatin1(property));
    }
    for (const QString& tag : tags_named(html, QStringLiteral("audio"))) {
        raw << decode_character_references(attribute_value(tag, u"src"));
    }
    for (const QString& tag : tags_named(html, QStringLiteral("source"))) {
        if (attribute_value(tag, u"type")
                .trimmed()
                .startsWith(QLatin1String("audio/"), Qt::CaseInsensitive)) {
            raw << decode_character_references(attribute_value(tag, u"src"));
        }
    }
    // "audio_url":"..." in embedded JSON; the JSON reader undoes its escapes (\/, \u0026).
    static const QRegularExpression json_value(
        QStringLiteral(R"re("audio_url"\s*:\s*("(?:[^"\\]|\\.)*"))re"));
    // The first address that works is the one taken; a page naming more than a few is not
    // worth reading to its end.
    for (auto it = json_value.globalMatch(html); it.hasNext() && raw.size() < MAX_CANDIDATES;) {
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
        // "https:x.mp3" keeps its scheme when resolved but names no server: fetching it could
        // only fail, and in place of a usable address further down the page.
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            continue;
        }
        const QString text = url.toString(QUrl::FullyEncoded);
        if (!candidates.contains(text)) candidates << text;
    }
    return candidates;
}

}  // namespace tk
