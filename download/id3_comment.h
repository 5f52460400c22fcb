// The MP3's comment frame. FFmpeg writes a "comment" into an ID3v2 tag as a TXXX frame (a field
// of its own name), which players do not show as the comment; it cannot write the COMM frame
// they read. A TXXX frame whose name has three ASCII letters has exactly the layout of a COMM
// frame in the same text encoding (encoding, three bytes, a terminator, the text), so FFmpeg is
// given the comment under such a stand-in name and the frame is renamed once FFmpeg is done: the
// file keeps its size and nothing else in it moves.
#pragma once

#include <QFileDevice>
#include <QStringList>

namespace tk {

// The key a "-metadata" pair gives the MP3's comment under.
inline constexpr const char* COMMENT_KEY = "comment";

// `args` ("-metadata", "key=value" pairs) with an ASCII comment under the stand-in name; a
// comment with other characters (FFmpeg writes it in UTF-16, where the layouts differ) stays as
// it is, in a TXXX frame.
QStringList with_comment_stand_in(const QStringList& args);

// Turns the stand-in frame of the ID3v2.3 tag at the start of `file` (open for reading and
// writing) into the COMM frame of an English comment without a description. A file without one
// is left as it is. False, with the device's error, when reading or writing fails.
bool write_comment_frame(QFileDevice& file);

}  // namespace tk
