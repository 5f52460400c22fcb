// The command line as a user's script meets it: the real program in a child process, with a
// temporary home folder, no display, and the audio served on the test build's loopback address.
#include "app/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <vector>

#include "app/main_window.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "storage/text_rules.h"
#include "tests/support/app_home.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/file_bytes.h"
#include "tests/support/http_server.h"
#include "tests/support/logging_proxy.h"
#include "tests/support/modal_catcher.h"
#include "tests/support/playlist_page.h"
#include "tests/support/scoped_env.h"
#include "tests/support/window_parts.h"

namespace tk::test {
namespace {

constexpr const char* SONG_ID = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
constexpr const char* OTHER_ID = "11111111-2222-3333-4444-555555555555";

// What a terminal of `columns` shows after these bytes, as logical lines (a line the terminal
// wrapped is one), trailing spaces dropped. Knows what the program sends: text, CR, LF, cursor
// up (ESC [ n A) and clear to the end of the screen (ESC [ J).
QStringList screen_after(const QByteArray& bytes, int columns) {
    std::vector<QString> rows(1);
    std::vector<bool> wrapped(1, false);  // the row continues the one above
    std::size_t row = 0;
    int column = 0;
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            column = 0;
        } else if (c == QLatin1Char('\n')) {
            if (++row == rows.size()) {
                rows.emplace_back();
                wrapped.push_back(false);
            }
            column = 0;
        } else if (c == QChar(0x1b) && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('[')) {
            qsizetype end = i + 2;
            while (end < text.size() && text.at(end).isDigit()) ++end;
            const int n = std::max(1, text.mid(i + 2, end - i - 2).toInt());
            if (end < text.size() && text.at(end) == QLatin1Char('A')) {
                row = row >= std::size_t(n) ? row - std::size_t(n) : 0;
            } else if (end < text.size() && text.at(end) == QLatin1Char('J')) {
                rows[row].truncate(column);
                rows.resize(row + 1);
                wrapped.resize(row + 1);
            }
            i = end;
        } else {
            if (column == columns) {
                if (++row == rows.size()) {
                    rows.emplace_back();
                    wrapped.push_back(true);
                }
                column = 0;
            }
            QString& line = rows[row];
            if (line.size() < column) line += QString(column - line.size(), QLatin1Char(' '));
            line.replace(column, 1, c);
            ++column;
        }
    }
    QStringList lines;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (wrapped[r] && !lines.isEmpty()) {
            lines.last() += rows[r];
        } else {
            lines << rows[r];
        }
    }
    for (QString& line : lines) {
        while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    }
    lines.removeAll(QString());
    return lines;
}

struct ProgramRun {
    int exit_code = -1;
    QProcess::ExitStatus exit_status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;

    QStringList out_lines() const {
        return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // The child finds its data folder under HOME; this process uses the same files.
        const QString data = child_home + QStringLiteral("/.tunekite_mp3_downloader");
        ASSERT_TRUE(QDir().mkpath(data));
        APP_DATA_DIR = data;
        CONFIG_FILE = data + QStringLiteral("/download_config.txt");
        DOWNLOAD_HISTORY_FILE = data + QStringLiteral("/download_history.json");

        server.route(std::string("/song/") + SONG_ID,
                     Response::html("<title>Night Drive by Neon Echo | Suno</title>"));
        server.route(std::string("/cdn/") + SONG_ID + ".mp3", mp3());
        server.route(std::string("/song/") + OTHER_ID,
                     Response::html("<title>Morning by Somebody | Suno</title>"));
        server.route(std::string("/cdn/") + OTHER_ID + ".mp3", mp3());
    }

    static Response mp3() {
        Response audio;
        audio.body_file = tone_file(QStringLiteral("mp3-192")).toStdString();
        audio.headers = {{"Content-Type", "audio/mpeg"}};
        return audio;
    }

    // A page of the loopback server that passes the domain check.
    QString page(const std::string& path) const {
        return QString::fromStdString(server.url(path)) + QStringLiteral("?from=suno.com");
    }
    QString song(const char* id = SONG_ID) const { return page(std::string("/song/") + id); }

    // Both songs' audio waits until both are asked for (or 20 s), then comes slowly enough to
    // be drawn side by side. `arrived` counts the requests.
    void serve_both_songs_together(std::atomic<int>& arrived) {
        const auto together = [this, &arrived](const Request&) {
            ++arrived;
            for (int waited = 0; arrived < 2 && waited < 20000; waited += 20)
                server.wait_for_stop(20);
            Response audio = mp3();
            audio.bytes_per_second = 200000;
            return audio;
        };
        server.route(std::string("/cdn/") + SONG_ID + ".mp3", together);
        server.route(std::string("/cdn/") + OTHER_ID + ".mp3", together);
    }

