#include "download/audio_page_finder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>

#include "download/html_text.h"

namespace tk {
namespace {

constexpr qsizetype MAX_CANDIDATES = 100;

}  // namespace

QStringList find_audio_candidates(const QByteArray& html_bytes, const QUrl& page_address) {
    // Decoded once; every reader below goes through it without copying a tag. The first
    // address that works is the one taken: a page naming more than a few is not worth reading
    // to its end.
    const QString html = QString::fromUtf8(html_bytes);
    QStringList raw;
    const auto room = [&raw] { return raw.size() < MAX_CANDIDATES; };

    // One pass for the three Open Graph tags, each kind kept in its own rank.
    const QLatin1String properties[] = {QLatin1String("og:audio"), QLatin1String("og:audio:url"),
                                        QLatin1String("og:audio:secure_url")};
    QStringList by_property[std::size(properties)];
    for_each_meta(html, [&](QStringView key, QStringView content) {
        for (std::size_t i = 0; i < std::size(properties); ++i) {
            if (equals_ascii_lower(key, properties[i]) && by_property[i].size() < MAX_CANDIDATES)
                by_property[i] << decode_character_references(content);
        }
        // Past this many of the first rank, nothing later can come before them.
        return by_property[0].size() < MAX_CANDIDATES;
    });
    for (const QStringList& values : by_property)
        raw << values.mid(0, std::max<qsizetype>(MAX_CANDIDATES - raw.size(), 0));
    for_each_tag(html, QLatin1String("audio"), [&](QStringView tag) {
        if (room()) raw << decode_character_references(attribute_value(tag, u"src"));
        return room();
    });
    for_each_tag(html, QLatin1String("source"), [&](QStringView tag) {
        if (room() && attribute_value(tag, u"type")
                          .trimmed()
                          .startsWith(QLatin1String("audio/"), Qt::CaseInsensitive)) {
            raw << decode_character_references(attribute_value(tag, u"src"));
        }
        return room();
    });
    // "audio_url":"..." in embedded JSON; the JSON reader undoes its escapes (\/, \u0026).
    const QRegularExpression json_value(
        QStringLiteral(R"re("audio_url"\s*:\s*("(?:[^"\\]|\\.)*"))re"));
    for (auto it = json_value.globalMatch(html); room() && it.hasNext();) {
        const QJsonDocument doc =
            QJsonDocument::fromJson("[" + it.next().captured(1).toUtf8() + "]");
        if (doc.isArray()) raw << doc.array().at(0).toString();
    }

    QStringList candidates;
    for (const QString& value : raw) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty()) continue;
        const QUrl parsed = page_address.resolved(QUrl(trimmed));
        const QString scheme = parsed.scheme().toLower();
        // "https:x.mp3" keeps its scheme when resolved but names no server: fetching it could
        // only fail, and in place of a usable address further down the page.
        if (!parsed.isValid() || parsed.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            continue;
        }
        const QString text = parsed.toString(QUrl::FullyEncoded);
        if (!candidates.contains(text)) candidates << text;
    }
    return candidates;
}

}  // namespace tk
