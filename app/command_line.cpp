#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "download/download_controller.h"
#include "download/download_request.h"
#include "platform/platform.h"
#include "resources/app_constants.h"
#include "resources/texts.h"
#include "startup/startup.h"
#include "storage/app_folders.h"
#include "storage/history_keeper.h"
#include "storage/settings_file.h"
#include "storage/text_rules.h"

namespace tk {

namespace {

// How often the event loop looks whether Ctrl+C was pressed; the handler itself may only set a
// flag.
constexpr int INTERRUPT_POLL_MS = 50;
constexpr int BAR_WIDTH = 24;
const QStringList QUALITIES = {QStringLiteral("128"), QStringLiteral("192"), QStringLiteral("320")};

void write_out(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Paths, addresses and messages can carry what a page or a folder name put there; escaped, a
// control character cannot retitle or clear the user's terminal. The line feeds of a message
// of several lines stay.
QString printable(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = escape_control_characters(line);
    return lines.join(QLatin1Char('\n'));
}

void print_error(const QString& text) {
    write_out(stderr, printable(text).toLocal8Bit() + '\n');
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct Request {
    QStringList addresses;
    QString folder;
    QString quality;  // "128", "192" or "320"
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

Parsed parse_arguments(const QStringList& arguments, const QString& launch_dir) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Saves tracks of Suno as tagged MP3 files, one address after another, "
                       "without opening the window.\nPrints the full path of each saved file on "
                       "standard output, one a line, and the progress on standard error.\n"
                       "Exit status: 0 when every address was saved, 1 when any failed, 2 for a "
                       "usage error, 130 after Ctrl+C."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption download(
        QStringLiteral("download"),
        QStringLiteral("Download the addresses given, without a window."));
    const QCommandLineOption quality(
        QStringLiteral("quality"),
        QStringLiteral("Bitrate of the MP3 in kbit/s: 128, 192 or 320 (default: the window's "
                       "setting)."),
        QStringLiteral("kbps"));
    const QCommandLineOption folder(
        QStringLiteral("folder"),
        QStringLiteral("Save into this folder, created if needed (default: the window's "
                       "setting)."),
        QStringLiteral("DIR"));
    parser.addOptions({download, quality, folder});
    parser.addPositionalArgument(
        QStringLiteral("addresses"),
        QStringLiteral("Track page addresses. A single - reads them from standard input, one a "
                       "line; blank lines and lines starting with # are skipped."),
        QStringLiteral("ADDRESS..."));

    if (!parser.parse(arguments)) return {std::nullopt, usage_error(parser.errorText())};
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        write_out(stdout, parser.helpText().toLocal8Bit());
        return {};
    }
    if (parser.isSet(version)) {
        write_out(stdout, QStringLiteral("tunekite %1\n")
                              .arg(QCoreApplication::applicationVersion())
                              .toLocal8Bit());
        return {};
    }
    if (!parser.isSet(download)) {
        return {std::nullopt,
                usage_error(QStringLiteral("nothing to do: give --download and the addresses."))};
    }

    Request request;
    request.addresses = parser.positionalArguments();
    if (request.addresses.isEmpty()) {
        return {std::nullopt,
                usage_error(QStringLiteral("--download needs one or more addresses, or - to "
                                           "read them from standard input."))};
    }
    if (request.addresses.contains(QStringLiteral("-"))) {
        if (request.addresses.size() > 1) {
            return {std::nullopt,
                    usage_error(QStringLiteral("- reads the addresses from standard input and "
                                               "must be the only address."))};
        }
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            return {std::nullopt, usage_error(QStringLiteral("cannot read standard input."))};
        }
        request.addresses = read_address_list(input.readAll());
    }

    // The window's settings give what the command line does not; the command line never
    // writes them.
    const LoadedConfig config = load_config(CONFIG_FILE, default_save_dir());
    if (parser.isSet(quality)) {
        request.quality = parser.value(quality).trimmed();
        if (!QUALITIES.contains(request.quality)) {
            return {std::nullopt,
                    usage_error(QStringLiteral("--quality must be 128, 192 or 320, not '%1'.")
                                    .arg(parser.value(quality)))};
        }
    } else {
        request.quality = quality_value(config.quality);
    }
    // A relative folder means one below where the command was given, not below the program's
    // folder, which start-up made the working folder.
    request.folder =
        parser.isSet(folder) ? parser.value(folder).trimmed() : config.folder.trimmed();
    if (!request.folder.isEmpty()) {
        const QDir base = parser.isSet(folder) ? QDir(launch_dir) : QDir::current();
        request.folder =
            QDir::toNativeSeparators(QDir::cleanPath(base.absoluteFilePath(request.folder)));
    }
    return {request, EXIT_ALL_SAVED};
}

// The progress of one download on standard error: on a terminal one line redrawn in place, a
// bar and the worker's status; otherwise plain lines, the percentage in steps of ten, for logs.
class ProgressReport {
  public:
    explicit ProgressReport(bool terminal) : terminal_(terminal) {}

