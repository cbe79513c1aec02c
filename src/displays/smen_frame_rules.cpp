/*
 * Pure text and geometry rules for the shift frame and its bar chart. Each rule works from its
 * arguments alone, plus the regional decimal separator for numbers.
 */
#include "displays/smen_frame_rules.h"

#include <algorithm>

#include "config/formatter.h"
#include "config/values.h"

QString ShiftHourCaption(const QString& hourFormat, int beginHour, int index)
{
    // Worked example: beginHour 22 and index 3 give the hours 1 and 2. Both wrap at 24.
    const int from = (beginHour + index) % 24;
    return FormatIntsChecked(hourFormat, {from, (from + 1) % 24});
}

QString ShiftHeaderText(const QString& hourFormat, int beginHour, int column, int columnCount)
{
    // With columnCount 11, column 0 is the corner, columns 1..9 show hour indices 0..8 and column
    // 10 shows the total.
    if (column == 0)
        return QStringLiteral("Объекты\\Часы");
    if (column == columnCount - 1)
        return QStringLiteral("Итог");
    return ShiftHourCaption(hourFormat, beginHour, column - 1);
}

QString DetailStateText(uint16_t status)
{
    // Bit 0x8000 must be set for a link; the checks run in order of precedence.
    if (!(status & 0x8000u))
        return QStringLiteral("нет связи");
    if (status & 0x0100u)
        return QStringLiteral("помехи скорости");
    if (status & 0x0003u)
        return QStringLiteral("сбой тензодатчика");
    return QStringLiteral("OK");
}

QString DetailNumberText(double value, int decimals)
{
    // With decimals 2 the picture is "0.00".
    const QString picture = QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
    return FormatFloatPicture(picture, value, RegionalDecimalSeparator(), QString());
}

int TitleColumnWidth(int widestTitle)
{
    // Worked example: a widest title of 100 gives 125.
    return widestTitle > 0 ? widestTitle + widestTitle / 4 : 0;
}

QString ChartHourLabel(int beginHour, int k)
{
    // Worked example: beginHour 20 and k 5 give "1:00".
    return QString::number((beginHour + k) % 24) + QStringLiteral(":00");
}

TBarLayout ShiftBarLayout(int width, int height, int textHeight, int hourCount)
{
    TBarLayout l;
    l.width = width;
    l.height = height;
    l.textHeight = textHeight;
    l.hourCount = hourCount;
    if (hourCount > 0)
        l.step = (width - 4 * textHeight) / hourCount;
    l.limit = height - textHeight - 2;
    return l;
}

QRect TBarLayout::BarRect(int hour, int value, int penWidth) const
{
    const int x = LineX(hour);
    // A negative limit, from a surface shorter than its labels, is treated as 0.
    const int v = std::clamp(value, 0, std::max(limit, 0));
    const QPoint topLeft(x + penWidth + 2, height - v - 1);
    const QPoint bottomRightExclusive(x + step - penWidth - 1, height - 1);
    // QRect built from two points includes both corners, so subtracting (1, 1) makes the right and
    // bottom edges exclusive. Example: textHeight 12, step 50, hour 0, pen 2, height 200 and value
    // 30 give (28, 169) to (70, 198).
    return QRect(topLeft, bottomRightExclusive - QPoint(1, 1));
}

QRect TBarLayout::BarSlot(int hour, int penWidth) const
{
    const int x = LineX(hour);
    // The outline pen may reach half its width beyond the bar on every side.
    const int reach = penWidth / 2 + 1;
    return QRect(QPoint(x + penWidth + 2 - reach, height - std::max(limit, 0) - 1 - reach),
                 QPoint(x + step - penWidth - 2 + reach, height - 1));
}
