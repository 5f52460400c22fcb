// Text rules shared by the settings file, the history file, file names and tags: UTF-8 decoding
// (strict, and lossy for pages), the set of characters trimmed from values, control characters,
// line splitting and the platform's line break.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace tk {

// UTF-8 with every invalid sequence replaced by one U+FFFD (the WHATWG decoder's rule): how a
// downloaded page is read.
QString decode_utf8_lossy(const QByteArray& bytes);

// The whole byte string as UTF-8, or nullopt when any byte sequence is invalid. A leading
// byte-order mark is kept as U+FEFF so callers can decide what it means.
std::optional<QString> decode_utf8_strict(const QByteArray& bytes);

// `text` with every UTF-16 surrogate that is not half of a pair replaced by U+FFFD. JSON escapes
// can spell such a half ("\udddd"), but UTF-8 cannot hold it, so it would not survive a save.
QString replace_unpaired_surrogates(QString text);

// True for every Unicode white-space character and U+001C..U+001F; U+FEFF is not white space.
bool is_trim_space(char32_t c);

// `text` without trim_space characters at either end.
QString trim_text(const QString& text);

// True for the C0 and C1 control characters (U+0000..U+001F, U+007F..U+009F) and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069): characters
// that show nothing themselves but can drive a terminal or turn a name around on screen.
bool is_control_character(char32_t c);

// `text` without control characters; those that are whitespace (tab, line breaks, U+001C..U+001F,
// NEL) become a space, so the words they separated stay apart.
QString remove_control_characters(QStringView text);

// A title or artist as written into the tags: without control characters, trimmed; `fallback`
// when nothing is left. (The name rules, sanitize_file_part, sit with the track resolver.)
QString tag_text(const QString& value, const QString& fallback);

// `text` with every control character written as an escape ("\x1b", "\u202e"), so printing it
// cannot drive a terminal, and every backslash that is not `separator` doubled, so a name that
// holds the four characters "\x1b" does not print like one holding an escape character. The
// path separator stays single, so a printed Windows path still works in a command; `separator`
// is the platform's unless given.
QString escape_control_characters(const QString& text);
QString escape_control_characters(const QString& text, QChar separator);

// Lines of `text`. A line ends at LF, CR LF, CR, VT, FF, U+001C..U+001E, NEL, U+2028 or U+2029;
// a line end at the very end does not open a further, empty line.
QList<QString> split_lines(const QString& text);

// CR LF on Windows, LF elsewhere: the files the program writes follow the platform.
const char* platform_line_break();

}  // namespace tk
