#include "download/download_request.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "download/service_address.h"
#include "resources/app_constants.h"
#include "resources/texts.h"

namespace tk {

namespace {

// Creates a folder with its parents; an existing folder is fine. Returns the reason on failure.
QString create_folder(const QString& folder) {
    std::error_code error;
    const std::filesystem::path path(folder.toStdU16String());
    std::filesystem::create_directories(path, error);
    if (!error && std::filesystem::is_directory(path, error)) return {};
    const QString reason = error ? QString::fromLocal8Bit(error.message().c_str())
                                 : QStringLiteral("a file of that name is in the way");
    return QStringLiteral("Could not create the folder %1: %2")
        .arg(QDir::toNativeSeparators(folder), reason);
}

// "a playlist" or "a profile" for such an address of the service, else empty. The service
// answers them with an error of its own that says nothing useful.
QString not_a_song_kind(const QString& address) {
    const QUrl parsed = QUrl::fromUserInput(address);
    const QString host = parsed.host().toLower();
    const QString domain = text(SERVICE_WEB_DOMAIN);
    if (host != domain && !host.endsWith(QLatin1Char('.') + domain)) return {};
    const QString path = parsed.path();
    if (path.startsWith(QLatin1String("/playlist/"))) return QStringLiteral("a playlist");
    if (path.startsWith(QLatin1String("/@"))) return QStringLiteral("a profile");
    return {};
}

}  // namespace

QStringList split_addresses(const QString& text) {
    // Qt's \s with Unicode properties: line feeds, tabs, no-break and other Unicode spaces.
    const QRegularExpression white(QStringLiteral("\\s+"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    return text.split(white, Qt::SkipEmptyParts);
}

std::optional<RequestProblem> check_download_address(const QString& address) {
    if (address.isEmpty()) return RequestProblem{QStringLiteral("Warning"), text(TEXT.warn_no_url)};
    if (address.size() > MAX_ADDRESS_LENGTH) {
        return RequestProblem{QStringLiteral("Invalid URL"),
                              QStringLiteral("This address is longer than %1 characters, which "
                                             "no song's address is.\n"
                                             "Please paste the address of one song.")
                                  .arg(MAX_ADDRESS_LENGTH)};
    }
    if (!address.toLower().contains(text(SERVICE_WEB_DOMAIN))) {
        return RequestProblem{QStringLiteral("Invalid URL"), text(TEXT.warn_not_suno)};
    }
    // A playlist saves its songs; any other page of the service that is not a song is refused.
    if (is_playlist_address(address)) return std::nullopt;
    if (const QString kind = not_a_song_kind(address); !kind.isEmpty()) {
        return RequestProblem{QStringLiteral("Invalid URL"),
                              QStringLiteral("This is the address of %1, not of a song.\n"
                                             "Please paste the address of one song.")
                                  .arg(kind)};
    }
    return std::nullopt;
}

QString with_default_scheme(const QString& address) {
    if (address.contains(QLatin1String("://"))) return address;
    if (address.startsWith(QLatin1String("//"))) return QStringLiteral("https:") + address;
    // A host name first ("suno.com/...", "www.suno.com:443/..."): a dot before any "/" or ":".
    qsizetype end = 0;
    while (end < address.size() && address.at(end) != QLatin1Char('/') &&
           address.at(end) != QLatin1Char(':'))
        ++end;
    if (QStringView(address).left(end).contains(QLatin1Char('.')))
        return QStringLiteral("https://") + address;
    return address;
}

std::optional<RequestProblem> prepare_save_folder(const QString& folder) {
    if (folder.isEmpty()) return RequestProblem{QStringLiteral("Warning"), text(TEXT.warn_no_dir)};
    if (const QString failure = create_folder(folder); !failure.isEmpty()) {
        return RequestProblem{QStringLiteral("Error"), failure, true};
    }
    return std::nullopt;
}

QString bitrates_in_words() {
    QString words;
    for (std::size_t i = 0; i < BITRATES_KBPS.size(); ++i) {
        if (i > 0)
            words += i + 1 == BITRATES_KBPS.size() ? QStringLiteral(" or ") : QStringLiteral(", ");
        words += QString::number(BITRATES_KBPS[i]);
    }
    return words;
}

std::optional<int> kbps_of(const QString& bitrate) {
    for (const int kbps : BITRATES_KBPS)
        if (bitrate == QString::number(kbps)) return kbps;
    return std::nullopt;
}

QString bitrate_for(const QString& quality_label) {
    for (const int kbps : BITRATES_KBPS) {
        if (kbps != DEFAULT_BITRATE_KBPS && quality_label.contains(QString::number(kbps)))
            return QString::number(kbps);
    }
    return QString::number(DEFAULT_BITRATE_KBPS);
}

}  // namespace tk
