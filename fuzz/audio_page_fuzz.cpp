// A web page fetched where audio was expected, searched for the addresses of its audio.
#include <QSet>

#include "download/audio_page_finder.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QUrl page(QStringLiteral("https://example.com/song/abc"));
    const QStringList candidates = tk::find_audio_candidates(tk::fuzz::bytes_of(data, size), page);
    // Only web addresses, each once, ever reach the fetcher.
    FUZZ_CHECK(QSet<QString>(candidates.begin(), candidates.end()).size() == candidates.size());
    for (const QString& candidate : candidates) {
        const QUrl url(candidate, QUrl::StrictMode);
        FUZZ_CHECK(url.isValid());
        FUZZ_CHECK(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        FUZZ_CHECK(!url.host().isEmpty());
    }
    return 0;
}
