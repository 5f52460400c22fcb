#include "app/command_line.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <memory>

#include "app/progress_board.h"
#include "app/qt_options.h"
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
#include "storage/text_rules.h"

namespace tk {

namespace {

// How often the event loop looks whether Ctrl+C was pressed; the handler itself may only set a
// flag.
constexpr int INTERRUPT_POLL_MS = 50;

// One run of the command line: the addresses through the download queue, up to `jobs` at once,
// each with the window's engine. Everything here runs on the main thread, where the queue
// reports.
class CommandLineRun {
  public:
    explicit CommandLineRun(CommandLineRequest request)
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
                             board_.begin(index, index + 1, count, item.address);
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
                return saved_copy(load_saved_songs(SAVED_SONGS_FILE), item.address, item.save_dir,
                                  item.bitrate);
            });
        }
    }

    int exec() {
        if (request_.addresses.isEmpty()) {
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
        if (has_playlist_address(request_.addresses)) {
            QObject::connect(&reading_, &PlaylistReading::finished,
                             [this](const QList<ReadAddress>& read, bool cancelled) {
                                 if (cancelled) return finish(interrupt_exit_status());
                                 start_songs(read);
                             });
            print_error(request_.addresses.size() > 1 ? QStringLiteral("Reading the playlists...")
                                                      : QStringLiteral("Reading the playlist..."));
            QTimer::singleShot(0, &queue_, [this] { reading_.start(request_.addresses); });
        } else {
            QList<ReadAddress> read;
            for (const QString& address : request_.addresses) read << ReadAddress{address, {}, {}};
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
        QList<QueueItem> items = queue_items(read, request_.save_dir, request_.bitrate);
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
                                         .arg(request_.bitrate));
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
            const QString reason = last_write_failure();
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

    CommandLineRequest request_;
    ProgressBoard board_;
    DownloadQueue queue_;
    PlaylistReading reading_;
    QTimer interrupt_poll_;
    HistoryKeeper history_;
    int lost_paths_ = 0;  // saved, but not printed on standard output
};

}  // namespace

int run_command_line(int argc, char** argv, const QString& launch_dir) {
    make_output_failures_reportable();
    const bool arguments_text = arguments_are_text(argc, argv);
    const auto app = in_stage("creating the Qt core application",
                              [&] { return std::make_unique<QCoreApplication>(argc, argv); });
    QCoreApplication::setApplicationName(text(APP_TITLE));
    QCoreApplication::setApplicationVersion(text(VERSION_NUMBER));
    startup_complete();

    // QCoreApplication has no use for the window's Qt options, but leaves them in place.
    const ParsedArguments parsed = parse_command_line(
        without_qt_options(QCoreApplication::arguments()), arguments_text, launch_dir);
    if (!parsed.request) return parsed.status;
    CommandLineRun run(*parsed.request);
    return run.exec();
}

}  // namespace tk
