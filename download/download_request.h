// The checks a download passes before it starts, and the bitrate value a quality label stands for.
// The window shows a failed check in a message box, the command line prints it; both use these
// so that they accept and refuse the same things in the same words.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace tk {

// Why a download cannot start: the message box's title and text, and whether it is an error
// (a critical box) rather than a warning.
struct RequestProblem {
    QString title;
    QString text;
    bool is_error = false;

    friend bool operator==(const RequestProblem&, const RequestProblem&) = default;
};

// The addresses in what a user gave at once (the field, one argument, a line of a list): split
// at white space of any kind, so that none holds white space inside; empty when there is none.
QStringList split_addresses(const QString& text);

// The longest address a download takes, in UTF-16 units: what browsers and servers commonly
// handle. A longer one is refused, not cut, since a cut address would open another page.
inline constexpr qsizetype MAX_ADDRESS_LENGTH = 2048;

// The address check, on the trimmed address: not empty, not longer than MAX_ADDRESS_LENGTH, of
// the service's domain, and not one of its profile pages or a playlist page that
// is_playlist_address does not take (a playlist address passes: its songs are saved).
std::optional<RequestProblem> check_download_address(const QString& address);

// The address to fetch for one typed without a scheme: "suno.com/song/x" and "//suno.com/x" mean
// https, as in a browser's address bar. Anything else is returned as it is.
QString with_default_scheme(const QString& address);

// The folder check, on the trimmed folder: not empty, and it exists or can be created (it is
// created here, with its parents).
std::optional<RequestProblem> prepare_save_folder(const QString& folder);

// The MP3 bitrates a download may ask for, in kbit/s, and the one a label naming none stands for.
inline constexpr std::array<int, 3> BITRATES_KBPS = {128, 192, 320};
inline constexpr int DEFAULT_BITRATE_KBPS = 192;
// "128, 192 or 320", for messages.
QString bitrates_in_words();
// The kbit/s a bitrate value ("128", "192" or "320") names; nothing for anything else.
std::optional<int> kbps_of(const QString& bitrate);

// The bitrate value for a quality label of the settings: the first bitrate other than the
// default that the label contains ("128" before "320"), else the default's.
QString bitrate_for(const QString& quality_label);

}  // namespace tk
