// The command line's progress on standard error: on a terminal one line per running download,
// redrawn in place; elsewhere plain lines, the percentage in steps of ten, for logs.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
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
// `text` made printable, as one line on standard error.
void print_error(const QString& text);

class ProgressBoard {
  public:
    // `terminal`: redraw in place. `rows`: how many downloads may run at once; with one, a
    // single line is redrawn with a carriage return alone, which any terminal understands.
    ProgressBoard(bool terminal, int rows);

    // A line of its own above the running downloads (an address begun, an outcome, an error).
    void message(const QString& text);
    // Download `row` begins: "[number/count] " heads its lines from now on.
    void begin(int row, int number, int count, const QString& address);
    void status(int row, const QString& text);
    void progress(int row, int percent, const QString& text);
    // Download `row` ended: its line goes, so what comes next starts on a clean line.
    void end(int row);

  private:
    struct Row {
        QString prefix;
        QByteArray shown;  // the line as drawn on a terminal
        int last_step = -1;
    };

    void show(int row, const QString& text, std::optional<int> percent);
    void erase();
    void draw();
    void redraw();

    const bool terminal_;
    const bool single_;
    std::map<int, Row> rows_;  // the running downloads, in the order of their rows
    int drawn_lines_ = 0;      // lines of the board on the screen, the cursor on the last
    qsizetype drawn_width_ = 0;
};

}  // namespace tk
