#pragma once
// The rules of the shift frame that need no window: header and chart texts,
// the state text of a terminal, the detail panel's number pictures, the
// width of the title column and the geometry of the bar chart.
#include <QRect>
#include <QString>
#include <cstdint>

// Caption of hour index i: format of ((beginHour + i) mod 24, (beginHour + i + 1) mod 24).
QString ShiftHourCaption(const QString& hourFormat, int beginHour, int index);

// Text of a header cell of a table with columnCount columns: the corner,
// the hour captions, "Итог" in the last column.
QString ShiftHeaderText(const QString& hourFormat, int beginHour, int column, int columnCount);

// The state of a terminal by its status bits: no link wins over speed
// interference, which wins over a load cell fault.
QString DetailStateText(uint16_t status);

// A value of the detail panel: exactly `decimals` digits after the regional
// decimal separator, no grouping.
QString DetailNumberText(double value, int decimals);

// Width of the title column for the widest title: W + W / 4; 0 when there is
// no title (the width then stays).
int TitleColumnWidth(int widestTitle);

// The chart's label of line k: the clock hour as a plain number and ":00".
QString ChartHourLabel(int beginHour, int k);

// Geometry of the bar chart of a width x height surface whose hour labels are
// textHeight high: line k stands at x = 2h + k * step (k = 0..hourCount),
// bars rise from the bottom edge and are at most `limit` high.
struct TBarLayout {
    int width = 0;
    int height = 0;
    int textHeight = 0;
    int hourCount = 0;
    int step = 0;
    int limit = 0;

    bool Empty() const { return hourCount <= 0; }
    int LineX(int k) const { return 2 * textHeight + k * step; }
    // Bar of hour i, value v pixels high (clamped to 0..limit), outlined with
    // a pen penWidth wide: from (x + p + 2, H - v - 1) to (x + s - p - 1, H - 1),
    // right and bottom edges exclusive.
    QRect BarRect(int hour, int value, int penWidth) const;
    // Everything a bar of hour i can cover, for repainting only that bar.
    QRect BarSlot(int hour, int penWidth) const;
};

TBarLayout ShiftBarLayout(int width, int height, int textHeight, int hourCount);
