// A strict RFC 8259 syntax check. Qt's parser is lenient in places (raw control characters in
// strings, unknown escapes, "1."), and a history file with such text is not valid JSON.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <optional>

namespace tk {

// True when `bytes` are exactly one JSON value with optional white space around it.
bool is_strict_json(const QByteArray& bytes);

// The document in `bytes` when they are strict UTF-8 without a byte-order mark and strict JSON,
// as the files the program keeps must be; nullopt otherwise.
std::optional<QJsonDocument> parse_strict_json(const QByteArray& bytes);

// Appends `text` as a JSON string in the form the program writes its files: only the double
// quote, the backslash and the control characters escaped, everything else as UTF-8.
void append_json_string(QByteArray& out, const QString& text);

}  // namespace tk
