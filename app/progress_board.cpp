/*
 * Keeps one line per running download at the bottom of the terminal while other text passes above
 * it. Row texts sit in a map; status and progress change one and redraw, while messages and
 * standard output go through the same sequence: erase the board, write, draw it again.
 * drawn_lines_ and drawn_width_ carry from one draw to the next erase how much of the screen the
 * board takes up. Without a terminal, erase and draw return at once and each update goes out as a
 * plain line.
 */
#include "app/progress_board.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "resources/texts.h"
#include "storage/text_rules.h"

namespace tk {
namespace {

constexpr int BAR_WIDTH = 24;

// The category is asked before the ranges, so a combining mark inside a wide range, such as
// U+3099, still counts as zero.
int columns_of(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            return 0;
        default:
            break;
    }
    // The wide ranges of East Asian scripts and the emoji blocks terminals draw two columns wide.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

}  // namespace

int terminal_columns_of(const QString& text) {
    int columns = 0;
    for (const char32_t c : text.toUcs4()) columns += columns_of(c);
    return columns;
}

QString cut_to_columns(const QString& text, int columns) {
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A character outside the basic plane takes two UTF-16 units; measuring and stepping over
        // them together keeps a cut from splitting it. A lone surrogate counts as one column.
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                : char32_t(text.at(i).unicode());
        used += columns_of(c);
        // With 3 columns, "ab" and a wide letter add up to 1, 2, then 4, so "ab" is returned.
        if (used > columns) return text.left(i);
        i += pair ? 2 : 1;
    }
    return text;
}

bool write_out(FILE* stream, const QByteArray& bytes) {
    const size_t size = static_cast<size_t>(bytes.size());
    const bool whole = std::fwrite(bytes.constData(), 1, size, stream) == size;
    // The flush stands first in the condition so that it runs even after a short write.
    return std::fflush(stream) == 0 && whole;
}

QString last_write_failure() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

void print_error(const QString& text) {
    write_out(stderr, printable(text).toLocal8Bit() + '\n');
}

QString printable(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = escape_control_characters(line);
    return lines.join(QLatin1Char('\n'));
}

ProgressBoard::ProgressBoard(bool terminal, int rows, std::function<int()> columns)
    : terminal_(terminal), single_(rows <= 1), columns_(std::move(columns)) {}

void ProgressBoard::message(const QString& text) {
    erase();
    print_error(text);
    draw();
}

void ProgressBoard::begin(int row, int number, int count, const QString& address) {
    Row& r = rows_[row];
    // The step of -1 differs from step 0, so a first report of 0% is printed in a log.
    r = Row{QStringLiteral("[%1/%2] ").arg(number).arg(count), address, {}, -1};
    // Not drawn until it has something to show.
    message(r.prefix + address);
}

QString ProgressBoard::about(int row, const QString& text) const {
    QString line = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // An unknown row gets its text back without a prefix; find, unlike operator[], adds no entry.
    const auto found = rows_.find(row);
    if (found == rows_.end()) return line;
    const Row& r = found->second;
    return r.prefix + (r.address.isEmpty() ? QStringLiteral("(no address)") : r.address) +
           QStringLiteral(": ") + line;
}

void ProgressBoard::row_message(int row, const QString& text) {
    message(about(row, text));
}

bool ProgressBoard::print_out(const QByteArray& bytes) {
    erase();
    const bool written = write_out(stdout, bytes);
    // Drawing writes to standard error and may change errno, which last_write_failure reads after
    // a failed print_out.
    const int reason = errno;
    draw();
    errno = reason;
    return written;
}

void ProgressBoard::status(int row, const QString& text) {
    show(row, text, std::nullopt);
}

void ProgressBoard::progress(int row, int percent, const QString& text) {
    show(row, text, percent);
}

void ProgressBoard::end(int row, const QString& outcome) {
    // Built before the row is erased, since about needs its prefix and address.
    const QString line = outcome.isEmpty() ? QString() : about(row, outcome);
    if (rows_.erase(row) == 0 && line.isEmpty()) return;
    erase();
    if (!line.isEmpty()) print_error(line);
    draw();
}

void ProgressBoard::show(int row, const QString& text, std::optional<int> percent) {
    Row& r = rows_[row];
    if (!terminal_) {
        if (percent && text.startsWith(QString::fromUtf8(TEXT.downloading))) {
            // 37 and 38 both give step 3, so only the first is printed; 40 gives step 4. A
            // percentage of -1 truncates to step 0.
            const int step = *percent / 10;
            if (step == r.last_step) return;
            r.last_step = step;
        }
        write_out(stderr, printable(r.prefix + text).toLocal8Bit() + '\n');
        return;
    }
    QString line = r.prefix;
    if (percent && *percent >= 0) {  // a negative one: no total, no bar
        // Rounded down: 50 fills 12 of 24 places, 99 fills 23, and only 100 fills the bar.
        const int filled = *percent * BAR_WIDTH / 100;
        line += QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                QString(BAR_WIDTH - filled, QLatin1Char('.')) + QStringLiteral("] ");
    }
    // Escaped before the cut, so the width is measured on the characters really drawn.
    r.shown = escape_control_characters(line + text);
    // One column short of the width: a line that fills it leaves some terminals' cursor on
    // the next line.
    if (const int columns = columns_ ? columns_() : 0; columns > 1)
        r.shown = cut_to_columns(r.shown, columns - 1);
    redraw();
}

// Clears the board; the cursor is then at the start of its first line.
void ProgressBoard::erase() {
    if (!terminal_) return;
    if (single_) {
        // Spaces, not control sequences: any terminal understands them.
        if (drawn_width_ > 0) write_out(stderr, '\r' + QByteArray(drawn_width_, ' ') + '\r');
        drawn_width_ = 0;
        return;
    }
    if (drawn_lines_ == 0) return;
    QByteArray back = "\r";
    // From the last of three lines the cursor goes up two. With one line the move is left out, as
    // terminals take a count of 0 as 1.
    if (drawn_lines_ > 1) back += "\x1b[" + QByteArray::number(drawn_lines_ - 1) + 'A';
    write_out(stderr, back + "\x1b[J");
    drawn_lines_ = 0;
}

void ProgressBoard::draw() {
    if (!terminal_) return;
    QString board;
    int lines = 0;
    for (const auto& [row, r] : rows_) {
        if (r.shown.isEmpty()) continue;
        // Line feeds go between rows, not after the last, which leaves the cursor where erase
        // expects it.
        if (lines++ > 0) board += QLatin1Char('\n');
        board += r.shown;
    }
    if (lines == 0) return;
    write_out(stderr, (single_ ? QStringLiteral("\r") + board : board).toLocal8Bit());
    drawn_lines_ = lines;
    drawn_width_ = terminal_columns_of(board);
}

// One line is overwritten in place, padded with spaces where the old one was longer; several
// are cleared and drawn again, since their number changes as downloads come and go.
void ProgressBoard::redraw() {
    if (!single_) {
        erase();
        draw();
        return;
    }
    const int old_width = drawn_width_;
    draw();
    const int padding = old_width - drawn_width_;
    if (padding > 0) write_out(stderr, QByteArray(padding, ' '));
    // Going from 30 columns to 22 adds 8 spaces; the line still occupies 30, so that is the width
    // the next erase must cover.
    drawn_width_ = std::max(old_width, drawn_width_);
}

}  // namespace tk
