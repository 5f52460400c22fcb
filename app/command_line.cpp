#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "app/progress_board.h"
#include "download/download_queue.h"
#include "download/download_request.h"
#include "download/download_worker.h"
#include "download/playlist_expansion.h"
#include "download/same_song.h"
#include "platform/platform.h"
#include "resources/app_constants.h"
#include "resources/texts.h"
#include "startup/startup.h"
#include "storage/app_folders.h"
#include "storage/history_keeper.h"
#include "storage/saved_songs.h"
#include "storage/settings_file.h"
#include "storage/text_rules.h"
#include "storage/typed_folder.h"

namespace tk {

namespace {

// How often the event loop looks whether Ctrl+C was pressed; the handler itself may only set a
// flag.
constexpr int INTERRUPT_POLL_MS = 50;
constexpr int MAX_JOBS = 8;

const QString PROGRAM_NAME = QStringLiteral("tunekite");

#ifdef Q_OS_WIN
const QString STDIN_PROMPT = QStringLiteral(
    "Reading the addresses from standard input, one a line; end with Ctrl+Z, then Enter.");
#else
const QString STDIN_PROMPT =
    QStringLiteral("Reading the addresses from standard input, one a line; end with Ctrl+D.");
#endif

struct Request {
    QStringList source_urls;
    QString save_dir;
    QString selected_quality;  // "128", "192" or "320"
    int jobs = 1;              // downloads at once
    bool again = false;        // save songs the folder already has, too
};

// The parsed request, or the exit status when the program ends here (help, version, usage).
struct Parsed {
    std::optional<Request> request;
    int status = EXIT_ALL_SAVED;
};

int usage_error(const QString& message) {
    print_error(QStringLiteral("tunekite: ") + message);
    print_error(QStringLiteral("Try 'tunekite --help' for more information."));
    return EXIT_USAGE;
}

// Why standard output took nothing, from errno right after the failed write.
QString output_failure() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Help or the version on standard output; a failure status when it could not be written.
int print_out(const QByteArray& bytes) {
    if (write_out(stdout, bytes)) return EXIT_ALL_SAVED;
    print_error(QStringLiteral("tunekite: could not write to standard output: ") +
                output_failure());
    return EXIT_SOME_FAILED;
}

// True when every argument's bytes are UTF-8 text, which is how Qt reads them on POSIX; the
// bytes of any other argument are lost in the reading, each invalid sequence read as U+FFFD.
// Windows hands the program its arguments as UTF-16, and nothing is lost.
bool arguments_are_text([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifndef Q_OS_WIN
    for (int i = 0; i < argc; ++i) {
        if (!decode_utf8_strict(QByteArray(argv[i]))) return false;
    }
#endif
    return true;
}

// Qt names the program as it was started, often by its full path; the usage line gives the
// name a user types.
QString help_text(const QCommandLineParser& parser) {
    QString help = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const QString started_as = usage + QCoreApplication::arguments().value(0);
    if (help.startsWith(started_as)) help.replace(0, started_as.size(), usage + PROGRAM_NAME);
    return help;
}

Parsed parse_arguments(const QStringList& arguments, bool arguments_text,
                       const QString& launch_dir) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("With --download, saves tracks of Suno as tagged MP3 files, one address "
                       "after another, without opening the window. Without it, opens the window "
                       "with the addresses in its address field, one a line, and starts "
                       "nothing.\nPrints the full path of each saved file on standard output, one "
                       "a line, and the progress on standard error. A song the folder already has "
                       "is skipped, and its path printed.\n"
                       "Exit status: 0 when every address was saved, 1 when any failed or a "
                       "path could not be written, 2 for a usage error, 130 after Ctrl+C."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption download(
        QStringLiteral("download"),
        QStringLiteral("Download the addresses given, without a window."));
    const QCommandLineOption quality(
        QStringLiteral("quality"),
        QStringLiteral("Bitrate of the MP3 in kbit/s: %1 (default: the window's setting).")
            .arg(bitrates_in_words()),
        QStringLiteral("kbps"));
    const QCommandLineOption folder(
        QStringLiteral("folder"),
        QStringLiteral("Save into this folder, created if needed (default: the window's "
                       "setting)."),
        QStringLiteral("DIR"));
    const QCommandLineOption jobs(
        QStringLiteral("jobs"),
        QStringLiteral("Run up to N downloads at once, 1 to 8 (default: 1)."), QStringLiteral("N"));
    const QCommandLineOption again(
        QStringLiteral("again"),
        QStringLiteral("Save songs again that the folder already has at this quality (by "
                       "default they are skipped and their paths printed)."));
    parser.addOptions({download, quality, folder, jobs, again});
    parser.addPositionalArgument(
        QStringLiteral("addresses"),
        QStringLiteral("Track or playlist page addresses (a playlist's songs are saved into a "
                       "folder named after it, inside the save folder). Without --download they go "
                       "into the window's "
                       "address field, and paths of local files are ignored. With it, a "
                       "single - reads them from standard input, one a line or several apart by "
                       "spaces; blank lines and lines starting with # are skipped."),
        QStringLiteral("ADDRESS..."));

    if (!parser.parse(arguments)) return {std::nullopt, usage_error(parser.errorText())};
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        return {std::nullopt, print_out(help_text(parser).toLocal8Bit())};
    }
    if (parser.isSet(version)) {
        return {std::nullopt, print_out(QStringLiteral("tunekite %1\n")
                                            .arg(QCoreApplication::applicationVersion())
                                            .toLocal8Bit())};
    }
    if (!parser.isSet(download)) {
        return {std::nullopt,
                usage_error(QStringLiteral("nothing to do: give --download and the addresses."))};
    }

    Request request;
    request.again = parser.isSet(again);
    // One argument may hold several addresses ("$(cat list)" in quotes): each is taken apart at
    // white space. A blank one stays, to be refused in its turn as the window refuses it.
    for (const QString& argument : parser.positionalArguments()) {
        const QStringList addresses = split_addresses(argument);
        request.source_urls << (addresses.isEmpty() ? QStringList{QString()} : addresses);
    }
    if (request.source_urls.isEmpty()) {
        return {std::nullopt,
                usage_error(QStringLiteral("--download needs one or more addresses, or - to "
                                           "read them from standard input."))};
    }
    if (request.source_urls.contains(QStringLiteral("-"))) {
        if (request.source_urls.size() > 1) {
            return {std::nullopt,
                    usage_error(QStringLiteral("- reads the addresses from standard input and "
                                               "must be the only address."))};
        }
        // Someone at a terminal is told what the program waits for; a pipe or a file is just read.
        if (stdin_is_terminal()) print_error(STDIN_PROMPT);
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            return {std::nullopt, usage_error(QStringLiteral("cannot read standard input."))};
        }
        request.source_urls = read_address_list(input.readAll());
    }

