#include "download/id3_comment.h"

#include <QByteArray>

namespace tk {
namespace {

// Three letters, as a three-letter name is what makes the layout match; no field FFmpeg or a
// player knows is called this.
const QByteArray STAND_IN = QByteArrayLiteral("CMX");
const QByteArray LANGUAGE = QByteArrayLiteral("eng");

bool is_ascii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7E || c.unicode() < 0x20) return false;
    return true;
}

quint32 big_endian(const QByteArray& bytes, int at) {
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
           (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

// An ID3v2 tag's size: four bytes of seven bits each.
qint64 syncsafe(const QByteArray& bytes, int at) {
    qint64 size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 7) | (quint8(bytes[at + i]) & 0x7F);
    return size;
}

bool read_at(QIODevice& file, qint64 at, qint64 size, QByteArray& out) {
    if (!file.seek(at)) return false;
    out = file.read(size);
    return out.size() == size;
}

}  // namespace

QStringList with_comment_stand_in(const QStringList& args) {
    const QString prefix = QString::fromLatin1(COMMENT_KEY) + QLatin1Char('=');
    QStringList out = args;
    for (QString& arg : out) {
        if (arg.startsWith(prefix) && is_ascii(arg.mid(prefix.size())))
            arg = QString::fromLatin1(STAND_IN) + QLatin1Char('=') + arg.mid(prefix.size());
    }
    return out;
}

bool write_comment_frame(QFileDevice& file) {
    QByteArray header;
    if (!read_at(file, 0, 10, header)) return file.size() < 10;  // too short for a tag: none
    // Version 2.3 as FFmpeg writes it: no unsynchronisation, no extended header.
    if (!header.startsWith("ID3") || header[3] != 3 || (quint8(header[5]) & 0xC0) != 0) return true;
    const qint64 end = 10 + syncsafe(header, 6);
    const QByteArray wanted = QByteArray(1, '\0') + STAND_IN + QByteArray(1, '\0');
    for (qint64 at = 10; at + 10 <= end;) {
        QByteArray frame;
        if (!read_at(file, at, 10, frame)) return false;
        if (frame[0] == '\0') return true;  // the padding
        const qint64 size = big_endian(frame, 4);
        if (frame.startsWith("TXXX") && size > wanted.size()) {
            QByteArray start;
            if (!read_at(file, at + 10, wanted.size(), start)) return false;
            if (start == wanted) {
                // ISO-8859-1, the language, an empty description, the text: a COMM frame.
                return file.seek(at) && file.write("COMM", 4) == 4 && file.seek(at + 11) &&
                       file.write(LANGUAGE) == LANGUAGE.size() && file.flush();
            }
        }
        at += 10 + size;
    }
    return true;
}

}  // namespace tk