    // Without a display: the command line must not need one.
    void prepare(QProcess& process) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), child_home);
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            env.remove(QString::fromLatin1(name));
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
    }

    ProgramRun run(const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess process;
        prepare(process);
        process.start(QStringLiteral(TUNEKITE_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    // Runs the program with standard error on a terminal of `columns` (and standard output
    // too, with `both`); what the terminal was sent.
    QByteArray run_on_terminal(QProcess& process, const QStringList& arguments, int columns = 80,
                               bool both = false) const {
        const int pty = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(pty, 0);
        EXPECT_EQ(grantpt(pty), 0);
        EXPECT_EQ(unlockpt(pty), 0);
        const int terminal = ::open(ptsname(pty), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0);
        ::fcntl(pty, F_SETFL, O_NONBLOCK);
        winsize size{};
        size.ws_row = 50;
        size.ws_col = static_cast<unsigned short>(columns);
        EXPECT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);

        prepare(process);
        process.setChildProcessModifier([terminal, both] {
            ::dup2(terminal, STDERR_FILENO);
            if (both) ::dup2(terminal, STDOUT_FILENO);
        });
        process.start(QStringLiteral(TUNEKITE_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForStarted());
        QByteArray shown;
        char buffer[4096];
        while (!process.waitForFinished(50)) {
            for (ssize_t n; (n = ::read(pty, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
        }
        for (ssize_t n; (n = ::read(pty, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
        ::close(terminal);
        ::close(pty);
        return shown;
    }

    QString saved(const QString& name) const {
        return QDir(home.path(QStringLiteral("out"))).filePath(name);
    }

    AppHome home;
    QString child_home = home.path(QStringLiteral("home"));
    LoopbackHttpServer server{build_servers_port()};
};

TEST_F(CommandLine, SavesEachAddressAndPrintsItsPathAsTheWindowWouldNameIt) {
    // A relative folder is read against the folder the command was given in; --again saves
    // the song given twice a second time.
    const ProgramRun r =
        run({QStringLiteral("--download"), song(), song(OTHER_ID), song(),
             QStringLiteral("--quality"), QStringLiteral("128"), QStringLiteral("--folder"),
             QStringLiteral("out"), QStringLiteral("--again")});

    ASSERT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QStringList paths = {saved(QStringLiteral("Night Drive_Neon Echo.mp3")),
                               saved(QStringLiteral("Morning_Somebody.mp3")),
                               saved(QStringLiteral("Night Drive_Neon Echo (2).mp3"))};
    EXPECT_EQ(r.out_lines(), paths);
    for (const QString& path : paths) {
        const AudioFacts facts = probe_audio(path);
        EXPECT_EQ(facts.bit_rate, 128000) << path.toStdString();
        EXPECT_FALSE(facts.title.isEmpty());
    }
    EXPECT_EQ(folder_entries(home.path(QStringLiteral("out"))).size(), 3);
    // Not a terminal: plain lines, no redrawing.
    EXPECT_FALSE(r.err.contains('\r'));
    EXPECT_TRUE(r.err.contains("[2/3] Downloading (100%)\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Download completed successfully.\n"));

    const DownloadHistory history = load_download_history(DOWNLOAD_HISTORY_FILE);
    ASSERT_EQ(history.size(), 2);  // the same track twice is one entry, as in the window
    EXPECT_EQ(history.at(0).title, QStringLiteral("Night Drive"));
    EXPECT_EQ(history.at(0).url, song());
    EXPECT_EQ(history.at(1).title, QStringLiteral("Morning"));
    EXPECT_FALSE(QFile::exists(CONFIG_FILE));  // the command line never writes the settings
}

// Titles and folders are plain text: "%(", "%%" and "%" in them are saved as they are.
TEST_F(CommandLine, SavesTitlesAndFoldersThatHoldPercentSigns) {
    const struct {
        const char* page_title;
        const char* folder;
        const char* file;
    } cases[] = {
        {"Rate 100%(Live) by DJ", "a%(b)", "Rate 100%(Live)_DJ.mp3"},
        {"%(title)s by %(artist)s", "%(title)s", "%(title)s_%(artist)s.mp3"},
        {"100%% sure by 50% off", "%%", "100%% sure_50% off.mp3"},
        {"Half by Band", "%", "Half_Band.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page_title);
        server.route(std::string("/song/") + SONG_ID,
                     Response::html(std::string("<title>") + c.page_title + " | Suno</title>"));
        const QString folder = home.path(QStringLiteral("pct/") + QString::fromUtf8(c.folder));
        const ProgramRun r =
            run({QStringLiteral("--download"), song(), QStringLiteral("--folder"), folder});
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        const QString path = QDir(folder).filePath(QString::fromUtf8(c.file));
        EXPECT_EQ(r.out_lines(), QStringList{path});
        EXPECT_EQ(folder_entries(folder), QStringList{QString::fromUtf8(c.file)});
        EXPECT_NEAR(probe_audio(path).duration, 6.0, 0.2);
    }
}

// Nothing a page or a folder name holds reaches the terminal as a control character: the title
// loses them, and a folder's own are printed escaped.
TEST_F(CommandLine, PrintsNoControlCharacterToTheTerminal) {
    server.route(std::string("/song/") + SONG_ID,
                 Response::html("<title>&#27;]2;PWNED&#7;&#27;[2J&#27;[31mRed by Artist</title>"));
    const QString folder = QStringLiteral("out\x1b[31m\u202e");
    const ProgramRun r = run({QStringLiteral("--download"), song(), QStringLiteral("--folder"),
                              folder, QStringLiteral("--quality"), QStringLiteral("128")});

    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QString saved =
        QDir(home.path(folder)).filePath(QStringLiteral("]2;PWNED[2J[31mRed_Artist.mp3"));
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(r.out_lines(), QStringList{escape_control_characters(saved)});
    EXPECT_EQ(escape_control_characters(saved),
              home.path(QStringLiteral("out\\x1b[31m\\u202e/]2;PWNED[2J[31mRed_Artist.mp3")));
    for (const QByteArray& printed : {r.out, r.err}) {
        EXPECT_FALSE(printed.contains('\x1b'));
        EXPECT_FALSE(printed.contains('\x07'));
        EXPECT_FALSE(printed.contains("\u202e"));
    }

    // A folder whose name holds a backslash and "x1b" does not print like the one above.
    const ProgramRun literal =
        run({QStringLiteral("--download"), song(), QStringLiteral("--folder"),
             QStringLiteral("out\\x1b[31m"), QStringLiteral("--quality"), QStringLiteral("128")});
    EXPECT_EQ(literal.exit_code, 0) << literal.err.toStdString();
    EXPECT_EQ(
        literal.out_lines(),
        QStringList{home.path(QStringLiteral("out\\\\x1b[31m/]2;PWNED[2J[31mRed_Artist.mp3"))});
}

// Typed at a terminal, the list has a prompt that says what ends it.
TEST_F(CommandLine, ReadingAListFromATerminalSaysWhatItWaitsFor) {
    const int pty = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    ASSERT_EQ(grantpt(pty), 0);
    ASSERT_EQ(unlockpt(pty), 0);
    const int terminal = ::open(ptsname(pty), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    QProcess process;
    prepare(process);
    process.setChildProcessModifier([terminal] { ::dup2(terminal, STDIN_FILENO); });
    process.start(QStringLiteral(TUNEKITE_PROGRAM),
                  {QStringLiteral("--download"), QStringLiteral("-"), QStringLiteral("--folder"),
                   home.path(QStringLiteral("out"))});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    while (!err.contains('\n') && waited.elapsed() < 20000) {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
    }
    EXPECT_EQ(err, "Reading the addresses from standard input, one a line; end with Ctrl+D.\n");
    // The user types an address and Ctrl+D.
    const QByteArray typed = song().toUtf8() + "\n\x04";
    ASSERT_EQ(::write(pty, typed.constData(), size_t(typed.size())), typed.size());
    ASSERT_TRUE(process.waitForFinished(60000));
    ::close(terminal);
    ::close(pty);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
              saved(QStringLiteral("Night Drive_Neon Echo.mp3")));
}

TEST_F(CommandLine, TakesFolderAndQualityFromTheSettingsAndLeavesThemAlone) {
    // The window only keeps a saved folder that exists.
    const QString folder = home.path(QStringLiteral("from settings"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray settings = (folder + QStringLiteral("\nLow Quality (128kbps)")).toUtf8();
    ASSERT_TRUE(write_file(CONFIG_FILE, settings));

    const ProgramRun r = run({QStringLiteral("--download"), song()});

    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QString path = QDir(folder).filePath(QStringLiteral("Night Drive_Neon Echo.mp3"));
    EXPECT_EQ(r.out, QFile::encodeName(path) + '\n');
    EXPECT_EQ(probe_audio(path).bit_rate, 128000);
    EXPECT_EQ(read_file(CONFIG_FILE), settings);
}

TEST_F(CommandLine, ReadsAListFromStandardInput) {
    const QByteArray list = "\xEF\xBB\xBF# my list\n\n   \n  " + song(OTHER_ID).toUtf8() +
                            "  \r\n#" + song().toUtf8() + "\n" + song().toUtf8();

    const ProgramRun r = run({QStringLiteral("--folder"), home.path(QStringLiteral("out")),
                              QStringLiteral("--download"), QStringLiteral("-")},
                             list);

    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out_lines(), QStringList({saved(QStringLiteral("Morning_Somebody.mp3")),
                                          saved(QStringLiteral("Night Drive_Neon Echo.mp3"))}));
    EXPECT_TRUE(r.err.contains("[2/2] "));
    // A list from a pipe is read without a word.
    EXPECT_FALSE(r.err.contains("Reading the addresses")) << r.err.toStdString();

    // An empty list is nothing to do, not a failure.
    const ProgramRun empty = run({QStringLiteral("--download"), QStringLiteral("-")}, "# none\n\n");
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_TRUE(empty.out.isEmpty());
}

// An argument or a line holding several addresses is each of them: none with white space
// inside reaches a download or the history.
TEST_F(CommandLine, SeveralAddressesInOneArgumentOrLineAreEachSaved) {
    const QString out = home.path(QStringLiteral("out"));
    const ProgramRun from_argument =
        run({QStringLiteral("--download"), song() + QStringLiteral("\n ") + song(OTHER_ID),
             QStringLiteral("--folder"), out, QStringLiteral("--quality"), QStringLiteral("128")});
    EXPECT_EQ(from_argument.exit_code, 0) << from_argument.err.toStdString();
    EXPECT_EQ(from_argument.out_lines(),
              QStringList({saved(QStringLiteral("Night Drive_Neon Echo.mp3")),
                           saved(QStringLiteral("Morning_Somebody.mp3"))}));
    EXPECT_TRUE(from_argument.err.contains("[2/2] "));

    const ProgramRun from_line =
        run({QStringLiteral("--download"), QStringLiteral("-"), QStringLiteral("--folder"), out,
             QStringLiteral("--quality"), QStringLiteral("128")},
            (song(OTHER_ID) + QStringLiteral("\t") + song()).toUtf8());
    EXPECT_EQ(from_line.exit_code, 0) << from_line.err.toStdString();
    EXPECT_EQ(from_line.out_lines().size(), 2);
    const DownloadHistory history = load_download_history(DOWNLOAD_HISTORY_FILE);
    ASSERT_EQ(history.size(), 2);
    for (const DownloadHistoryEntry& entry : history) {
        EXPECT_FALSE(entry.url.contains(QRegularExpression(QStringLiteral("\\s"))))
            << entry.url.toStdString();
    }
}

TEST_F(CommandLine, AFailedAddressFailsTheRunButNotTheOthers) {
    const ProgramRun r =
        run({QStringLiteral("--download"), song(), QStringLiteral("https://example.com/song/1"),
             page("/song/missing"), QStringLiteral(""), song(OTHER_ID), QStringLiteral("--folder"),
             home.path(QStringLiteral("out"))});

    ASSERT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
    EXPECT_EQ(r.out_lines(), QStringList({saved(QStringLiteral("Night Drive_Neon Echo.mp3")),
                                          saved(QStringLiteral("Morning_Somebody.mp3"))}));
    const QString err = QString::fromUtf8(r.err);
    // The window's own words, each on one line with the song's place and address.
    const QStringList lines = err.split(QLatin1Char('\n'));
    for (const QString& line :
         {QStringLiteral("[1/5] ") + song() + QStringLiteral(": Download completed successfully."),
          QStringLiteral("[2/5] https://example.com/song/1: The entered URL is not from Suno. "
                         "Please provide a valid Suno AI track URL."),
          QStringLiteral("[4/5] (no address): Please enter a URL."),
          QStringLiteral("[5/5] ") + song(OTHER_ID) +
              QStringLiteral(": Download completed successfully."),
          QStringLiteral("Saved 2 of 5.")}) {
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << r.err.toStdString();
    }
    const QString failed =
        QStringLiteral("[3/5] ") + page("/song/missing") + QStringLiteral(": Download failed: ");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(failed) && line.contains(QStringLiteral("404"));
    })) << r.err.toStdString();
    EXPECT_EQ(folder_entries(home.path(QStringLiteral("out"))),
              QStringList({QStringLiteral("Morning_Somebody.mp3"),
                           QStringLiteral("Night Drive_Neon Echo.mp3")}));
    EXPECT_EQ(load_download_history(DOWNLOAD_HISTORY_FILE).size(), 2);

    // Nothing but refused addresses: each said, and the run ends with a failure.
    const ProgramRun refused =
        run({QStringLiteral("--download"), QStringLiteral("https://example.com/song/1"),
             QStringLiteral("https://suno.com/@someone"), QStringLiteral("--folder"),
             home.path(QStringLiteral("out"))});
    EXPECT_EQ(refused.exit_status, QProcess::NormalExit);
    EXPECT_EQ(refused.exit_code, 1) << refused.err.toStdString();
    EXPECT_TRUE(
        refused.err.contains("[2/2] https://suno.com/@someone: This is the address of a "
                             "profile, not of a song. Please paste the address of one "
                             "song.\nSaved 0 of 2.\n"))
        << refused.err.toStdString();
}

// A page names its cover and, without a song identifier, its audio: neither it nor a redirect
// may send the program to another machine or another port. A cover refused is left out; audio
// refused fails the download. Listeners on 127.0.0.2 and on another port record what arrives.
TEST_F(CommandLine, APageCannotSendTheProgramOutsideTheService) {
    LoopbackHttpServer elsewhere(0, "127.0.0.2");
    LoopbackHttpServer other_port;
    const std::string png = cover_picture(QStringLiteral("png")).toStdString();
    for (LoopbackHttpServer* s : {&server, &elsewhere, &other_port}) {
        s->route("/img.png", Response(200, {{"Content-Type", "image/png"}}, png));
        s->route("/audio.mp3", mp3());
        s->route("/internal", Response(200, {}, "internal"));
        s->route("/admin/reboot", Response(200, {}, "rebooting"));
    }
    server.route("/img/redir", Response::redirect(302, elsewhere.url("/internal")));
    server.route("/audio/redir", Response::redirect(302, elsewhere.url("/audio.mp3")));
    const std::string other = std::to_string(other_port.port());
    const struct {
        std::string og_image;   // on the song's page
        std::string audio_src;  // or on a page without a song identifier
        bool saved;
        bool with_cover;
    } cases[] = {
        {server.url("/img.png"), "", true, true},
        {server.url("/img/redir"), "", true, false},
        {other_port.url("/img.png"), "", true, false},
        {"http://127.1:" + other + "/img.png", "", true, false},
        {"http://2130706433:" + other + "/img.png", "", true, false},
        {"HTTP://127.0.0.1:" + other + "/img.png", "", true, false},
        {elsewhere.url("/img.png"), "", true, false},
        {"", server.url("/audio.mp3"), true, false},
        {"", elsewhere.url("/admin/reboot?x=1"), false, false},
        {"", other_port.url("/audio.mp3"), false, false},
        {"", server.url("/audio/redir"), false, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.og_image + c.audio_src);
        const QString folder = home.path(QStringLiteral("out%1").arg(++row));
        QString address = song();
        if (c.audio_src.empty()) {
            server.route(std::string("/song/") + SONG_ID,
                         Response::html("<title>Night Drive by Neon Echo | Suno</title><meta "
                                        "property=\"og:image\" content=\"" +
                                        c.og_image + "\">"));
        } else {
            server.route("/track/plain", Response::html("<title>Night Drive by Neon Echo | "
                                                        "Suno</title><audio src=\"" +
                                                        c.audio_src + "\"></audio>"));
            address = page("/track/plain");
        }
        const ProgramRun r =
            run({QStringLiteral("--download"), address, QStringLiteral("--folder"), folder});

        ASSERT_EQ(r.exit_status, QProcess::NormalExit);
        EXPECT_EQ(r.exit_code, c.saved ? 0 : 1) << r.err.toStdString();
        if (c.saved) {
            ASSERT_EQ(r.out_lines().size(), 1);
            EXPECT_EQ(!probe_audio(r.out_lines().first()).cover_codec.isEmpty(), c.with_cover);
        } else {
            EXPECT_TRUE(r.err.contains("which is not an address of the service"))
                << r.err.toStdString();
            EXPECT_TRUE(folder_entries(folder).isEmpty());
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(other_port.requests().empty());
}

TEST_F(CommandLine, AFolderThatCannotBeMadeFailsEveryAddressWithTheWindowsMessage) {
    const QString blocker = home.path(QStringLiteral("a-file"));
    ASSERT_TRUE(write_file(blocker, "x"));
    const struct {
        const char* name;
        QString folder;
        QString message;
    } cases[] = {
        {"blocked by a file", blocker + QStringLiteral("/sub"),
         QStringLiteral("Could not create the folder ") + blocker + QStringLiteral("/sub: ")},
        {"empty", QStringLiteral(" "), QStringLiteral("Please specify a save folder.\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r =
            run({QStringLiteral("--download"), song(), QStringLiteral("--folder"), c.folder});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(server.requests().empty());
    }
}

// Qt reads a folder name that is not UTF-8 as another name, "dir\uFFFD": the songs must not be
// saved there. (QProcess can only pass text, so a shell passes the bytes.)
TEST_F(CommandLine, AFolderNameThatIsNotTextIsRefused) {
    const QStringList before = folder_entries(home.path());
    for (const char* form :
         {"--folder \"$(printf 'dir\\377')\"", "\"--folder=$(printf 'd\\300ir')\""}) {
        SCOPED_TRACE(form);
        QProcess process;
        prepare(process);
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("exec \"$0\" --download \"$1\" ") + QString::fromLatin1(form),
                       QStringLiteral(TUNEKITE_PROGRAM), song()});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray err = process.readAllStandardError();

        EXPECT_EQ(process.exitCode(), 2) << err.toStdString();
        EXPECT_TRUE(err.contains("the folder given with --folder is not valid UTF-8 text"))
            << err.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(folder_entries(home.path()), before);  // no folder made
    }
}

TEST_F(CommandLine, UsageErrorsHelpAndVersion) {
    const struct {
        const char* name;
        QStringList arguments;
        int status;
        const char* err_part;
    } cases[] = {
        {"no address", {"--download"}, 2, "--download needs one or more addresses"},
        {"no --download", {"--quality", "320", "https://suno.com/song/x"}, 2, "nothing to do"},
        {"bad quality",
         {"--download", "--quality", "256", "https://suno.com/song/x"},
         2,
         "--quality must be 128, 192 or 320"},
        {"stdin among others",
         {"--download", "-", "https://suno.com/song/x"},
         2,
         "must be the only address"},
        {"unknown option",
         {"--download", "--fast", "https://suno.com/song/x"},
         2,
         "Unknown option 'fast'"},
        {"missing value",
         {"--download", "https://suno.com/song/x", "--folder"},
         2,
         "Missing value after '--folder'"},
        {"a typo, without --download",
         {"--dowload", "https://suno.com/song/x"},
         2,
         "Unknown option 'dowload'"},
        {"too many jobs",
         {"--download", "--jobs", "9", "https://suno.com/song/x"},
         2,
         "--jobs must be a number from 1 to 8, not '9'"},
        {"jobs not a number",
         {"--download", "--jobs=two", "https://suno.com/song/x"},
         2,
         "--jobs must be a number from 1 to 8, not 'two'"},
        {"help", {"--help"}, 0, ""},
        {"version", {"--version"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(c.arguments);
        ASSERT_EQ(r.exit_status, QProcess::NormalExit);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_TRUE(r.err.contains(c.err_part)) << r.err.toStdString();
        if (c.status == 2) {
            EXPECT_TRUE(r.out.isEmpty());
            EXPECT_TRUE(r.err.contains("Try 'tunekite --help'"));
        }
    }
    // Named as a user types it, whatever path started it; addresses without --download are
    // explained.
    const QByteArray help = run({"--help"}).out;
    EXPECT_TRUE(help.startsWith("Usage: tunekite [options] ADDRESS...\n")) << help.toStdString();
    EXPECT_FALSE(help.contains(TUNEKITE_PROGRAM));
    EXPECT_TRUE(help.contains("--download"));
    EXPECT_TRUE(help.simplified().contains(
        "Without --download they go into the window's address field, and paths of local files "
        "are ignored."))
        << help.toStdString();
    EXPECT_EQ(run({"-v"}).out, "tunekite 3.1.0\n");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(folder_entries(APP_DATA_DIR).isEmpty());
}

// A proxy password, however it is spelled, shows nowhere: not on standard output or error, and
// in no file the run leaves (history, settings, log). A variable that cannot be read is named and
// fails the download; nothing goes to the server directly.
TEST_F(CommandLine, AProxyPasswordShowsNowhere) {
    LoggingProxy refusing(LoggingProxy::Mode::Refuse);
    LoggingProxy asks(LoggingProxy::Mode::AskSignIn);
    for (const char* mark : {"[", "]", "#", "/", "?", "@", "%", " ", "\\", "^", "|"}) {
        for (const LoggingProxy* proxy : {&refusing, &asks}) {
            const std::string value = std::string("http://user:S3CR") + mark +
                                      "et@127.0.0.1:" + std::to_string(proxy->port());
            SCOPED_TRACE(value);
            ScopedEnv env;
            for (const char* name :
                 {"all_proxy", "ALL_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
                env.set(name, nullptr);
            env.set("http_proxy", value.c_str());
            env.set("https_proxy", value.c_str());
            const std::size_t asked = proxy->requests().size();
            const ProgramRun r =
                run({QStringLiteral("--download"), song(), QStringLiteral("--folder"),
                     home.path(QStringLiteral("out"))});
            ASSERT_EQ(r.exit_status, QProcess::NormalExit);
            EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(": Download failed: ")) << r.err.toStdString();
            EXPECT_FALSE(r.out.contains("S3CR"));
            EXPECT_FALSE(r.err.contains("S3CR")) << r.err.toStdString();
            if (proxy->requests().size() == asked) {
                EXPECT_TRUE(r.err.contains("The proxy setting http_proxy cannot be read"))
                    << r.err.toStdString();
            }
            for (QDirIterator it(home.path(), QDir::Files | QDir::Hidden,
                                 QDirIterator::Subdirectories);
                 it.hasNext();) {
                QFile file(it.next());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
                EXPECT_FALSE(file.readAll().contains("S3CR")) << file.fileName().toStdString();
            }
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

// A caller that reads the paths must learn that it lost them: the run fails, says so, and gives
// the path on standard error; the program is not ended by SIGPIPE on the way.
TEST_F(CommandLine, APathThatCannotBeWrittenFailsTheRun) {
    const struct {
        const char* name;
        bool reader_gone;  // else the stream is closed
        const char* reason;
    } cases[] = {
        {"a pipe whose reader has gone", true, "Broken pipe"},
        {"a closed standard output", false, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = home.path(QString::fromLatin1(c.name));
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        ::close(pipe_ends[0]);
        const int write_end = pipe_ends[1];
        const bool reader_gone = c.reader_gone;
        QProcess process;
        prepare(process);
        process.setChildProcessModifier([write_end, reader_gone] {
            if (reader_gone) {
                ::dup2(write_end, STDOUT_FILENO);
            } else {
                ::close(STDOUT_FILENO);
            }
        });
        process.start(
            QStringLiteral(TUNEKITE_PROGRAM),
            {QStringLiteral("--download"), song(), song(OTHER_ID), QStringLiteral("--folder"), out,
             QStringLiteral("--quality"), QStringLiteral("128")});
        ASSERT_TRUE(process.waitForFinished(60000));
        ::close(write_end);
        const QByteArray err = process.readAllStandardError();

        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
        for (const char* name : {"Night Drive_Neon Echo.mp3", "Morning_Somebody.mp3"}) {
            const QString path = QDir(out).filePath(QString::fromUtf8(name));
            EXPECT_TRUE(QFileInfo::exists(path));
            EXPECT_TRUE(
                err.contains("Saved, but the path could not be written to standard output (" +
                             QByteArray(c.reason) + "): " + path.toUtf8() + "\n"))
                << err.toStdString();
        }
        EXPECT_EQ(folder_entries(out).size(), 2);  // and none of it went into a file
    }
}

// Qt's options for the window (-platform, -style, ...) and their values are no business of the
// command line's parser, which would read "-platform" as the letters p, l, a, t, f, o, r, m.
TEST_F(CommandLine, QtsOwnOptionsAreLeftAloneAndTheProgramsStillWork) {
    const ProgramRun version = run({"-platform", "offscreen", "--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, "tunekite 3.1.0\n");

    const ProgramRun r = run(
        {QStringLiteral("--style=fusion"), QStringLiteral("-reverse"), QStringLiteral("--download"),
         song(), QStringLiteral("-qwindowtitle"), QStringLiteral("Songs"),
         QStringLiteral("--folder"), QStringLiteral("out"), QStringLiteral("-display"),
         QStringLiteral(":0"), QStringLiteral("--quality"), QStringLiteral("128")});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out_lines(), QStringList{saved(QStringLiteral("Night Drive_Neon Echo.mp3"))});

    // What neither knows is still refused.
    const ProgramRun typo = run({"-platform", "offscreen", "-x", "--version"});
    EXPECT_EQ(typo.exit_code, 2);
    EXPECT_TRUE(typo.err.contains("Unknown option 'x'")) << typo.err.toStdString();
}

// What a distribution installs beside the program: the manual page and the bash completion know
// every option --help shows, and the changelog and the software centres' metadata name this
// version as the newest release.
TEST_F(CommandLine, TheManualPageCompletionAndReleaseNotesFollowTheProgram) {
    const auto packaging_file = [](const char* name) {
        return QString::fromUtf8(
            read_file(QDir(QStringLiteral(TUNEKITE_PACKAGING_DIR)).filePath(name)));
    };
    // In the manual page's source a hyphen in an option is written "\-".
    const QString manual =
        packaging_file("tunekite.1").replace(QStringLiteral("\\-"), QStringLiteral("-"));
    const QString completion = packaging_file("tunekite.bash-completion");

    const QString help = QString::fromUtf8(run({"--help"}).out);
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[a-z][a-z-]*)"));
    QStringList options;
    for (auto it = option.globalMatch(help.section(QStringLiteral("Options:"), 1)); it.hasNext();) {
        options << it.next().captured(1);
    }
    ASSERT_TRUE(options.contains(QStringLiteral("--download"))) << help.toStdString();
    for (const QString& name : options) {
        SCOPED_TRACE(name.toStdString());
        const QRegularExpression whole(QRegularExpression::escape(name) +
                                       QStringLiteral("(?![\\w-])"));
        EXPECT_TRUE(manual.contains(whole));
        EXPECT_TRUE(completion.contains(whole));
    }

    const QString version =
        QString::fromUtf8(run({"--version"}).out).section(QLatin1Char(' '), 1).trimmed();
    EXPECT_TRUE(
        packaging_file("changelog").startsWith(QStringLiteral("tunekite (%1)").arg(version)));
    const QString metainfo = packaging_file("app.tunekite.tunekite.metainfo.xml");
    static const QRegularExpression newest(QStringLiteral("<release version=\"([^\"]+)\""));
    EXPECT_EQ(newest.match(metainfo).captured(1), version);
}

// A download that runs long enough to be interrupted, and a second address behind it.
class Interrupted : public CommandLine {
  protected:
    void SetUp() override {
        CommandLine::SetUp();
        Response slow = mp3();
        slow.bytes_per_second = 20000;
        server.route("/slow.mp3", slow);
        server.route("/slow", Response::html("<meta property=\"og:audio\" content=\"/slow.mp3\">"));
    }

    // What the started program wrote to standard error until its transfer began (a minute at
    // most).
    static QByteArray until_downloading(QProcess& process) {
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        while (!err.contains("Downloading (") && waited.elapsed() < 60000) {
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
        }
        return err;
    }
};

// Ctrl+C, and the request to end that `kill` and `timeout` send.
TEST_F(Interrupted, AnInterruptStopsTheDownloadLeavesNoTraceAndExitsWith128PlusTheSignal) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        QProcess process;
        prepare(process);
        process.start(QStringLiteral(TUNEKITE_PROGRAM),
                      {QStringLiteral("--download"), page("/slow"), song(),
                       QStringLiteral("--folder"), home.path(QStringLiteral("out"))});
        ASSERT_TRUE(process.waitForStarted());
        QByteArray err = until_downloading(process);
        ASSERT_TRUE(err.contains("Downloading (")) << err.toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal_number), 0);
        QElapsedTimer stopping;
        stopping.start();
        ASSERT_TRUE(process.waitForFinished(30000));
        std::printf("stopping after signal %d took %lld ms\n", signal_number,
                    static_cast<long long>(stopping.elapsed()));
        err += process.readAllStandardError();

        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signal_number);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(err.contains("Download cancelled.")) << err.toStdString();
        EXPECT_TRUE(folder_entries(home.path(QStringLiteral("out"))).isEmpty())
            << folder_entries(home.path(QStringLiteral("out"))).join(',').toStdString();
        EXPECT_TRUE(server.requests_for(std::string("/song/") + SONG_ID).empty());
        EXPECT_FALSE(QFile::exists(DOWNLOAD_HISTORY_FILE));
    }
}

// Ctrl+C while a playlist page is still being read ends the run at once: no song starts.
TEST_F(Interrupted, AnInterruptWhileAPlaylistIsReadEndsTheRunBeforeAnySong) {
    Response silent;
    silent.never_answer = true;
    const std::string playlist = "/playlist/6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d";
    server.route(playlist, silent);
    QProcess process;
    prepare(process);
    process.start(QStringLiteral(TUNEKITE_PROGRAM),
                  {QStringLiteral("--download"), song(), page(playlist), QStringLiteral("--folder"),
                   home.path(QStringLiteral("out"))});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests_for(playlist).empty(); }, 30000));
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + SIGINT);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(server.requests_for(std::string("/song/") + SONG_ID).empty());
    EXPECT_TRUE(folder_entries(home.path(QStringLiteral("out"))).isEmpty());
}

// A copy killed outright (SIGKILL, a crash, a power cut) cannot remove its hidden temporary
// files. The next download in that folder does, once they are a day old, unless a running copy
// still holds them.
TEST_F(Interrupted, WhatAKilledCopyLeftIsRemovedByALaterDownloadButNotWhatARunningOneHolds) {
    const QString out = home.path(QStringLiteral("out"));
    const auto start_slow = [&](QProcess& process) {
        prepare(process);
        process.start(
            QStringLiteral(TUNEKITE_PROGRAM),
            {QStringLiteral("--download"), page("/slow"), QStringLiteral("--folder"), out});
        const QByteArray err = until_downloading(process);
        EXPECT_TRUE(err.contains("Downloading (")) << err.toStdString();
    };
    // Its files, aged as if the copy had been running or lying there for two days.
    const auto age_temporary_files = [&] {
        QStringList names;
        for (const QString& name : folder_entries(out)) {
            if (!name.startsWith(QStringLiteral(".tunekite-"))) continue;
            QFile file(QDir(out).filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                         QFileDevice::FileModificationTime));
            names << name;
        }
        return names;
    };

    QProcess killed;
    start_slow(killed);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(30000));
    const QStringList left = age_temporary_files();
    ASSERT_FALSE(left.isEmpty());

    // A copy whose download still runs keeps its files locked, however old they look.
    QProcess running;
    start_slow(running);
    QStringList held = age_temporary_files();
    for (const QString& name : left) held.removeAll(name);
    ASSERT_FALSE(held.isEmpty());

    const ProgramRun r = run({QStringLiteral("--download"), song(), QStringLiteral("--folder"), out,
                              QStringLiteral("--quality"), QStringLiteral("128")});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    QStringList expected = held;
    expected << QStringLiteral("Night Drive_Neon Echo.mp3");
    expected.sort();
    EXPECT_EQ(folder_entries(out), expected);

    ASSERT_TRUE(running.waitForFinished(60000));
    EXPECT_EQ(running.exitCode(), 0) << running.readAllStandardError().toStdString();
    const QString slow_song = QString::fromUtf8(running.readAllStandardOutput()).trimmed();
    EXPECT_NEAR(probe_audio(slow_song).duration, 6.0, 0.2);
}

TEST_F(CommandLine, OnATerminalTheProgressIsOneLineRedrawnInPlace) {
    QProcess process;
    const QByteArray shown =
        run_on_terminal(process, {QStringLiteral("--download"), song(), QStringLiteral("--folder"),
                                  home.path(QStringLiteral("out"))});

    EXPECT_EQ(process.exitCode(), 0) << shown.toStdString();
    EXPECT_EQ(process.readAllStandardOutput(),
              QFile::encodeName(saved(QStringLiteral("Night Drive_Neon Echo.mp3"))) + '\n');
    EXPECT_TRUE(shown.contains("\r[1/1] [########################] Download finished."))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("\r[1/1] Parsing Suno URL and track info..."));
    EXPECT_TRUE(shown.contains("\r[1/1] [#"));
    // The address and the outcome are lines of their own; everything between is redrawn.
    EXPECT_EQ(shown.count('\n'), 2) << shown.toStdString();
}

// Side by side, each running download has a line of its own, redrawn in place.
TEST_F(CommandLine, OnATerminalEachRunningDownloadHasItsOwnLine) {
    std::atomic<int> arrived{0};
    serve_both_songs_together(arrived);
    QProcess process;
    QByteArray shown = run_on_terminal(
        process, {QStringLiteral("--download"), QStringLiteral("--jobs=2"), song(), song(OTHER_ID),
                  QStringLiteral("--folder"), home.path(QStringLiteral("out"))});
    shown.replace("\r\n", "\n");  // the terminal's own line ends

    EXPECT_EQ(process.exitCode(), 0) << shown.toStdString();
    // Two lines, one per download, drawn together; the cursor goes back up one to redraw.
    const QRegularExpression both(
        QStringLiteral(R"(\[1/2\] [^\n\x1b]*Downloading \(\d+%\)\n\[2/2\] [^\n\x1b]*Downloading)"));
    EXPECT_TRUE(both.match(QString::fromLatin1(shown)).hasMatch()) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\r\x1b[1A\x1b[J"));
    EXPECT_TRUE(shown.endsWith("Download completed successfully.\nSaved 2 of 2.\n"))
        << shown.toStdString();
}

// Standard output and error on one terminal, narrower than the lines: the paths stand whole on
// lines of their own, every message names its song, and no progress line is left behind.
TEST_F(CommandLine, OnATerminalPathsAndMessagesStandOnLinesOfTheirOwn) {
    std::atomic<int> arrived{0};
    serve_both_songs_together(arrived);
    constexpr int COLUMNS = 40;
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        arrived = jobs == 1 ? 1 : 0;  // one at a time: each answered at once
        const QString out = home.path(QStringLiteral("out%1").arg(jobs));
        QProcess process;
        const QByteArray shown =
            run_on_terminal(process,
                            {QStringLiteral("--download"), QStringLiteral("--jobs=%1").arg(jobs),
                             song(), song(OTHER_ID), QStringLiteral("--folder"), out},
                            COLUMNS, true);
        EXPECT_EQ(process.exitCode(), 0) << shown.toStdString();
        // The terminal's own line ends are "\r\n"; a redraw at the width went down a line.
        QStringList lines = screen_after(shown, COLUMNS);
        QStringList expected = {QStringLiteral("[1/2] ") + song(),
                                QStringLiteral("[2/2] ") + song(OTHER_ID),
                                QDir(out).filePath(QStringLiteral("Night Drive_Neon Echo.mp3")),
                                QDir(out).filePath(QStringLiteral("Morning_Somebody.mp3")),
                                QStringLiteral("[1/2] ") + song() +
                                    QStringLiteral(": Download completed successfully."),
                                QStringLiteral("[2/2] ") + song(OTHER_ID) +
                                    QStringLiteral(": Download completed successfully."),
                                QStringLiteral("Saved 2 of 2.")};
        lines.sort();
        expected.sort();
        EXPECT_EQ(lines, expected) << shown.toStdString();
        // Each line of the board fitted: none was redrawn wider than the terminal.
        static const QRegularExpression breaks(QStringLiteral("[\r\n]|\x1b\\[\\d*[AJ]"));
        int board_lines = 0;
        for (const QString& drawn : QString::fromUtf8(shown).split(breaks)) {
            if (!drawn.contains(QStringLiteral("Downloading (")) &&
                !drawn.contains(QStringLiteral("Parsing")))
                continue;
            ++board_lines;
            EXPECT_LT(drawn.trimmed().size(), COLUMNS) << drawn.toStdString();
        }
        EXPECT_GT(board_lines, 0);
    }
}

// The window and the command line record into the same history file at the same time.
class SharedHistory : public CommandLine {
  protected:
    void SetUp() override {
        CommandLine::SetUp();
        save_download_history(DOWNLOAD_HISTORY_FILE, {older});
        ASSERT_EQ(load_download_history(DOWNLOAD_HISTORY_FILE), DownloadHistory{older});
    }

    void download_with_command_line() {
        const ProgramRun r = run({QStringLiteral("--download"), song(), QStringLiteral("--folder"),
                                  home.path(QStringLiteral("out"))});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    }

    static QStringList titles(const DownloadHistory& history) {
        QStringList found;
        for (const DownloadHistoryEntry& entry : history) found << entry.title;
        return found;
    }

    const DownloadHistoryEntry older{QStringLiteral("Older"), QStringLiteral("Someone"),
                                     QStringLiteral("https://suno.com/song/old"),
                                     QStringLiteral("2025-01-02 03:04:05")};
};

TEST_F(SharedHistory, TheWindowKeepsWhatTheCommandLineAddedWhenItCloses) {
    MainWindow window;
    WindowParts ui(window);
    download_with_command_line();
    window.close();

    EXPECT_EQ(titles(load_download_history(DOWNLOAD_HISTORY_FILE)),
              QStringList({"Night Drive", "Older"}));
    EXPECT_EQ(titles(ui.history_section->download_history()),
              QStringList({"Night Drive", "Older"}));
    ui.history_section->set_open(true);
    EXPECT_EQ(ui.history_table->rowCount(), 2);
}

TEST_F(SharedHistory, TheWindowRecordsTheCommandLineAddsTheWindowWritesAndAllStay) {
    MainWindow window;
    WindowParts ui(window);
    ui.history_section->add_download_history(QStringLiteral("From Window"), QStringLiteral("Me"),
                                             QStringLiteral("https://suno.com/song/w"));
    download_with_command_line();
    ui.history_section->add_download_history(QStringLiteral("Later"), QStringLiteral("Me"),
                                             QStringLiteral("https://suno.com/song/l"));
    EXPECT_EQ(titles(ui.history_section->download_history()),
              QStringList({"Later", "Night Drive", "From Window", "Older"}));
    ui.history_section->set_open(true);
    EXPECT_EQ(ui.history_table->item(1, 0)->text(), QStringLiteral("Night Drive"));
    window.close();

    EXPECT_EQ(titles(load_download_history(DOWNLOAD_HISTORY_FILE)),
              QStringList({"Later", "Night Drive", "From Window", "Older"}));
}

// An open window shows what the command line saves while it is open, without a restart.
TEST_F(SharedHistory, TheOpenWindowTakesInWhatTheCommandLineSavesAndKeepsTheSelectedRow) {
    MainWindow window;
    WindowParts ui(window);
    ui.history_section->set_open(true);
    ui.history_table->selectRow(0);
    ASSERT_EQ(ui.history_table->item(ui.history_table->currentRow(), 0)->text(),
              QStringLiteral("Older"));

    download_with_command_line();
    ASSERT_TRUE(ModalCatcher::wait_until(
        [&] { return ui.history_section->download_history().size() == 2; }));
    EXPECT_EQ(titles(ui.history_section->download_history()),
              QStringList({"Night Drive", "Older"}));
    EXPECT_EQ(ui.history_table->rowCount(), 2);
    EXPECT_EQ(ui.history_table->item(0, 0)->text(), QStringLiteral("Night Drive"));
    EXPECT_EQ(ui.history_table->currentRow(), 1);
    const QList<QTableWidgetItem*> selected = ui.history_table->selectedItems();
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.first()->text(), QStringLiteral("Older"));

    // A file that cannot be used, or none at all, takes nothing away; the next good one counts.
    DownloadHistory saved = load_download_history(DOWNLOAD_HISTORY_FILE);
    for (const QByteArray& unusable : {QByteArray("[{\"title\": "), QByteArray()}) {
        if (unusable.isEmpty()) {
            ASSERT_TRUE(QFile::remove(DOWNLOAD_HISTORY_FILE));
        } else {
            write_file(DOWNLOAD_HISTORY_FILE, unusable);
        }
        QTest::qWait(1500);  // past the once-a-second read
        EXPECT_EQ(titles(ui.history_section->download_history()),
                  QStringList({"Night Drive", "Older"}));
        EXPECT_EQ(ui.history_table->rowCount(), 2);
    }
    saved.prepend({QStringLiteral("Newest"), QStringLiteral("Other"),
                   QStringLiteral("https://suno.com/song/n"),
                   QStringLiteral("2099-01-01 00:00:00")});
    save_download_history(DOWNLOAD_HISTORY_FILE, saved);
    ASSERT_TRUE(ModalCatcher::wait_until(
        [&] { return ui.history_section->download_history().size() == 3; }));
    EXPECT_EQ(titles(ui.history_section->download_history()),
              QStringList({"Newest", "Night Drive", "Older"}));
    EXPECT_EQ(ui.history_table->item(ui.history_table->currentRow(), 0)->text(),
              QStringLiteral("Older"));
}

// Even before the window has noticed the change, an export holds what the command line saved.
TEST_F(SharedHistory, AnExportTakesInWhatTheCommandLineSavedFirst) {
    QFile::remove(DOWNLOAD_HISTORY_FILE);
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    // Silenced, so only the export itself can take the file in.
    for (QFileSystemWatcher* watcher : window.findChildren<QFileSystemWatcher*>()) {
        watcher->blockSignals(true);
    }
    ASSERT_TRUE(ui.history_section->download_history().isEmpty());
    download_with_command_line();
    const QString workbook = home.path(QStringLiteral("report.xlsx"));
    catcher.answer_file_dialogs_with(workbook);
    ui.history_section->export_history_to_excel();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Excel file saved."));
    EXPECT_TRUE(QFile::exists(workbook));
    EXPECT_EQ(titles(ui.history_section->download_history()), QStringList({"Night Drive"}));
}

// Up to N at once: each path is printed as it is saved, the same name twice still gets "(2)",
// and the history gets every track.
TEST_F(CommandLine, JobsRunDownloadsSideBySide) {
    // The audio is answered only once two requests for it are under way at the same time.
    std::atomic<int> arrived{0};
    std::atomic<bool> side_by_side{false};
    const auto together = [&](const Request&) {
        ++arrived;
        for (int waited = 0; arrived < 2 && waited < 20000; waited += 20) server.wait_for_stop(20);
        if (arrived >= 2) side_by_side = true;
        return mp3();
    };
    server.route(std::string("/cdn/") + SONG_ID + ".mp3", together);
    server.route(std::string("/cdn/") + OTHER_ID + ".mp3", together);

    const ProgramRun r =
        run({QStringLiteral("--download"), QStringLiteral("--jobs"), QStringLiteral("2"), song(),
             song(OTHER_ID), song(), QStringLiteral("--folder"), home.path(QStringLiteral("out")),
             QStringLiteral("--again")});

    ASSERT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(side_by_side);
    QStringList paths = r.out_lines();
    paths.sort();
    EXPECT_EQ(paths, QStringList({saved(QStringLiteral("Morning_Somebody.mp3")),
                                  saved(QStringLiteral("Night Drive_Neon Echo (2).mp3")),
                                  saved(QStringLiteral("Night Drive_Neon Echo.mp3"))}));
    for (const QString& path : paths) EXPECT_NEAR(probe_audio(path).duration, 6.0, 0.2);
    EXPECT_EQ(folder_entries(home.path(QStringLiteral("out"))).size(), 3);
    EXPECT_TRUE(r.err.contains("Saved 3 of 3.")) << r.err.toStdString();
    EXPECT_EQ(load_download_history(DOWNLOAD_HISTORY_FILE).size(), 2);  // one entry per track
}

// A re-run of a list saves only what the folder does not have yet at the quality asked for; the
// songs it has still print their paths, so a script's list of paths stays complete.
TEST_F(CommandLine, ARerunSkipsWhatTheFolderHasUnlessAgainOrAnotherQualityAsks) {
    const QString out = home.path(QStringLiteral("out"));
    const QString night = saved(QStringLiteral("Night Drive_Neon Echo.mp3"));
    const QString morning = saved(QStringLiteral("Morning_Somebody.mp3"));
    const auto download = [&](QStringList options) {
        return run(QStringList{QStringLiteral("--download"), song(), song(OTHER_ID),
                               QStringLiteral("--folder"), out} +
                   options);
    };
    const QStringList at_192 = {QStringLiteral("--quality"), QStringLiteral("192")};
    const ProgramRun first = download(at_192);
    ASSERT_EQ(first.exit_code, 0) << first.err.toStdString();
    EXPECT_EQ(first.out_lines(), QStringList({night, morning}));
    const QByteArray history = read_file(DOWNLOAD_HISTORY_FILE);

    // Both skipped: counted as saved, said so on standard error, and the history unchanged.
    const ProgramRun rerun = download(at_192);
    EXPECT_EQ(rerun.exit_code, 0) << rerun.err.toStdString();
    EXPECT_EQ(rerun.out_lines(), QStringList({night, morning}));
    EXPECT_EQ(rerun.err.count("Already saved at 192 kbit/s, so not downloaded again"), 2)
        << rerun.err.toStdString();
    EXPECT_TRUE(rerun.err.contains("Saved 2 of 2."));
    EXPECT_FALSE(rerun.err.contains("Download completed successfully."));
    EXPECT_EQ(folder_entries(out).size(), 2);
    EXPECT_EQ(read_file(DOWNLOAD_HISTORY_FILE), history);

    // --again saves them anyway.
    const ProgramRun again = download(at_192 + QStringList{QStringLiteral("--again")});
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    EXPECT_EQ(again.out_lines(),
              QStringList({saved(QStringLiteral("Night Drive_Neon Echo (2).mp3")),
                           saved(QStringLiteral("Morning_Somebody (2).mp3"))}));
    EXPECT_FALSE(again.err.contains("Already saved"));

    // Another quality is another file. The record keeps the song's last file: Night Drive is now
    // the one at 128 kbit/s, and at 192 it is saved once more; a file removed is saved again.
    QFile::remove(saved(QStringLiteral("Morning_Somebody (2).mp3")));
    const ProgramRun at_128 = run({QStringLiteral("--download"), song(), QStringLiteral("--folder"),
                                   out, QStringLiteral("--quality"), QStringLiteral("128")});
    EXPECT_EQ(at_128.exit_code, 0) << at_128.err.toStdString();
    const QString night_128 = saved(QStringLiteral("Night Drive_Neon Echo (3).mp3"));
    EXPECT_EQ(at_128.out_lines(), QStringList{night_128});
    EXPECT_EQ(probe_audio(night_128).bit_rate, 128000);
    const ProgramRun gone = download(at_192);
    EXPECT_EQ(gone.exit_code, 0) << gone.err.toStdString();
    EXPECT_EQ(gone.out_lines(), QStringList({saved(QStringLiteral("Night Drive_Neon Echo (4).mp3")),
                                             saved(QStringLiteral("Morning_Somebody (2).mp3"))}));

    // Another folder does not have them.
    const ProgramRun elsewhere =
        run({QStringLiteral("--download"), song(), QStringLiteral("--folder"),
             home.path(QStringLiteral("elsewhere"))});
    EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.err.toStdString();
    EXPECT_FALSE(elsewhere.err.contains("Already saved"));
}

// A playlist's songs, served on the loopback server: each song's page names it "Song <n>" by Neon
// Echo, except the one whose page is missing.
class PlaylistRun : public CommandLine {
  protected:
    void SetUp() override {
        CommandLine::SetUp();
        server.route("/playlist/" + PLAYLIST, Response::html(fixture.html));
        // A page that lists no song.
        server.route("/playlist/" + EMPTY,
                     Response::html("<title>Nothing by @nobody | Suno</title>"));
        for (qsizetype i = 0; i < fixture.ids.size(); ++i) {
            const std::string id = fixture.ids.at(i).toStdString();
            if (fixture.ids.at(i) == fixture.missing_id) continue;
            server.route("/song/" + id, Response::html("<title>Song " + std::to_string(i + 1) +
                                                       " by Neon Echo | Suno</title>"));
            server.route("/cdn/" + id + ".mp3", mp3());
        }
    }
    QString in_playlist(const QString& name) const {
        return QDir(saved(fixture.folder_name)).filePath(name);
    }

    const std::string PLAYLIST = "6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d";
    const std::string EMPTY = "7b8c9d0e-1f2a-4b3c-9d4e-5f6a7b8c9d0e";
    const PlaylistPage fixture = playlist_page();
};

// Every playlist page is read before a song starts, so that the songs are numbered over the
// whole run; a page that lists nothing is one failed address; a re-run skips what the
// playlist's folder has, and --again saves it anyway.
TEST_F(PlaylistRun, SavesItsSongsIntoItsFolderNumberedOverTheRun) {
    const QString out = home.path(QStringLiteral("out"));
    const QString empty = page("/playlist/" + EMPTY);
    const auto download = [&](QStringList options) {
        return run(QStringList{QStringLiteral("--download"), song(), page("/playlist/" + PLAYLIST),
                               empty, QStringLiteral("--folder"), out, QStringLiteral("--jobs"),
                               QStringLiteral("2")} +
                   options);
    };
    const ProgramRun first = download({});

    EXPECT_EQ(first.exit_code, 1) << first.err.toStdString();
    const QStringList paths = {saved(QStringLiteral("Night Drive_Neon Echo.mp3")),
                               in_playlist(QStringLiteral("Song 1_Neon Echo.mp3")),
                               in_playlist(QStringLiteral("Song 2_Neon Echo.mp3")),
                               in_playlist(QStringLiteral("Song 4_Neon Echo.mp3"))};
    QStringList printed = first.out_lines();
    printed.sort();
    QStringList expected = paths;
    expected.sort();
    EXPECT_EQ(printed, expected);
    // One song, the playlist's four, and the page that lists none: six in all.
    EXPECT_TRUE(first.err.contains("[1/6] ")) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains("[5/6] "));
    EXPECT_FALSE(first.err.contains("/7] "));
    EXPECT_TRUE(first.err.contains("Saved 4 of 6."));
    const QStringList lines = QString::fromUtf8(first.err).split(QLatin1Char('\n'));
    // The empty playlist is named by its address, with the sentence why.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(QStringLiteral("[6/6] ")) && line.contains(empty);
    })) << first.err.toStdString();
    EXPECT_FALSE(server.requests_for("/song/" + fixture.missing_id.toStdString()).empty());
    for (const QString& id : fixture.suggested)
        EXPECT_TRUE(server.requests_for("/song/" + id.toStdString()).empty());
    const AudioFacts facts = probe_audio(paths.at(2));
    EXPECT_EQ(facts.tags.value(QStringLiteral("album")), fixture.name);
    EXPECT_EQ(facts.tags.value(QStringLiteral("track")), QStringLiteral("2/4"));
    EXPECT_EQ(facts.tags.value(QStringLiteral("album_artist")), fixture.owner);
    EXPECT_TRUE(probe_audio(paths.at(0)).tags.value(QStringLiteral("album")).isEmpty());
    // Each saved song in the history under its own page address.
    const DownloadHistory history = load_download_history(DOWNLOAD_HISTORY_FILE);
    EXPECT_EQ(history.size(), 4);
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [&](const DownloadHistoryEntry& e) {
        return e.url == QString::fromStdString(server.url("/song/")) + fixture.ids.at(1);
    }));

    // The songs the folders have are skipped, their paths printed again.
    const ProgramRun rerun = download({});
    EXPECT_EQ(rerun.exit_code, 1) << rerun.err.toStdString();
    printed = rerun.out_lines();
    printed.sort();
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(rerun.err.count("Already saved at"), 4) << rerun.err.toStdString();
    EXPECT_EQ(folder_entries(saved(fixture.folder_name)).size(), 3);

    const ProgramRun again = download({QStringLiteral("--again")});
    EXPECT_EQ(again.exit_code, 1) << again.err.toStdString();
    EXPECT_TRUE(again.out_lines().contains(in_playlist(QStringLiteral("Song 4_Neon Echo (2).mp3"))))
        << again.out.toStdString();
    EXPECT_FALSE(again.err.contains("Already saved"));
}

// A playlist page that cannot be read fails as one address, with its sentence; nothing of the
// playlist is saved.
TEST_F(PlaylistRun, APageThatCannotBeReadIsOneFailedAddress) {
    const std::string gone = "8c9d0e1f-2a3b-4c4d-8e5f-6a7b8c9d0e1f";
    server.route("/playlist/" + gone, Response(404));
    const QString address = page("/playlist/" + gone);
    const ProgramRun r = run({QStringLiteral("--download"), address, QStringLiteral("--folder"),
                              home.path(QStringLiteral("out"))});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(address.toUtf8())) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("404")) << r.err.toStdString();
    EXPECT_TRUE(folder_entries(home.path(QStringLiteral("out"))).isEmpty());
}

}  // namespace
}  // namespace tk::test
