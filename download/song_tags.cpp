/*
 * Builds FFmpeg's metadata arguments by passing each value through one helper, which cleans it and
 * skips it when nothing is left.
 */
#include "download/song_tags.h"

#include "download/id3_comment.h"
#include "download/track_resolver.h"
#include "storage/text_rules.h"

namespace tk {

QStringList song_metadata_arguments(const QString& title, const QString& artist,
                                    const std::optional<AlbumTags>& album,
                                    const QString& page_address) {
    QStringList args;
    const auto add = [&args](const QString& key, const QString& value) {
        const QString text = tag_text(value, QString());
        // The test is on the cleaned text; a title Hello becomes the two elements -metadata and
        // title=Hello.
        if (!text.isEmpty()) args << QStringLiteral("-metadata") << key + QLatin1Char('=') + text;
    };
    add(QStringLiteral("title"), title);
    add(QStringLiteral("artist"), artist);
    if (album) {
        add(QStringLiteral("album"), album->album);
        // Place 3 of 12 gives "3/12"; the default 0, or 13 of 12, gives no track tag.
        if (album->track > 0 && album->track <= album->track_count)
            add(QStringLiteral("track"),
                QStringLiteral("%1/%2").arg(album->track).arg(album->track_count));
        add(QStringLiteral("album_artist"), album->album_artist);
    }
    add(QString::fromLatin1(COMMENT_KEY), page_address);
    return args;
}

}  // namespace tk
