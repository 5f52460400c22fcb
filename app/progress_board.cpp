#include "app/progress_board.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "resources/texts.h"
#include "storage/text_rules.h"

namespace tk {
namespace {

constexpr int BAR_WIDTH = 24;

}  // namespace

bool write_out(FILE* stream, const QByteArray& bytes) {
    const size_t size = static_cast<size_t>(bytes.size());
    const bool whole = std::fwrite(bytes.constData(), 1, size, stream) == size;
    return std::fflush(stream) == 0 && whole;
}

void print_error(const QString& text) {
    write_out(stderr, printable(text).toLocal8Bit() + '\n');
}

QString printable(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = escape_control_characters(line);
    return lines.join(QLatin1Char('\n'));
}

ProgressBoard::ProgressBoard(bool terminal, int rows) : terminal_(terminal), single_(rows <= 1) {}

void ProgressBoard::message(const QString& text) {
    erase();
    print_error(text);
    draw();
}

void ProgressBoard::begin(int row, int number, int count, const QString& address) {
    Row& r = rows_[row];
    r = Row{QStringLiteral("[%1/%2] ").arg(number).arg(count), {}, -1};
    // Not drawn until it has something to show.
    message(r.prefix + address);
}

void ProgressBoard::status(int row, const QString& text) {
    show(row, text, std::nullopt);
}

void ProgressBoard::progress(int row, int percent, const QString& text) {
    show(row, text, percent);
}

void ProgressBoard::end(int row) {
    if (rows_.erase(row) == 0) return;
    erase();
    draw();
}

void ProgressBoard::show(int row, const QString& text, std::optional<int> percent) {
    Row& r = rows_[row];
    if (!terminal_) {
        if (percent && text.startsWith(QString::fromUtf8(TEXT.downloading))) {
            const int step = *percent / 10;
            if (step == r.last_step) return;
            r.last_step = step;
        }
        write_out(stderr, printable(r.prefix + text).toLocal8Bit() + '\n');
        return;
    }
    QString line = r.prefix;
    if (percent && *percent >= 0) {  // a negative one: no total, no bar
        const int filled = *percent * BAR_WIDTH / 100;
        line += QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                QString(BAR_WIDTH - filled, QLatin1Char('.')) + QStringLiteral("] ");
    }
    r.shown = escape_control_characters(line + text).toLocal8Bit();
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
    if (drawn_lines_ > 1) back += "\x1b[" + QByteArray::number(drawn_lines_ - 1) + 'A';
    write_out(stderr, back + "\x1b[J");
    drawn_lines_ = 0;
}

void ProgressBoard::draw() {
    if (!terminal_) return;
    QByteArray board;
    int lines = 0;
    for (const auto& [row, r] : rows_) {
        if (r.shown.isEmpty()) continue;
        if (lines++ > 0) board += '\n';
        board += r.shown;
    }
    if (lines == 0) return;
    write_out(stderr, single_ ? '\r' + board : board);
    drawn_lines_ = lines;
    drawn_width_ = board.size();
}

// One line is overwritten in place, padded with spaces where the old one was longer; several
// are cleared and drawn again, since their number changes as downloads come and go.
void ProgressBoard::redraw() {
    if (!single_) {
        erase();
        draw();
        return;
    }
    const qsizetype old_width = drawn_width_;
    draw();
    const qsizetype padding = old_width - drawn_width_;
    if (padding > 0) write_out(stderr, QByteArray(padding, ' '));
    drawn_width_ = std::max(old_width, drawn_width_);
}

}  // namespace tk