    // The window's settings give what the command line does not; the command line never
    // writes them.
    const LoadedConfig config = load_config(CONFIG_FILE, default_save_dir());
    if (parser.isSet(quality)) {
        request.selected_quality = parser.value(quality).trimmed();
        if (!bitrate_of(request.selected_quality)) {
            return {std::nullopt,
                    usage_error(QStringLiteral("--quality must be %1, not '%2'.")
                                    .arg(bitrates_in_words(), parser.value(quality)))};
        }
    } else {
        request.selected_quality = quality_value(config.quality);
    }
    if (parser.isSet(jobs)) {
        bool number = false;
        request.jobs = parser.value(jobs).trimmed().toInt(&number);
        if (!number || request.jobs < 1 || request.jobs > MAX_JOBS) {
            return {std::nullopt,
                    usage_error(QStringLiteral("--jobs must be a number from 1 to %1, not '%2'.")
                                    .arg(MAX_JOBS)
                                    .arg(parser.value(jobs)))};
        }
    }
    // A folder whose name is not text would be read as another name, with U+FFFD in it, and the
    // songs saved there; Qt cannot name the real one, so it is refused.
    if (parser.isSet(folder) && !arguments_text &&
        parser.value(folder).contains(QChar::ReplacementCharacter)) {
        return {std::nullopt,
                usage_error(QStringLiteral("the folder given with --folder is not valid UTF-8 "
                                           "text, so its name cannot be used; give a folder "
                                           "whose name is."))};
    }
    // A relative folder means one below where the command was given, not below the program's
    // folder, which start-up made the working folder.
    request.save_dir =
        parser.isSet(folder) ? parser.value(folder).trimmed() : config.folder.trimmed();
    if (!request.save_dir.isEmpty()) {
        const QDir base = parser.isSet(folder) ? QDir(launch_dir) : QDir::current();
        request.save_dir =
            QDir::toNativeSeparators(QDir::cleanPath(base.absoluteFilePath(request.save_dir)));
    }
    return {request, EXIT_ALL_SAVED};
}

// One run of the command line: the addresses through the download queue, up to `jobs` at once,
// each with the window's engine. Everything here runs on the main thread, where the queue
// reports.
class CommandLineRun {
  public:
    explicit CommandLineRun(Request request)
        : request_(std::move(request)),
          // Several rows are redrawn with cursor codes; a console that cannot take them gets
          // plain lines.
          board_(stderr_is_terminal() && (request_.jobs <= 1 || stderr_takes_cursor_codes()),
                 request_.jobs, &stderr_terminal_columns),
          queue_(request_.jobs),
          history_(DOWNLOAD_HISTORY_FILE) {
        // The board's rows are the songs' places in the list.
        QObject::connect(&queue_, &DownloadQueue::song_started,
                         [this](int index, int count, const QueueItem& item) {
                             board_.begin(index, index + 1, count, item.source_url);
                             if (!item.refused) board_.status(index, text(TEXT.preparing));
                         });
        QObject::connect(
            &queue_, &DownloadQueue::status_changed,
            [this](int index, const QString& message) { board_.status(index, message); });
        QObject::connect(&queue_, &DownloadQueue::progress_changed,
                         [this](int index, int value, const QString& message) {
                             board_.progress(index, value, message);
                         });
        QObject::connect(&queue_, &DownloadQueue::song_finished,
                         [this](const SongResult& result) { on_song_finished(result); });
        QObject::connect(&queue_, &DownloadQueue::finished,
                         [this](const QueueSummary& summary) { on_finished(summary); });
        QObject::connect(&interrupt_poll_, &QTimer::timeout, [this] { poll_interrupt(); });
        // Read from the record as it is when the song's turn comes: another copy of the
        // program, or an earlier song of this run, may have saved it.
        if (!request_.again) {
            queue_.set_saved_check([](const QueueItem& item) {
                return saved_copy(load_saved_songs(SAVED_SONGS_FILE), item.source_url,
                                  item.save_dir, item.selected_quality);
            });
        }
    }