    void begin(int number, int count, const QString& address) {
        prefix_ = QStringLiteral("[%1/%2] ").arg(number).arg(count);
        last_step_ = -1;
        print_error(prefix_ + address);
    }

    void status(const QString& message) { show(message, std::nullopt); }

    void progress(int percent, const QString& message) { show(message, percent); }

    // Clears the bar, so that what comes next starts on a clean line.
    void end() {
        if (!terminal_ || shown_width_ == 0) return;
        write_out(stderr, '\r' + QByteArray(shown_width_, ' ') + '\r');
        shown_width_ = 0;
    }

  private:
    void show(const QString& message, std::optional<int> percent) {
        if (terminal_) {
            QString line = prefix_;
            if (percent) {
                const int filled = *percent * BAR_WIDTH / 100;
                line += QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                        QString(BAR_WIDTH - filled, QLatin1Char('.')) + QStringLiteral("] ");
            }
            line += message;
            const QByteArray bytes = escape_control_characters(line).toLocal8Bit();
            const qsizetype padding = std::max<qsizetype>(0, shown_width_ - bytes.size());
            write_out(stderr, '\r' + bytes + QByteArray(padding, ' '));
            shown_width_ = std::max<qsizetype>(bytes.size(), shown_width_);
            return;
        }
        if (percent && message.startsWith(text(TEXT.downloading))) {
            const int step = *percent / 10;
            if (step == last_step_) return;
            last_step_ = step;
        }
        print_error(prefix_ + message);
    }

    const bool terminal_;
    QString prefix_;
    qsizetype shown_width_ = 0;
    int last_step_ = -1;
};

// One run of the command line: the addresses in turn, each with the window's engine.
class CommandLineRun {
  public:
    explicit CommandLineRun(Request request)
        : request_(std::move(request)),
          report_(stderr_is_terminal()),
          history_(DOWNLOAD_HISTORY_FILE) {
        QObject::connect(&controller_, &DownloadController::status_changed,
                         [this](const QString& message) { report_.status(message); });
        QObject::connect(
            &controller_, &DownloadController::progress_changed,
            [this](int value, const QString& message) { report_.progress(value, message); });
        QObject::connect(
            &controller_, &DownloadController::finished_download,
            [this](bool success, const QString& message, const QMap<QString, QString>& metadata) {
                on_finished(success, message, metadata);
            });
        QObject::connect(&interrupt_poll_, &QTimer::timeout, [this] { poll_interrupt(); });
    }

    int exec() {
        if (request_.addresses.isEmpty()) {
            print_error(QStringLiteral("No addresses to download."));
            return EXIT_ALL_SAVED;
        }
        // The folder is the same for every address: one message, not one per address.
        if (const auto problem = prepare_save_folder(request_.folder)) {
            print_error(problem->text);
            return EXIT_SOME_FAILED;
        }
        // Only now: Ctrl+C while a list is still being typed in ends the program at once.
        catch_interrupt();
        interrupt_poll_.start(INTERRUPT_POLL_MS);
        QTimer::singleShot(0, [this] { next(); });
        return QCoreApplication::exec();
    }

