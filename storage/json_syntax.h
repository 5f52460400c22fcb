// A strict RFC 8259 syntax check. Qt's parser is lenient in places (raw control characters in
// strings, unknown escapes, "1."), and a history file with such text is not valid JSON.
#pragma once

#include <QByteArray>

namespace tk {

// True when `bytes` are exactly one JSON value with optional white space around it.
bool is_strict_json(const QByteArray& bytes);

}  // namespace tk