    int exec() {
        if (request_.source_urls.isEmpty()) {
            print_error(QStringLiteral("No addresses to download."));
            return EXIT_ALL_SAVED;
        }
        // The folder is the same for every address: one message, not one per address.
        if (const auto problem = prepare_save_folder(request_.save_dir)) {
            print_error(problem->text);
            return EXIT_SOME_FAILED;
        }
        // Only now: Ctrl+C while a list is still being typed in ends the program at once.
        catch_interrupt();
        interrupt_poll_.start(INTERRUPT_POLL_MS);
        // Every playlist page first, so that the songs can be numbered over the whole run. From
        // the loop: a list of refused addresses ends inside start(), and an exit asked for
        // before the loop runs is lost.
        if (has_playlist_address(request_.source_urls)) {
            QObject::connect(&reading_, &PlaylistReading::finished,
                             [this](const QList<ReadAddress>& read, bool cancelled) {
                                 if (cancelled) return finish(interrupt_exit_status());
                                 start_songs(read);
                             });
            print_error(request_.source_urls.size() > 1
                            ? QStringLiteral("Reading the playlists...")
                            : QStringLiteral("Reading the playlist..."));
            QTimer::singleShot(0, &queue_, [this] { reading_.start(request_.source_urls); });
        } else {
            QList<ReadAddress> read;
            for (const QString& address : request_.source_urls)
                read << ReadAddress{address, {}, {}};
            QTimer::singleShot(0, &queue_, [this, read] { start_songs(read); });
        }
        return QCoreApplication::exec();
    }

