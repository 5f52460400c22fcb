// Short audio files made by the real FFmpeg, and what ffprobe reads from a file.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tk::test {

// A 6-second stereo tone, made once per test process. Kinds: "mp3-128", "mp3-192", "mp3-320",
// "mp3-vbr", "mp3-noxing" (192 kbit/s without the Xing/Info frame that announces the length),
// "m4a" (index at the end, as FFmpeg writes it), "m4a-faststart" (index first), "ogg" (Vorbis),
// "wav"; and "mp3-noxing-30s", the same without Xing/Info frame but 30 seconds long (about 720 KB),
// as a CDN serves a song whose length nothing in the file announces. Every kind carries tags of
// its own (SOURCE_TAG_TITLE and others), as a song from elsewhere would, and the M4A kinds a
// chapter.
QString tone_file(const QString& kind);
// The title the tone files carry in their own tags.
inline const QString SOURCE_TAG_TITLE = QStringLiteral("Source title");

struct AudioFacts {
    QString format;
    QString codec;
    qint64 bit_rate = 0;
    double duration = 0;
    QString title;
    QString artist;
    int id3_major_version = 0;  // 3 for ID3v2.3, 0 when the file has no ID3v2 tag
    // The attached picture: "mjpeg" or "png" and the kind the tag gives it ("Cover (front)" for
    // picture type 3); empty when the file has none.
    QString cover_codec;
    QString cover_kind;
    QMap<QString, QString> tags;  // every tag of the file, as ffprobe names them
    QStringList id3_frames;       // the IDs of the ID3v2 tag's frames, in order
};

AudioFacts probe_audio(const QString& path);

// A small picture made by FFmpeg once per test process: "jpeg" or "png".
QByteArray cover_picture(const QString& kind);
// The bytes of the picture attached to an audio file, as FFmpeg reads them back.
QByteArray attached_picture(const QString& path);

// A 20-minute mono M4A (index at the end) of a few MB, made once per test process: it arrives in
// moments and then keeps FFmpeg converting for several seconds.
QString long_m4a_file();

// True while a process has `folder` in its command line, or an FFmpeg process has a file of it
// open.
bool ffmpeg_running_in(const QString& folder);
// Kills (SIGKILL) every such process.
void kill_ffmpeg_in(const QString& folder);

// Names of all entries of a folder, hidden ones included, sorted.
QStringList folder_entries(const QString& folder);

}  // namespace tk::test
