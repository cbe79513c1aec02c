#pragma once
// The exports of the per-minute chart's rows: CSV text and the cells of a
// spreadsheet. No widgets: the window chooses files and shows failures.
#include <QByteArray>
#include <QString>
#include <vector>

#include "config/datetime.h"
#include "config/spreadsheet.h"
#include "viewers/charts/chart_data.h"

// Labels of the three columns of the rows.
QString LabelDT();     // "Дата/время"
QString LabelHPROD();  // "Наработка"
QString LabelFPROD();  // "Произв."

// The date-time in the regional short date and time with seconds, and a
// number with the regional decimal separator and no grouping (up to 10
// significant digits): the system's forms, not the display formats.
QString SystemDateTimeText(TDateTime dt);
QString SystemNumberText(double value);

// The CSV file: the quoted labels, then one line per row (DT, HPROD,
// FPROD = HPROD × koeff), each field in double quotes, separated by
// semicolons, every line ended by CR LF, in code page 1251.
QByteArray ProdRowsCsv(const std::vector<TProdRow>& rows, double koeff);

// Writes bytes to path, replacing the file. False with the reason on failure.
bool WriteFileReplacing(const QString& path, const QByteArray& bytes, QString* error);

// The sheet: the header text in the first cell, the three labels in the
// second row, then one row per row: the date-time as text ("dd.mm.yyyy
// hh:nn"), HPROD and FPROD as numbers (FPROD as the grid shows it in the
// value format).
std::vector<TSheetCell> ProdRowsSheet(const QString& header, const std::vector<TProdRow>& rows, double koeff,
                                      const QString& valueFormat);

// "reports/<header> <yyyy-mm-dd hh-nn-ss>.xlsx", the header made safe for a
// file name (no separators, no characters a file system refuses).
QString SheetExportPath(const QString& header, TDateTime now);
