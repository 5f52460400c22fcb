// Writes the download history as a one-sheet .xlsx workbook of inline-string cells.
#pragma once

#include <QString>

#include "history/zip_archive_writer.h"
#include "storage/download_history.h"

namespace tk {

// Writes the workbook to path, replacing any file there. The file appears under its name only
// once complete. On failure an existing file is left as it was and ZipWriteError (a
// std::runtime_error whose what() names the file and the cause) is thrown.
void write_history_xlsx(const QString& path, const DownloadHistory& history);

// The most text a cell holds, in UTF-16 units: the limit of the spreadsheet programs people
// open these files in. Longer text (an old history file may hold anything) is cut there.
inline constexpr qsizetype MAX_CELL_LENGTH = 32767;

// One <c> element of an inline-string cell; row and column count from 1. The text is cut at
// MAX_CELL_LENGTH, counted before escaping and never inside a surrogate pair.
QString xlsx_inline_cell(int row, int column, const QString& value);

// Spreadsheet column letters: 1 -> A, 27 -> AA; 0 or less -> empty.
QString excel_col_name(int column);

}  // namespace tk
