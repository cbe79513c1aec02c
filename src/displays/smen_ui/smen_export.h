#pragma once
// The shift table as spreadsheet cells and the paths of the exports. No
// widgets: the frame asks for the cells and writes them.
#include <QDomElement>
#include <QString>
#include <memory>
#include <vector>

#include "config/datetime.h"
#include "config/spreadsheet.h"
#include "displays/usmenframe_rows.h"

// A 1-based spreadsheet cell named in the shift description.
struct TXlsCellPos {
    int col = 1;
    int row = 1;
};

// The report/xls element of a shift description.
struct TShiftXlsLayout {
    QString fileName;  // template file name; empty: a new workbook
    TXlsCellPos operatorCell{1, 1};
    TXlsCellPos dutyCell{1, 2};
    TXlsCellPos hoursCell{1, 3};
    TXlsCellPos dataCell{1, 3};
};

// Column and row attributes that are no integer keep their defaults.
TShiftXlsLayout ReadShiftXlsLayout(const QDomElement& xls);

// The template of a report element: folder (relative to the working
// directory) + the text of its filename child; empty without one.
QString ShiftTemplatePath(const QDomElement& reportChild, const QString& folder);

// The begin of a shift as the regional date-time text; only the date when
// the time is midnight.
QString ShiftBeginText(TDateTime begin);

// The cells of the current shift (SmenShedule) and rows, in writing order:
// operator, duty, begin and hour count, the header of clock hours (not
// reduced modulo 24), then per row its title and the hour values as numbers
// (a divider's values are empty). Totals are not exported. Coordinates are
// 0-based and may lie outside a sheet when the description says so.
std::vector<TSheetCell> ShiftSheetCells(const TShiftXlsLayout& layout,
                                        const std::vector<std::unique_ptr<TConvRowBase>>& rows);

// True when the cell lies inside a sheet's limits.
bool SheetCellFits(const TSheetCell& cell);

// File name of a shift export: the name (the template's, or the tab caption
// for a new workbook), the shift's begin and the duty when there is one,
// with the characters a file name may not hold replaced; the suffix of the
// template (xlsx by default).
QString ShiftWorkbookName(const QString& name, TDateTime begin, const QString& duty = QString(),
                          const QString& suffix = QStringLiteral("xlsx"));
