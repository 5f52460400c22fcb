/*
 * Makes test audio and pictures by running ffmpeg, and reads finished files back through ffprobe
 * and through the raw bytes of their ID3v2 tag. Results that are costly to make are kept in static
 * temporary folders and reused until the process ends, so callers share the files and must not
 * change them. Failing commands surface as exceptions that carry the program's error output. A
 * separate group of functions searches /proc for processes that work in a given folder, to observe
 * or kill them.
 */
#include "tests/support/audio_fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <vector>

namespace tk::test {

namespace {

QByteArray run(const QString& program, const QStringList& args) {
    QProcess process;
    // ffmpeg reads keyboard commands from its standard input, so it gets the null device instead
    // of the test's terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    // waitForFinished is also false when the program could not be started, so a missing ffmpeg
    // ends here as well as one that runs longer than 60 seconds.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) +
                                  QStringLiteral(" failed: ") +
                                  QString::fromUtf8(process.readAllStandardError()))
                                     .toStdString());
    }
    return process.readAllStandardOutput();
}

// As run(), through a plain fork and exec. Qt starts programs with a vfork-style clone after
// which ThreadSanitizer no longer sees the calling thread's locks (scripts/test-tsan.sh); the
// cover tests make their picture on the main thread and then wait for a fetch under a lock,
// which must stay visible.
QByteArray run_forked(const QString& program, const QStringList& args) {
    const auto fail = [&](const QString& why) {
        return std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) +
                                   QStringLiteral(" failed: ") + why)
                                      .toStdString());
    };
    // The search happens before the fork because execv does not look through PATH and the lookup
    // allocates memory, which the child must not do.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) throw fail(QStringLiteral("not found"));
    // argv holds bare pointers into these byte arrays, so owned has to stay alive and unchanged
    // until the exec. The closing null pointer marks the end of the list for execv.
    std::vector<QByteArray> owned{QFile::encodeName(path)};
    for (const QString& arg : args) owned.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    // O_CLOEXEC keeps the pipe ends out of programs that other threads start meanwhile; an
    // inherited write end would hold back the end of file awaited below. The copies that dup2
    // makes on 1 and 2 lack the flag and so survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) throw fail(QStringLiteral("no pipe"));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw fail(QStringLiteral("no pipe"));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {  // only async-signal-safe calls until exec
        const int null = ::open("/dev/null", O_RDONLY);
        // _exit skips the exit handlers and buffered output copied from the parent, which must not
        // run twice. The codes 126 and 127 reach the parent as ordinary failures.
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    QByteArray output;
    QByteArray errors;
    // Both pipes are watched together. Reading one to its end first could hang: the child would
    // block on the other once that pipe was full, and never finish.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&output, &errors};
    // The loop counts streams still open and ends when both have reached end of file. After a
    // failed fork the count starts at 0, so nothing is read.
    for (int streams = pid > 0 ? 2 : 0; streams > 0;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, qsizetype(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, and the cleanup after the loop takes -1 to
                // mean already closed.
                fds[i].fd = -1;
                --streams;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    if (pid < 0) throw fail(QStringLiteral("could not start"));
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; without a completed wait the child
    // would stay a zombie and status would not be filled in.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code means something only after a normal exit, so WIFEXITED is asked first. A child
    // killed by a signal counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw fail(QString::fromUtf8(errors));
    return output;
}

}  // namespace