  private:
    // A refused address, or a playlist whose page could not be read, fails in its turn, and the
    // others are still saved. The check is for what the user gave: the addresses of a
    // playlist's songs are the program's own.
    void start_songs(QList<ReadAddress> read) {
        for (ReadAddress& entry : read) {
            if (const auto problem = check_download_address(entry.address))
                entry.failure = problem->text;
        }
        QList<QueueItem> items = queue_items(read, request_.save_dir, request_.selected_quality);
        make_song_folders(items);
        queue_.start(items);
    }

    void on_song_finished(const SongResult& result) {
        if (result.end == SongEnd::Saved) {
            print_path(result);
            const QDateTime now = QDateTime::currentDateTime();
            history_.add(result.metadata.value(OUTCOME_TITLE),
                         result.metadata.value(OUTCOME_ARTIST), result.metadata.value(OUTCOME_URL),
                         now);
            record_download(SAVED_SONGS_FILE, result.metadata, now);
            board_.end(result.index, text(TEXT.done));
        } else if (result.end == SongEnd::Skipped) {
            // A song the folder has counts as saved: its path goes out as a new one would, so
            // that a script's list of paths stays complete, and the history is left as it is.
            print_path(result);
            board_.end(result.index, QStringLiteral("Already saved at %1 kbit/s, so not "
                                                    "downloaded again (--again saves it anyway).")
                                         .arg(request_.selected_quality));
        } else if (result.end == SongEnd::Cancelled) {
            board_.end(result.index, text(TEXT.cancelled));
        } else {
            board_.end(result.index, result.message);
        }
    }

    // The path on standard output. A caller that reads the paths must learn that one is lost:
    // it is given on standard error instead, and the run fails.
    void print_path(const SongResult& result) {
        const QString path = QDir::toNativeSeparators(
            QFileInfo(result.metadata.value(OUTCOME_PATH)).absoluteFilePath());
        const QString shown = escape_control_characters(path);
        if (!board_.print_out(QFile::encodeName(shown) + '\n')) {
            const QString reason = output_failure();
            ++lost_paths_;
            board_.row_message(result.index, QStringLiteral("Saved, but the path could not be "
                                                            "written to standard output (%1): %2")
                                                 .arg(reason, shown));
        }
    }

    void on_finished(const QueueSummary& summary) {
        if (summary.cancelled) return finish(interrupt_exit_status());
        if (summary.count > 1) {
            print_error(QStringLiteral("Saved %1 of %2.").arg(summary.saved).arg(summary.count));
        }
        finish(summary.saved == summary.count && lost_paths_ == 0 ? EXIT_ALL_SAVED
                                                                  : EXIT_SOME_FAILED);
    }

    void poll_interrupt() {
        if (!interrupt_requested()) return;
        // The workers remove their temporary files and stop FFmpeg, then report as usual.
        interrupt_poll_.stop();
        reading_.cancel();
        queue_.cancel();
    }

    void finish(int status) {
        interrupt_poll_.stop();
        QCoreApplication::exit(status);
    }

    Request request_;
    ProgressBoard board_;
    DownloadQueue queue_;
    PlaylistReading reading_;
    QTimer interrupt_poll_;
    HistoryKeeper history_;
    int lost_paths_ = 0;  // saved, but not printed on standard output
};

}  // namespace

bool wants_command_line(int argc, char** argv) {
    static constexpr std::string_view LONG_OPTIONS[] = {"--download", "--quality", "--folder",
                                                        "--jobs",     "--again",   "--help",
                                                        "--help-all", "--version"};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (const QtOption qt = qt_option(argument); qt != QtOption::None) {
            if (qt == QtOption::WithValue) ++i;
            continue;
        }
        if (argument == "-h" || argument == "-?" || argument == "-v") return true;
        for (const std::string_view option : LONG_OPTIONS) {
            if (argument == option ||
                (argument.starts_with(option) && argument.substr(option.size()).starts_with('='))) {
                return true;
            }
        }
        // An option neither the program nor Qt knows, a typo say, is a usage error for the
        // command line to explain, not a reason to open the window.
        if (argument.size() > 1 && argument.starts_with('-') && argument != "--") return true;
    }
    return false;
}

