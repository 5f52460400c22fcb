// Finding the audio of a web page that was fetched in place of an audio file.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace tk {

// Audio addresses named by the page, best first: Open Graph audio tags (og:audio,
// og:audio:url, og:audio:secure_url), <audio src>, <source src> with an audio type, then JSON
// "audio_url" values. Relative addresses are resolved against `page_address`; only http and https
// addresses that name a server are returned, each once.
QStringList find_audio_candidates(const QByteArray& html, const QUrl& page_address);

}  // namespace tk
