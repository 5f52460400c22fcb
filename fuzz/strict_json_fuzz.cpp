// The strict JSON check that stands before Qt's lenient parser when the history file is read.
#include <QJsonDocument>

#include "fuzz/fuzz_check.h"
#include "storage/json_syntax.h"
#include "storage/text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = tk::fuzz::bytes_of(data, size);
    if (!tk::is_strict_json(bytes)) return 0;
    // Whatever passes the strict check in valid UTF-8 (which the history reader checks first) is
    // JSON to Qt too, which reads arrays and objects only. Qt alone refuses numbers beyond the
    // range of a double (1e400, 1e-400): such a history file is set aside as unreadable, so
    // nothing is lost.
    const QByteArray trimmed = bytes.trimmed();
    if (tk::decode_utf8_strict(bytes) && (trimmed.startsWith('[') || trimmed.startsWith('{'))) {
        QJsonParseError error{};
        QJsonDocument::fromJson(bytes, &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError ||
                   error.error == QJsonParseError::IllegalNumber);
    }
    // White space around a value changes nothing.
    FUZZ_CHECK(tk::is_strict_json(" \r\n\t" + bytes + "\n "));
    return 0;
}