  private:
    void next() {
        if (interrupted_) return finish(interrupt_exit_status());
        if (++index_ >= request_.addresses.size()) {
            if (request_.addresses.size() > 1) {
                print_error(QStringLiteral("Saved %1 of %2.").arg(saved_).arg(index_));
            }
            return finish(saved_ == index_ ? EXIT_ALL_SAVED : EXIT_SOME_FAILED);
        }
        const QString address = request_.addresses.at(index_).trimmed();
        report_.begin(int(index_) + 1, int(request_.addresses.size()), address);
        if (const auto problem = check_download_address(address)) {
            print_error(problem->text);
            QTimer::singleShot(0, [this] { next(); });
            return;
        }
        report_.status(text(TEXT.preparing));
        controller_.start(address, request_.folder, request_.quality);
    }

    void on_finished(bool success, const QString& message, const QMap<QString, QString>& metadata) {
        report_.end();
        if (success) {
            ++saved_;
            const QString path = QDir::toNativeSeparators(
                QFileInfo(metadata.value(OUTCOME_PATH)).absoluteFilePath());
            write_out(stdout, QFile::encodeName(escape_control_characters(path)) + '\n');
            history_.add(metadata.value(OUTCOME_TITLE), metadata.value(OUTCOME_ARTIST),
                         metadata.value(OUTCOME_URL), QDateTime::currentDateTime());
            print_error(text(TEXT.done));
        } else if (interrupted_) {
            print_error(QStringLiteral("Download cancelled."));
        } else {
            print_error(message);
        }
        QTimer::singleShot(0, [this] { next(); });
    }

    void poll_interrupt() {
        if (interrupted_ || !interrupt_requested()) return;
        interrupted_ = true;
        // The worker removes its temporary files and stops FFmpeg, then reports as usual.
        if (controller_.is_running()) {
            controller_.cancel();
        } else {
            finish(interrupt_exit_status());
        }
    }

    void finish(int status) {
        interrupt_poll_.stop();
        QCoreApplication::exit(status);
    }

    Request request_;
    ProgressReport report_;
    DownloadController controller_;
    QTimer interrupt_poll_;
    HistoryKeeper history_;
    qsizetype index_ = -1;
    int saved_ = 0;
    bool interrupted_ = false;
};

}  // namespace

bool wants_command_line(int argc, char** argv) {
    static constexpr std::string_view LONG_OPTIONS[] = {"--download", "--quality",  "--folder",
                                                        "--help",     "--help-all", "--version"};
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "-?" || argument == "-v") return true;
        for (const std::string_view option : LONG_OPTIONS) {
            if (argument == option ||
                (argument.starts_with(option) && argument.substr(option.size()).starts_with('='))) {
                return true;
            }
        }
    }
    return false;
}

QStringList read_address_list(const QByteArray& bytes) {
    QString all = QString::fromUtf8(bytes);
    if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
    QStringList addresses;
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        const QString address = line.trimmed();
        if (address.isEmpty() || address.startsWith(QLatin1Char('#'))) continue;
        addresses << address;
    }
    return addresses;
}

int run_command_line(int argc, char** argv, const QString& launch_dir) {
    const auto app = in_stage("creating the Qt core application",
                              [&] { return std::make_unique<QCoreApplication>(argc, argv); });
    QCoreApplication::setApplicationName(text(APP_TITLE));
    QCoreApplication::setApplicationVersion(text(VERSION_NUMBER));
    startup_complete();

    const Parsed parsed = parse_arguments(QCoreApplication::arguments(), launch_dir);
    if (!parsed.request) return parsed.status;
    CommandLineRun run(*parsed.request);
    return run.exec();
}

}  // namespace tk
