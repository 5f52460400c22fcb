#include "download/playlist_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include "download/html_text.h"
#include "download/http_client.h"
#include "download/media_error.h"
#include "download/service_address.h"
#include "storage/saved_file_name.h"
#include "storage/text_rules.h"

namespace tk {
namespace {

const QString DEFAULT_FOLDER = QString::fromLatin1(DEFAULT_PLAYLIST_FOLDER);

// The text of a link's first <span>, between `from` and `to` (the link's end): its text up to
// the next tag, decoded, folded and without control characters; empty when it has none.
QString first_span_text(QStringView html, qsizetype from, qsizetype to) {
    const QStringView link = html.mid(from, to - from);
    QString title;
    for_each_tag(link, QLatin1String("span"), [&](QStringView span) {
        const qsizetype start = (span.data() - link.data()) + span.size();
        qsizetype end = link.indexOf(u'<', start);
        if (end < 0) end = link.size();
        title =
            tag_text(decode_character_references(bounded_title_text(link.mid(start, end - start)))
                         .simplified(),
                     QString());
        return false;
    });
    return title;
}

// Where the link that starts at `from` ends: its "</a>", the next link's start (links do not
// nest, so a new one closes the last) or `limit`, whichever comes first.
qsizetype link_end(QStringView html, qsizetype from, qsizetype limit) {
    qsizetype end = limit;
    for_each_tag(html.mid(from, limit - from), QLatin1String("/a"), [&](QStringView close) {
        end = close.data() - html.data();
        return false;
    });
    return end;
}

// The songs' titles, from the first link to each song's page. Each link is read up to the next
// one at most, so the page is gone through once whatever its links hold.
void read_song_titles(QStringView html, QList<PlaylistSong>& songs) {
    QHash<QString, qsizetype> untitled;  // id -> index, for songs whose link is still to come
    for (qsizetype i = 0; i < songs.size(); ++i) untitled.insert(songs.at(i).id, i);
    qsizetype pending = -1;      // the song whose link was seen last, still to be read
    qsizetype pending_from = 0;  // where that link's tag ends
    const auto read_pending = [&](qsizetype limit) {
        if (pending < 0) return;
        songs[pending].title =
            first_span_text(html, pending_from, link_end(html, pending_from, limit));
        pending = -1;
    };
    static const QLatin1String song_path("/song/");
    for_each_tag(html, QLatin1String("a"), [&](QStringView tag) {
        const qsizetype at = tag.data() - html.data();
        read_pending(at);
        if (untitled.isEmpty()) return false;
        const QString href = decode_character_references(attribute_value(tag, u"href"));
        if (href.size() == song_path.size() + 36 && href.startsWith(song_path)) {
            const QString id = href.mid(song_path.size()).toLower();
            if (const auto found = untitled.constFind(id); found != untitled.constEnd()) {
                pending = *found;
                pending_from = at + tag.size();
                untitled.erase(found);
            }
        }
        return true;
    });
    read_pending(html.size());
}

}  // namespace

std::pair<QString, QString> split_playlist_title(QStringView og_title) {
    // The space in front keeps the split of a playlist without a name ("by @dj | Suno", as it
    // reads once trimmed).
    const QString raw = QLatin1Char(' ') + bounded_title_text(og_title);
    const auto decoded = [](QStringView part) {
        return tag_text(decode_character_references(part).simplified(), QString());
    };
    static const QString by = QStringLiteral(" by @");
    static const QString service = QStringLiteral(" | Suno");
    const qsizetype at = raw.lastIndexOf(by);
    if (at < 0) {
        const QStringView name =
            raw.endsWith(service) ? QStringView(raw).chopped(service.size()) : QStringView(raw);
        return {decoded(name), QString()};
    }
    QStringView owner = QStringView(raw).mid(at + by.size());
    if (const qsizetype end = owner.indexOf(service); end >= 0) owner = owner.left(end);
    return {decoded(QStringView(raw).left(at)), decoded(owner)};
}

QString playlist_folder_name(const QString& name) {
    return saved_folder_name(sanitize_file_part(name, DEFAULT_FOLDER), DEFAULT_FOLDER);
}

QString Playlist::folder_in(const QString& save_dir) const {
    const QString parent = QDir::cleanPath(QDir(save_dir).absolutePath());
    const QString folder = QDir::cleanPath(QDir(parent).filePath(folder_name));
    const QFileInfo info(folder);
    if (folder_name.isEmpty() || folder_name.contains(QLatin1Char('/')) ||
        folder_name.contains(QLatin1Char('\\')) || info.fileName() != folder_name ||
        QDir::cleanPath(info.absolutePath()) != parent) {
        throw MediaError(
            QStringLiteral("The playlist's folder name \"%1\" does not name a folder "
                           "inside %2, so nothing was saved.")
                .arg(escape_control_characters(folder_name), QDir::toNativeSeparators(parent)));
    }
    return folder;
}

AlbumTags Playlist::album_tags(qsizetype index) const {
    return {name, int(index + 1), int(songs.size()), owner};
}

Playlist read_playlist_page(const QByteArray& body, const QString& final_address) {
    const QString html = decode_utf8_lossy(body);
    const QUrl origin(final_address);
    Playlist playlist;
    playlist.page_address = final_address;
    std::optional<QStringView> og_title;
    QSet<QString> seen;
    bool too_many = false;
    for_each_meta(html, [&](QStringView key, QStringView content) {
        if (!og_title && equals_ascii_lower(key, QLatin1String("og:title"))) og_title = content;
        if (!equals_ascii_lower(key, QLatin1String("og:audio"))) return true;
        const QString id = find_song_id(decode_character_references(content)).toLower();
        if (id.isEmpty() || seen.contains(id)) return true;
        if (playlist.songs.size() == MAX_PLAYLIST_SONGS) {
            too_many = true;
            return false;
        }
        seen.insert(id);
        playlist.songs.append({id, QString(), song_page_address(origin, id)});
        return true;
    });
    if (too_many) {
        throw MediaError(QStringLiteral("The playlist has more than %L1 songs, more than can be "
                                        "saved at once, so nothing was saved.")
                             .arg(MAX_PLAYLIST_SONGS));
    }
    if (playlist.songs.isEmpty())
        throw MediaError(QStringLiteral("The playlist page lists no songs, so nothing was saved."));
    // og:title may come after the songs: the <meta> tags were read to the end for them anyway.
    const auto [name, owner] = split_playlist_title(og_title.value_or(QStringView()));
    playlist.name = name.isEmpty() ? DEFAULT_FOLDER : name;
    playlist.owner = owner;
    playlist.folder_name = playlist_folder_name(name);
    read_song_titles(html, playlist.songs);
    return playlist;
}

Playlist read_playlist(const QString& address, const ResolverOptions& options) {
    const QString id = playlist_id(address, options.origins);
    if (id.isEmpty())
        throw MediaError(QStringLiteral("This is not the address of a playlist: %1")
                             .arg(escape_control_characters(address)));
    const QString page_address = playlist_page_address(address, options.origins);
    const HttpText page = fetch_page(page_address, options, options.origins);
    if (options.cancel.stop_requested()) throw_cancelled();
    const QString final_address = page.result.head.final_address;
    // Every address asked was checked first, so a refused one is where the page moved to.
    if (!final_address.isEmpty() && !options.origins.allows(QUrl(final_address))) {
        throw MediaError(QStringLiteral("The playlist page moved to %1, which is not the service.")
                             .arg(escape_control_characters(host_of(final_address))));
    }
    if (page.result.failure == HttpFailure::TooLarge) {
        throw MediaError(QStringLiteral("The playlist page is larger than %1 MiB, so it was not "
                                        "read and nothing was saved.")
                             .arg(MAX_PAGE_BYTES / (1024 * 1024)));
    }
    if (!page.result.ok()) {
        throw MediaError(QStringLiteral("The playlist page could not be read, so nothing was "
                                        "saved. %1")
                             .arg(page.result.error));
    }
    Playlist playlist = read_playlist_page(page.body, final_address);
    playlist.id = id;
    return playlist;
}

}  // namespace tk