QString tone_file(const QString& kind) {
    static QTemporaryDir dir;
    static QMap<QString, QString> made;
    if (made.contains(kind)) return made.value(kind);

    QStringList codec;
    QString name;
    int seconds = 6;
    // The named kinds must be tested before the general "mp3-" prefix, which would otherwise take
    // "mp3-vbr" and ask for a bitrate of "vbrk".
    if (kind == QLatin1String("mp3-noxing-30s")) {
        // As CDNs serve many songs: constant bitrate, and nothing that says how long it is.
        codec = {QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"),  QStringLiteral("-b:a"),
                 QStringLiteral("192k"),     QStringLiteral("-write_xing"), QStringLiteral("0")};
        name = QStringLiteral("noxing-30s.mp3");
        seconds = 30;
    } else if (kind == QLatin1String("mp3-vbr")) {
        codec = {QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
                 QStringLiteral("2")};
        name = QStringLiteral("vbr.mp3");
    } else if (kind == QLatin1String("mp3-noxing")) {
        // No Xing/Info frame: nothing in the file says how long the song is.
        codec = {QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"),  QStringLiteral("-b:a"),
                 QStringLiteral("192k"),     QStringLiteral("-write_xing"), QStringLiteral("0")};
        name = QStringLiteral("noxing.mp3");
    } else if (kind.startsWith(QLatin1String("mp3-"))) {
        // The digits after the prefix become the bitrate: "mp3-192" gives "192k" and the file name
        // "mp3-192.mp3".
        codec = {QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                 kind.mid(4) + QLatin1Char('k')};
        name = kind + QStringLiteral(".mp3");
    } else if (kind == QLatin1String("m4a")) {
        codec = {QStringLiteral("-codec:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                 QStringLiteral("128k")};
        name = QStringLiteral("tone.m4a");
    } else if (kind == QLatin1String("m4a-faststart")) {
        codec = {QStringLiteral("-codec:a"),  QStringLiteral("aac"),
                 QStringLiteral("-b:a"),      QStringLiteral("128k"),
                 QStringLiteral("-movflags"), QStringLiteral("+faststart")};
        name = QStringLiteral("faststart.m4a");
    } else if (kind == QLatin1String("ogg")) {
        codec = {QStringLiteral("-codec:a"), QStringLiteral("libvorbis")};
        name = QStringLiteral("tone.ogg");
    } else if (kind == QLatin1String("wav")) {
        // No codec is named here, so ffmpeg chooses one from the .wav extension.
        name = QStringLiteral("tone.wav");
    } else {
        throw std::invalid_argument("unknown tone kind");
    }
    const QString path = dir.filePath(name);
    // An MP4 carries a chapter too, as a podcast's file would.
    QStringList chapters;
    // The chapter list becomes a second input. "0:a" takes the sound from the first input and
    // "-map_chapters 1" the chapters from the second. With a time base of 1/1000, the end at 3000
    // is 3 seconds, half of the tone.
    if (kind.startsWith(QLatin1String("m4a"))) {
        const QString list = dir.filePath(QStringLiteral("chapters.txt"));
        // The file object closes at the end of this block, so the list is completely written
        // before ffmpeg opens it.
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\n"
                       "title=Source chapter\n") < 0) {
            throw std::runtime_error("cannot write the chapter list");
        }
        chapters = {QStringLiteral("-i"),
                    list,
                    QStringLiteral("-map"),
                    QStringLiteral("0:a"),
                    QStringLiteral("-map_chapters"),
                    QStringLiteral("1")};
    }
    run(QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                    QStringLiteral("-ac"), QStringLiteral("2")}
            << chapters << codec
            << QStringList{QStringLiteral("-metadata"), QStringLiteral("title=") + SOURCE_TAG_TITLE,
                           QStringLiteral("-metadata"), QStringLiteral("album=Source album"),
                           QStringLiteral("-metadata"), QStringLiteral("comment=Source comment"),
                           QStringLiteral("-metadata"), QStringLiteral("genre=Source genre")}
            << path);
    // Recorded only after run() has returned: if ffmpeg fails, the exception leaves the kind
    // unknown and the next call tries again.
    made.insert(kind, path);
    return path;
}

QString long_m4a_file() {
    static QTemporaryDir dir;
    // The initializer runs once, on the first call. If it throws, the variable stays uninitialized
    // and a later call runs it again.
    static const QString path = [] {
        const QString part = dir.filePath(QStringLiteral("part.m4a"));
        const QString whole = dir.filePath(QStringLiteral("long.m4a"));
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=frequency=440:duration=6"), QStringLiteral("-codec:a"),
             QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("24k"), part});
        // Copying the same 6 seconds 200 times costs no encoding.
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-stream_loop"),
             QStringLiteral("199"), QStringLiteral("-i"), part, QStringLiteral("-codec"),
             QStringLiteral("copy"), whole});
        return whole;
    }();
    return path;
}

