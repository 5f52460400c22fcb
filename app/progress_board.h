// The command line's progress on standard error: on a terminal one line per running download,
// redrawn in place; elsewhere plain lines, the percentage in steps of ten, for logs.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace tk {

// Paths, addresses and messages can carry what a page or a folder name put there; escaped, a
// control character cannot retitle or clear the user's terminal. The line feeds of a message
// of several lines stay.
QString printable(const QString& text);

// Writes `bytes` to `stream` at once (flushed), so output and progress keep their order. False
// when they did not all get through; errno then says why.
bool write_out(FILE* stream, const QByteArray& bytes);
// Why the last write_out failed, from errno; asked right after it.
QString last_write_failure();
// `text` made printable, as one line on standard error.
void print_error(const QString& text);

// The columns `text` takes on a terminal: wide East Asian letters and emoji two, combining
// marks none, everything else one.
int terminal_columns_of(const QString& text);
// The longest start of `text` that fits into `columns` on a terminal.
QString cut_to_columns(const QString& text, int columns);

class ProgressBoard {
  public:
    // `terminal`: redraw in place. `rows`: how many downloads may run at once; with one, a
    // single line is redrawn with a carriage return alone, which any terminal understands.
    // `columns` gives the terminal's width as it is now (0: unknown); the board's lines are cut
    // to it, so that none wraps and every redraw goes back over exactly what it drew.
    ProgressBoard(bool terminal, int rows, std::function<int()> columns = {});

    // A line of its own above the running downloads (an outcome, an error).
    void message(const QString& text);
    // Download `row` begins: "[number/count] " heads its lines from now on, and a line of its
    // own names its address.
    void begin(int row, int number, int count, const QString& address);
    // A line of its own about download `row`: its "[number/count]", its address and `text`, the
    // lines of `text` joined into one.
    void row_message(int row, const QString& text);
    void status(int row, const QString& text);
    void progress(int row, int percent, const QString& text);
    // Download `row` ended: its line goes, so what comes next starts on a clean line, and
    // `outcome`, unless empty, takes its place as a row_message.
    void end(int row, const QString& outcome = {});

    // `bytes` on standard output, as write_out(stdout, ...): on a terminal the board is cleared
    // first and drawn again after, so that nothing for standard output lands on one of its
    // lines. errno is kept from the write.
    bool print_out(const QByteArray& bytes);

  private:
    struct Row {
        QString prefix;
        QString address;
        QString shown;  // the line as drawn on a terminal
        int last_step = -1;
    };

    // "[number/count] address: " and `text` on one line.
    QString about(int row, const QString& text) const;
    void show(int row, const QString& text, std::optional<int> percent);
    void erase();
    void draw();
    void redraw();

    const bool terminal_;
    const bool single_;
    const std::function<int()> columns_;
    std::map<int, Row> rows_;  // the running downloads, in the order of their rows
    int drawn_lines_ = 0;      // lines of the board on the screen, the cursor on the last
    int drawn_width_ = 0;      // in columns, with a single line
};

}  // namespace tk
