#include "app/command_line_arguments.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string_view>

#include "app/progress_board.h"
#include "app/qt_options.h"
#include "download/download_request.h"
#include "platform/platform.h"
#include "resources/app_constants.h"
#include "storage/app_folders.h"
#include "storage/settings_file.h"
#include "storage/text_rules.h"
#include "storage/typed_folder.h"

namespace tk {

namespace {

constexpr int MAX_JOBS = 8;

const QString PROGRAM_NAME = QStringLiteral("tunekite");

#ifdef Q_OS_WIN
const QString STDIN_PROMPT = QStringLiteral(
    "Reading the addresses from standard input, one a line; end with Ctrl+Z, then Enter.");
#else
const QString STDIN_PROMPT =
    QStringLiteral("Reading the addresses from standard input, one a line; end with Ctrl+D.");
#endif

int usage_error(const QString& message) {
    print_error(QStringLiteral("tunekite: ") + message);
    print_error(QStringLiteral("Try 'tunekite --help' for more information."));
    return EXIT_USAGE;
}

// Help or the version on standard output; a failure status when it could not be written.
int print_out(const QByteArray& bytes) {
    if (write_out(stdout, bytes)) return EXIT_ALL_SAVED;
    print_error(QStringLiteral("tunekite: could not write to standard output: ") +
                last_write_failure());
    return EXIT_SOME_FAILED;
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

}  // namespace

bool arguments_are_text([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifndef Q_OS_WIN
    for (int i = 0; i < argc; ++i) {
        if (!decode_utf8_strict(QByteArray(argv[i]))) return false;
    }
#endif
    return true;
}

ParsedArguments parse_command_line(const QStringList& arguments, bool arguments_text,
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

    CommandLineRequest request;
    request.again = parser.isSet(again);
    // One argument may hold several addresses ("$(cat list)" in quotes): each is taken apart at
    // white space. A blank one stays, to be refused in its turn as the window refuses it.
    for (const QString& argument : parser.positionalArguments()) {
        const QStringList addresses = split_addresses(argument);
        request.addresses << (addresses.isEmpty() ? QStringList{QString()} : addresses);
    }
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
        // Someone at a terminal is told what the program waits for; a pipe or a file is just read.
        if (stdin_is_terminal()) print_error(STDIN_PROMPT);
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
        request.bitrate = parser.value(quality).trimmed();
        if (!kbps_of(request.bitrate)) {
            return {std::nullopt,
                    usage_error(QStringLiteral("--quality must be %1, not '%2'.")
                                    .arg(bitrates_in_words(), parser.value(quality)))};
        }
    } else {
        request.bitrate = bitrate_for(config.quality_label);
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

}  // namespace tk
