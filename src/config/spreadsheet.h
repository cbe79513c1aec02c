#pragma once
// Spreadsheet workbooks (.xlsx) for the exports, and handing a file to the
// desktop's program for it. Main thread; no widgets.
#include <QString>
#include <variant>
#include <vector>

// One cell: 0-based row and column; a text is written as text, a number as
// a number. An empty text writes nothing.
struct TSheetCell {
    int row = 0;
    int col = 0;
    std::variant<QString, double> value;
};

// Writes a new workbook of one sheet holding the cells, replacing the file.
// The sheet name is cut to the 31 characters a sheet name may have, with the
// characters a sheet name may not hold replaced. False with a reason on failure.
bool WriteNewWorkbook(const QString& path, const QString& sheetName, const std::vector<TSheetCell>& cells,
                      QString* error = nullptr);

// A sheet name the format accepts, made from any text.
QString SafeSheetName(const QString& name);

// Asks the desktop to open the file with its program for that kind of file;
// false when none took it.
bool OpenInDesktop(const QString& path);
