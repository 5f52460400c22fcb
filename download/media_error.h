// How a failure travels inside a download. It is thrown, as a MediaError holding a sentence a
// person can act on, from wherever it happens up to the worker, which turns it into its
// outcome; anything else that is thrown gets a plain sentence there, since its own text was
// written for programmers. A cancel has one form: throw_cancelled(), thrown by whatever notices
// the cancel request.
//
// Three values hold a failure on purpose, because a decision needs their data, and only until it
// is made:
// - HttpResult: why one transfer ended (the kind of failure, the response's headers, the
//   sentence), for the retry and resume decisions. A MediaError thrown in libcurl's data
//   callback rides in it (HttpFailure::Receiver), since nothing may be thrown across the C
//   library.
// - TryResult: what one try leaves the retry loop to do, and the server's Retry-After.
// - RetryEnd: how the tries ended, since the track page's reader keeps the last reply instead of
//   failing.
// Where such a value ends the download, throw_failure() turns it back into a MediaError.
#pragma once

#include <QString>
#include <stdexcept>

#include "resources/texts.h"

namespace tk {

class MediaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    explicit MediaError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// What a download stopped on purpose says.
inline QString cancelled_message() {
    return text(TEXT.cancelled);
}

[[noreturn]] inline void throw_cancelled() {
    throw MediaError(cancelled_message());
}

// The sentence of a failure held as a value (see above), thrown the way failures travel.
[[noreturn]] inline void throw_failure(const QString& sentence) {
    throw MediaError(sentence);
}

}  // namespace tk
