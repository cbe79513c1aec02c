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

// path when no file is there yet; else the first free "<name> (n).<suffix>"
// (n from 2) beside it, so that an export never replaces an earlier one.
QString UniqueFilePath(const QString& path);

// Copies the template workbook to outPath and writes the cells into its first
// sheet (the first one the workbook lists), editing only those cells: the
// template's styles, merged cells, column widths and other sheets stay as
// they were. A written cell keeps its own style (or takes its row's or
// column's); numbers become numbers, texts inline strings; an empty text
// leaves its cell untouched. A formula in an overwritten cell is removed, and
// the workbook is marked for full recalculation when opened so the template's
// own formulas follow the new values. outPath is replaced only when the whole
// workbook was written. False with a reason on failure.
bool FillTemplateWorkbook(const QString& templatePath, const QString& outPath, const std::vector<TSheetCell>& cells,
                          QString* error = nullptr);

// "A1"-style reference of 0-based row and column.
QString CellReference(int row, int col);
