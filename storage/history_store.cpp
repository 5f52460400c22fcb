#include "storage/history_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "resources/texts.h"
#include "storage/json_syntax.h"
#include "storage/kept_file.h"
#include "storage/read_file.h"
#include "storage/replace_file.h"
#include "storage/text_rules.h"

namespace tk {

namespace {

const QString DEFAULT_TITLE = QString::fromUtf8(TEXT.default_title);
const QString DEFAULT_ARTIST = QString::fromUtf8(TEXT.default_artist);

// Members hand-edited into another JSON type still become readable text; null counts as absent.
QString member_text(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return replace_unpaired_surrogates(value.toString());
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double number = value.toDouble();
            if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
                return QString::number(static_cast<qint64>(number));
            }
            return QString::number(number, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(
                QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        default:
            return QString();
    }
}

QString text_or_default(const QString& text, const QString& fallback) {
    const QString trimmed = trim_text(text);
    return trimmed.isEmpty() ? fallback : trimmed;
}

}  // namespace

std::optional<DownloadHistory> parse_history_file(const QByteArray& bytes) {
    const std::optional<QJsonDocument> document = parse_strict_json(bytes);
    if (!document || !document->isArray()) return std::nullopt;

    DownloadHistory history;
    for (const QJsonValue& element : document->array()) {
        if (history.size() >= MAX_HISTORY_ENTRIES) break;
        if (!element.isObject()) continue;
        const QJsonObject object = element.toObject();
        history.append(DownloadHistoryEntry{
            text_or_default(member_text(object.value(QStringLiteral("title"))), DEFAULT_TITLE),
            text_or_default(member_text(object.value(QStringLiteral("artist"))), DEFAULT_ARTIST),
            trim_text(member_text(object.value(QStringLiteral("url")))),
            trim_text(member_text(object.value(QStringLiteral("downloaded_at")))),
        });
    }
    return history;
}

LoadedHistory read_download_history(const QString& history_file) {
    const FileRead read = read_file_contents(history_file, MAX_HISTORY_FILE_BYTES);
    if (read.status == FileReadStatus::Missing) return {};
    if (read.status == FileReadStatus::Read) {
        if (std::optional<DownloadHistory> history = parse_history_file(read.bytes)) {
            return {std::move(*history), HistoryFileState::Loaded};
        }
    }
    return {{}, HistoryFileState::Unusable};
}

LoadedHistory read_locked_download_history(const QString& history_file) {
    const KeptFileLock lock(history_file);
    return read_download_history(history_file);
}

DownloadHistory load_download_history(const QString& history_file) {
    return read_download_history(history_file).entries;
}

QByteArray history_file_bytes(const DownloadHistory& history) {
    if (history.isEmpty()) return QByteArrayLiteral("[]");
    const QByteArray eol = platform_line_break();
    const qsizetype count = std::min(history.size(), MAX_HISTORY_ENTRIES);
    QByteArray out = "[" + eol;
    for (qsizetype i = 0; i < count; ++i) {
        const DownloadHistoryEntry& entry = history.at(i);
        out += "  {" + eol;
        out += "    \"title\": ";
        append_json_string(out, entry.title);
        out += "," + eol + "    \"artist\": ";
        append_json_string(out, entry.artist);
        out += "," + eol + "    \"url\": ";
        append_json_string(out, entry.url);
        out += "," + eol + "    \"downloaded_at\": ";
        append_json_string(out, entry.downloaded_at);
        out += eol + "  }" + (i + 1 < count ? "," : "") + eol;
    }
    out += "]";
    return out;
}

HistoryFileState save_download_history(const QString& history_file, const DownloadHistory& history,
                                       HistoryFileState loaded, const QDateTime& now) {
    HistoryFileState state = read_download_history(history_file).state;
    // A file that was unusable when the list was read holds entries the list lacks, even if it
    // reads well now.
    if (loaded == HistoryFileState::Unusable && state == HistoryFileState::Loaded) {
        state = HistoryFileState::Unusable;
    }
    if (state == HistoryFileState::Unusable) {
        if (!set_aside_unreadable(history_file, now)) return HistoryFileState::Unusable;
        state = HistoryFileState::Missing;
    }
    return replace_file_contents(history_file, history_file_bytes(history))
               ? HistoryFileState::Loaded
               : state;
}

void save_download_history(const QString& history_file, const DownloadHistory& history,
                           const QDateTime& now) {
    save_download_history(history_file, history, HistoryFileState::Loaded, now);
}

void save_download_history(const QString& history_file, const DownloadHistory& history) {
    save_download_history(history_file, history, QDateTime::currentDateTime());
}

DownloadHistory merge_download_history(const DownloadHistory& ours,
                                       const DownloadHistory& last_seen,
                                       const std::optional<DownloadHistory>& on_disk) {
    DownloadHistory merged = on_disk.value_or(ours);
    if (on_disk) {
        const auto theirs = [&](const DownloadHistoryEntry& entry) {
            return on_disk->contains(entry) && !last_seen.contains(entry);
        };
        // Where each of our entries stood last time, -1 for one that was not there. A file may
        // hold identical entries: the n-th copy of an entry here is the n-th copy there, so a
        // list read and saved again with nothing in between stays as it was.
        QList<qsizetype> was(ours.size(), -1);
        for (qsizetype index = 0; index < ours.size(); ++index) {
            qsizetype from = 0;
            for (qsizetype copy = 0; copy < index; ++copy) {
                if (ours.at(copy) == ours.at(index) && was.at(copy) >= 0) from = was.at(copy) + 1;
            }
            was[index] = last_seen.indexOf(ours.at(index), from);
        }
        // Recording a track again moves its entry to the front, with a time that may equal the
        // old one to the second: an entry that now stands before one it followed last time was
        // recorded anew.
        const auto moved_ahead = [&](qsizetype index) {
            if (was.at(index) < 0) return false;
            for (qsizetype later = index + 1; later < ours.size(); ++later) {
                if (was.at(later) >= 0 && was.at(later) < was.at(index)) return true;
            }
            return false;
        };
        // Oldest first, so that each addition goes in front of the earlier ones.
        for (qsizetype index = ours.size() - 1; index >= 0; --index) {
            const DownloadHistoryEntry& added = ours.at(index);
            if (!moved_ahead(index) && (last_seen.contains(added) || merged.contains(added))) {
                continue;
            }
            const auto same_track = [&](const DownloadHistoryEntry& old) {
                return old.title == added.title && old.artist == added.artist &&
                       old.url == added.url;
            };
            // The other process saved the same track later: its entry stands for both.
            if (std::any_of(merged.cbegin(), merged.cend(), [&](const DownloadHistoryEntry& e) {
                    return same_track(e) && theirs(e) && e.downloaded_at > added.downloaded_at;
                })) {
                continue;
            }
            merged.removeIf(same_track);
            qsizetype at = 0;
            // The times are "yyyy-MM-dd HH:mm:ss", which sort as text in time order.
            while (at < merged.size() && theirs(merged.at(at)) &&
                   merged.at(at).downloaded_at > added.downloaded_at) {
                ++at;
            }
            merged.insert(at, added);
        }
    }
    if (merged.size() > MAX_HISTORY_ENTRIES) merged.resize(MAX_HISTORY_ENTRIES);
    return merged;
}

HistoryFileState save_merged_download_history(const QString& history_file, DownloadHistory& history,
                                              DownloadHistory& last_seen, HistoryFileState loaded,
                                              const QDateTime& now) {
    // Read, merge and save as one step for every copy of the program.
    const KeptFileLock lock(history_file);
    const LoadedHistory on_disk = read_download_history(history_file);
    const bool readable = on_disk.state == HistoryFileState::Loaded;
    // A file that could not be read when our list was loaded but reads now is taken in whole
    // (all of it counts as another's); the save still sets it aside, as it would without us.
    history = merge_download_history(
        history, last_seen,
        readable ? std::optional<DownloadHistory>(on_disk.entries) : std::nullopt);
    const HistoryFileState after = save_download_history(history_file, history, loaded, now);
    if (after == HistoryFileState::Loaded) {
        last_seen = history;
    } else {
        last_seen = readable ? on_disk.entries : DownloadHistory{};
    }
    return after;
}

void add_download_history(DownloadHistory& history, const QString& title, const QString& artist,
                          const QString& url, const QDateTime& now) {
    DownloadHistoryEntry entry{
        text_or_default(title, DEFAULT_TITLE),
        text_or_default(artist, DEFAULT_ARTIST),
        trim_text(url),
        now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
    };
    history.removeIf([&entry](const DownloadHistoryEntry& old) {
        return old.title == entry.title && old.artist == entry.artist && old.url == entry.url;
    });
    history.prepend(std::move(entry));
    if (history.size() > MAX_HISTORY_ENTRIES) history.resize(MAX_HISTORY_ENTRIES);
}

}  // namespace tk
