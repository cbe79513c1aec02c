#pragma once
// The printed shift report's table: the lines the report engine puts in
// place of its smentable tag, one HTML fragment per line. Cells and rows are
// left unclosed and texts are inserted as they are, as the report templates
// expect.
#include <QStringList>
#include <memory>
#include <vector>

#include "displays/usmenframe_rows.h"

// The table of the current shift (SmenShedule, now from Clock()): the header
// of hour captions in hourFormat and "Итог", then one row per shift row with
// the hours up to the one in progress (all of them for a shift that has not
// begun yet) and the total; an empty cell is "&nbsp;".
QStringList ShiftReportLines(const QString& hourFormat, const std::vector<std::unique_ptr<TConvRowBase>>& rows);