namespace {

// FFmpeg writes its MP3 through a descriptor it inherits, so the folder may be in its open files
// only, not in its command line.
bool ffmpeg_with_a_file_in(const QString& dir, const QByteArray& cmdline, const QString& folder) {
    // The arguments in /proc/<pid>/cmdline are separated by zero bytes, so the part before the
    // first one is the program. Kernel threads have an empty command line and drop out at the next
    // test.
    const QByteArray program = cmdline.left(cmdline.indexOf('\0'));
    if (!program.endsWith("ffmpeg")) return false;
    QDirIterator fds(dir + QStringLiteral("/fd"), QDir::Files | QDir::System);
    while (fds.hasNext()) {
        // Each entry in fd is a symbolic link to the open file. The added slash keeps a folder
        // such as /tmp/a from matching files in /tmp/ab.
        if (QFileInfo(fds.next()).symLinkTarget().startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

QList<qint64> processes_naming(const QString& folder) {
    QList<qint64> found;
    QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (procs.hasNext()) {
        const QString dir = procs.next();
        QFile file(dir + QStringLiteral("/cmdline"));
        // Folders in /proc that are not processes have no cmdline file, and a process may end
        // between listing and opening. Both are skipped.
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray cmdline = file.readAll();
        if (cmdline.contains(folder.toUtf8()) || ffmpeg_with_a_file_in(dir, cmdline, folder))
            found << QFileInfo(dir).fileName().toLongLong();
    }
    return found;
}

}  // namespace

bool ffmpeg_running_in(const QString& folder) {
    return !processes_naming(folder).isEmpty();
}

void kill_ffmpeg_in(const QString& folder) {
    // kill only sends the signal and does not wait, so a process may still be found for a moment
    // afterwards.
    for (const qint64 pid : processes_naming(folder)) ::kill(pid_t(pid), SIGKILL);
}

AudioFacts probe_audio(const QString& path) {
    const QJsonObject root =
        QJsonDocument::fromJson(
            run(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=format_name,duration:format_tags:stream=codec_"
                                "name,codec_type,bit_rate:stream_disposition=attached_pic:"
                                "stream_tags=comment"),
                 QStringLiteral("-of"), QStringLiteral("json"), path}))
            .object();
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
    AudioFacts facts;
    facts.format = format.value(QStringLiteral("format_name")).toString();
    // ffprobe writes duration and bit_rate as JSON strings, so they are read as text and then
    // converted. A missing value becomes 0.
    facts.duration = format.value(QStringLiteral("duration")).toString().toDouble();
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString codec = stream.value(QStringLiteral("codec_name")).toString();
        if (stream.value(QStringLiteral("codec_type")).toString() == QLatin1String("audio")) {
            // The first audio stream decides codec and bitrate; later ones are passed over.
            if (!facts.codec.isEmpty()) continue;
            facts.codec = codec;
            facts.bit_rate = stream.value(QStringLiteral("bit_rate")).toString().toLongLong();
        } else if (stream.value(QStringLiteral("disposition"))
                       .toObject()
                       .value(QStringLiteral("attached_pic"))
                       .toInt() == 1) {
            facts.cover_codec = codec;
            facts.cover_kind = stream.value(QStringLiteral("tags"))
                                   .toObject()
                                   .value(QStringLiteral("comment"))
                                   .toString();
        }
    }
    for (auto tag = tags.begin(); tag != tags.end(); ++tag)
        facts.tags.insert(tag.key(), tag.value().toString());
    facts.title = tags.value(QStringLiteral("title")).toString();
    facts.artist = tags.value(QStringLiteral("artist")).toString();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(10);
        if (head.startsWith("ID3") && head.size() == 10) {
            facts.id3_major_version = head.at(3);
            qint64 end = 10;
            // The tag size is stored in four bytes of 7 bits each, and end stays 10 above the size
            // read so far, for the header. Bytes 0, 0, 2, 1 give 10, 10, 12 and then 2 * 128 + 1 +
            // 10 = 267.
            for (int i = 6; i < 10; ++i) end = (end - 10) * 128 + (head.at(i) & 0x7F) + 10;
            // ID3v2.3 frames: a four-letter ID, a four-byte size, two bytes of flags.
            for (qint64 at = 10; at + 10 <= end;) {
                file.seek(at);
                const QByteArray frame = file.read(10);
                // A zero byte where an ID should begin is the padding after the last frame, so the
                // walk ends there or at a short read.
                if (frame.size() < 10 || frame.at(0) == '\0') break;
                facts.id3_frames << QString::fromLatin1(frame.left(4));
                qint64 size = 0;
                // Unlike the tag size, these bytes count a full 8 bits: 0, 0, 1, 2 make 258, and
                // the next frame begins 268 bytes on. Without quint8, bytes from 0x80 up could
                // count as negative.
                for (int i = 4; i < 8; ++i) size = size * 256 + quint8(frame.at(i));
                at += 10 + size;
            }
        }
    }
    return facts;
}

QByteArray cover_picture(const QString& kind) {
    static QTemporaryDir dir;
    static QMap<QString, QByteArray> made;
    if (made.contains(kind)) return made.value(kind);
    // The kind doubles as the file extension, from which ffmpeg picks the picture format.
    const QString path = dir.filePath(QStringLiteral("cover.") + kind);
    run_forked(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=size=64x64:duration=1"), QStringLiteral("-frames:v"),
                QStringLiteral("1"), path});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cover picture not made");
    made.insert(kind, file.readAll());
    return made.value(kind);
}

QByteArray attached_picture(const QString& path) {
    // The picture stream is copied without encoding, so the result can be compared with the bytes
    // that were embedded. A file without one makes ffmpeg fail, and run() throws.
    return run(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-codec"),
                QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("image2pipe"),
                QStringLiteral("-")});
}

QStringList folder_entries(const QString& folder) {
    // Hidden and System bring in dot files and special entries such as broken links, so leftovers
    // of an interrupted write show up in the list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace tk::test
