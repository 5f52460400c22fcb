// The one way a download reports that it failed: a sentence a person can act on.
#pragma once

#include <QString>
#include <stdexcept>

namespace tk {

class MediaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    explicit MediaError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// What a download stopped on purpose says.
inline QString cancelled_message() {
    return QStringLiteral("The download was cancelled.");
}

[[noreturn]] inline void throw_cancelled() {
    throw MediaError(cancelled_message());
}

}  // namespace tk
