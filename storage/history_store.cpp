#include "storage/history_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "storage/json_syntax.h"
#include "storage/replace_file.h"
#include "storage/text_rules.h"

namespace tk {

namespace {

const QString DEFAULT_TITLE = QStringLiteral("Suno_Track");
const QString DEFAULT_ARTIST = QStringLiteral("Suno_AI");

// Members hand-edited into another JSON type still become readable text; null counts as absent.
QString member_text(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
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

void append_json_string(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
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

QString unreadable_name(const QString& history_file, const QDateTime& now, int attempt) {
    QString name = history_file + QStringLiteral(".unreadable-") +
                   now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (attempt > 0) name += QLatin1Char('-') + QString::number(attempt);
    return name;
}

// A file that exists but is no usable history keeps the user's data: move it out of the way.
// False when it is still in the way.
bool set_aside_unusable_file(const QString& history_file, const QDateTime& now) {
    const QFileInfo info(history_file);
    if (!info.exists() && !info.isSymLink()) return true;
    QFile file(history_file);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const bool readable = file.error() == QFileDevice::NoError;
        file.close();
        if (readable && parse_history_file(bytes)) return true;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = unreadable_name(history_file, now, attempt);
        if (QFileInfo::exists(target)) continue;
        return QFile::rename(history_file, target);
    }
    return false;
}

}  // namespace

std::optional<DownloadHistory> parse_history_file(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return std::nullopt;
    if (!decode_utf8_strict(bytes) || !is_strict_json(bytes)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;

    DownloadHistory history;
    for (const QJsonValue& element : document.array()) {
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

DownloadHistory load_download_history(const QString& history_file) {
    if (!QFileInfo::exists(history_file)) return {};
    QFile file(history_file);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return {};
    return parse_history_file(bytes).value_or(DownloadHistory{});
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

void save_download_history(const QString& history_file, const DownloadHistory& history,
                           const QDateTime& now) {
    if (!set_aside_unusable_file(history_file, now)) return;
    replace_file_contents(history_file, history_file_bytes(history));
}

void save_download_history(const QString& history_file, const DownloadHistory& history) {
    save_download_history(history_file, history, QDateTime::currentDateTime());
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
