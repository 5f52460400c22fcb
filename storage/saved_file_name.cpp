#include "storage/saved_file_name.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "platform/platform.h"
#include "storage/text_rules.h"

namespace tk {
namespace {

qsizetype units_of(QStringView text, NameUnit unit) {
    if (unit == NameUnit::Utf16Units) return text.size();
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes in UTF-8, two for each half.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}

// The longest start of `text` within `max` units that ends where `finder` says a piece may end.
qsizetype fitting_end(const QString& text, qsizetype max, NameUnit unit,
                      QTextBoundaryFinder::BoundaryType type) {
    QTextBoundaryFinder finder(type, text);
    qsizetype end = 0;
    qsizetype used = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        used += units_of(QStringView(text).mid(end, next - end), unit);
        if (used > max) break;
        end = next;
    }
    // Qt's finder can place a boundary inside a surrogate pair of an unassigned code point
    // (found by fuzzing: U+10200); a pair is never cut.
    if (end > 0 && end < text.size() && text.at(end - 1).isHighSurrogate() &&
        text.at(end).isLowSurrogate())
        --end;
    return end;
}

// Names Windows keeps for devices, with any extension: "con.txt" opens the console.
bool is_device_name(QStringView base) {
    // Plain literals, nothing a static destructor frees: a download thread that outlives main()
    // may still be naming its file.
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (base.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    if (base.size() != 4) return false;
    const QStringView port = base.left(3);
    const char16_t number = base.at(3).unicode();
    const bool digit = (number >= u'0' && number <= u'9') || number == u'\u00B9' ||
                       number == u'\u00B2' || number == u'\u00B3';
    return digit && (port.compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0 ||
                     port.compare(QLatin1String("LPT"), Qt::CaseInsensitive) == 0);
}

QString numbered_name(const QString& stem, int n, const QString& extension) {
    return n == 1 ? stem + extension
                  : QStringLiteral("%1 (%2)%3").arg(stem, QString::number(n), extension);
}

// Units left for a stem in `folder` beside `ending` (any " (N)" and the extension).
qsizetype stem_room(const QString& folder, const QString& ending, const NameLimits& limits) {
    const qsizetype ending_units = units_of(ending, limits.unit);
    qsizetype room = limits.max_name - ending_units;
    if (limits.max_path > 0) {
        const QString folder_path = QDir::toNativeSeparators(QDir(folder).absolutePath());
        room =
            std::min(room, limits.max_path - units_of(folder_path, limits.unit) - 1 - ending_units);
    }
    // A folder too deep for any name fails at the save, in the system's own words; a stem of
    // a few characters at least keeps that message about the folder.
    return std::max<qsizetype>(room, 16);
}

// "<title>_<artist>" within `room`; when too long, the longer part is cut first, so a short
// artist stays whole.
QString joined_within(const QString& title, const QString& artist, qsizetype room, NameUnit unit) {
    const qsizetype parts_room = room - 1;  // the "_" between them
    const qsizetype title_units = units_of(title, unit);
    const qsizetype artist_units = units_of(artist, unit);
    if (title_units + artist_units <= parts_room) return title + QLatin1Char('_') + artist;
    QString head = title;
    QString tail = artist;
    const qsizetype half = parts_room / 2;
    if (artist_units <= half) {
        head = shorten_text(title, parts_room - artist_units, unit);
    } else if (title_units <= half) {
        tail = shorten_text(artist, parts_room - title_units, unit);
    } else {
        head = shorten_text(title, parts_room - half, unit);
        tail = shorten_text(artist, half, unit);
    }
    return trim_text(head) + QLatin1Char('_') + trim_text(tail);
}

// `stem` as a name the user can find and open: a leading dot hides the file on Linux and
// macOS, and a device name gets a "_".
QString visible_stem(QString stem) {
    if (stem.startsWith(QLatin1Char('.'))) stem[0] = QLatin1Char('_');
    qsizetype base_end = stem.indexOf(QLatin1Char('.'));
    if (base_end < 0) base_end = stem.size();
    qsizetype base_trimmed = base_end;
    while (base_trimmed > 0 && stem.at(base_trimmed - 1) == QLatin1Char(' ')) --base_trimmed;
    if (is_device_name(QStringView(stem).left(base_trimmed)))
        stem.insert(base_trimmed, QLatin1Char('_'));
    return stem;
}

QString stem_within(const QString& title, const QString& artist, qsizetype room, NameUnit unit) {
    const QString stem = visible_stem(joined_within(title, artist, room, unit));
    if (units_of(stem, unit) <= room) return stem;
    // The "_" a device name got made it one too long.
    return visible_stem(joined_within(title, artist, room - 1, unit));
}

}  // namespace

QString shorten_text(const QString& text, qsizetype max, NameUnit unit) {
    if (units_of(text, unit) <= max) return text;
    qsizetype end = fitting_end(text, max, unit, QTextBoundaryFinder::Grapheme);
    // One "character" longer than the whole room (a letter under hundreds of combining marks)
    // is cut between its code points rather than dropped with all that follows.
    if (end == 0) {
        qsizetype used = 0;
        while (end < text.size()) {
            const qsizetype step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
            used += units_of(QStringView(text).mid(end, step), unit);
            if (used > max) break;
            end += step;
        }
    }
    return text.left(end);
}

QString saved_file_stem(const QString& title, const QString& artist, const QString& folder,
                        const QString& extension, const NameLimits& limits) {
    return stem_within(title, artist, stem_room(folder, extension, limits), limits.unit);
}

QString numbered_file_name(const QString& stem, int n, const QString& folder,
                           const QString& extension, const NameLimits& limits) {
    const QString ending = numbered_name(QString(), n, extension);
    const qsizetype room = stem_room(folder, ending, limits);
    if (units_of(stem, limits.unit) <= room) return stem + ending;
    // The stem is "<title>_<artist>": cut as saved_file_stem would have, the artist taken to be
    // what follows the last "_".
    const qsizetype split = stem.lastIndexOf(QLatin1Char('_'));
    if (split < 0) return trim_text(shorten_text(stem, room, limits.unit)) + ending;
    return stem_within(stem.left(split), stem.mid(split + 1), room, limits.unit) + ending;
}

}  // namespace tk
