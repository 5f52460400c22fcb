// The one way a failure travels inside a download: thrown as a MediaError holding a sentence a
// person can act on, from wherever it happens up to the worker, which turns it into its outcome.
// Only where a C library calls back (libcurl's data callback) is it held as a value, until the
// call returns.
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

}  // namespace tk