QtOption qt_option(std::string_view argument) {
    // Qt's own options, as QGuiApplication, QApplication and the X11 platform read them: with
    // one dash or two, a value in the next argument or after "=".
    static constexpr std::string_view WITH_VALUE[] = {"platform",
                                                      "platformpluginpath",
                                                      "platformtheme",
                                                      "plugin",
                                                      "qwindowgeometry",
                                                      "geometry",
                                                      "qwindowtitle",
                                                      "title",
                                                      "qwindowicon",
                                                      "icon",
                                                      "session",
                                                      "style",
                                                      "stylesheet",
                                                      "display",
                                                      "name",
                                                      "visual",
                                                      "ncols"};
    static constexpr std::string_view ALONE[] = {"reverse", "widgetcount", "testability", "sync",
                                                 "nograb", "dograb", "cmap",
                                                 // only ever written with "=value"
                                                 "qmljsdebugger"};
    // macOS adds its own when it starts a program from the Finder or a debugger.
    if (argument.starts_with("-psn_") || argument.starts_with("-NS") ||
        argument.starts_with("-Apple")) {
        return QtOption::Alone;
    }
    if (argument.size() < 2 || !argument.starts_with('-') || argument == "--") {
        return QtOption::None;
    }
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const auto in = [name](const auto& list) {
        return std::find(std::begin(list), std::end(list), name) != std::end(list);
    };
    if (in(WITH_VALUE)) {
        return equals == std::string_view::npos ? QtOption::WithValue : QtOption::Alone;
    }
    return in(ALONE) ? QtOption::Alone : QtOption::None;
}

QStringList without_qt_options(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // After "--" everything is an address, even what looks like an option.
        if (arguments.at(i) == QLatin1String("--")) {
            kept += arguments.mid(i);
            break;
        }
        const QtOption qt = i == 0 ? QtOption::None : qt_option(arguments.at(i).toStdString());
        if (qt == QtOption::WithValue) ++i;
        if (qt == QtOption::None) kept << arguments.at(i);
    }
    return kept;
}

QStringList addresses_for_window(const QStringList& arguments, const QString& launch_dir) {
    QStringList addresses;
    const QStringList kept = without_qt_options(arguments);
    for (qsizetype i = 1; i < kept.size(); ++i) {
        const QString argument = kept.at(i).trimmed();
        if (argument.isEmpty() || argument == QLatin1String("--")) continue;
        // A file manager may hand over files (as paths or file: addresses); they are no pages.
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ||
            is_full_path(argument) || QFileInfo::exists(QDir(launch_dir).filePath(argument))) {
            continue;
        }
        addresses << argument;
    }
    return addresses;
}

QStringList read_address_list(const QByteArray& bytes) {
    QString all = QString::fromUtf8(bytes);
    if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
    QStringList addresses;
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        addresses << split_addresses(trimmed);
    }
    return addresses;
}

int run_command_line(int argc, char** argv, const QString& launch_dir) {
    make_output_failures_reportable();
    // Before Qt, which may take its own options out of `argv`.
    const bool arguments_text = arguments_are_text(argc, argv);
    const auto app = in_stage("creating the Qt core application",
                              [&] { return std::make_unique<QCoreApplication>(argc, argv); });
    QCoreApplication::setApplicationName(text(APP_TITLE));
    QCoreApplication::setApplicationVersion(text(VERSION_NUMBER));
    startup_complete();

    // QCoreApplication has no use for the window's Qt options, but leaves them in place.
    const Parsed parsed = parse_arguments(without_qt_options(QCoreApplication::arguments()),
                                          arguments_text, launch_dir);
    if (!parsed.request) return parsed.status;
    CommandLineRun run(*parsed.request);
    return run.exec();
}

}  // namespace tk
