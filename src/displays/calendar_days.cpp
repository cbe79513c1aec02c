/*
 * Builds the day table of a month from Qt's date calendar, supplies the Russian month and weekday
 * captions, and keeps the calendar model's state: the shown year and month, an upper year bound
 * taken from today, and the selected day cell. Every change of year or month first refills the
 * table through fill() and then places the selection again with selectDay(), which searches that
 * fresh table. SelectDayCell only moves the selection to a cell that holds a day, so Day() and
 * GetDate() read the selected cell of the current table.
 */
#include "displays/calendar_days.h"

#include <QDate>

namespace {
// Indexed by month - 1 in the caption functions below; the weekday row starts on Monday to match
// the table's columns.
const char* const kMonthCaptions[12] = {"Янв", "Фев", "Мар", "Апр", "Май", "Июн",
                                        "Июл", "Авг", "Сен", "Окт", "Ноя", "Дек"};
const char* const kWeekdayCaptions[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
const char* const kGenitiveMonths[12] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
}  // namespace

TDayTable FillDayTable(int year, int month)
{
    // Value-initialised, so cells before day 1 and after the last day stay 0, and an invalid
    // (year, month) returns all zeros.
    TDayTable days{};
    const QDate first(year, month, 1);
    if (!first.isValid())
        return days;
    // Example: 1 May 2024 is a Wednesday, so dayOfWeek is 3 and start is 2; days 1..31 fill cells
    // 2..32, which are weeks 0..4 of the six.
    const int start = first.dayOfWeek() - 1;  // Monday = 1 .. Sunday = 7
    const int count = first.daysInMonth();
    for (int d = 1; d <= count; ++d)
        days[start + d - 1] = d;
    return days;
}

QString MonthCaption(int month)
{
    return month >= 1 && month <= 12 ? QString::fromUtf8(kMonthCaptions[month - 1]) : QString();
}

QString WeekdayCaption(int column)
{
    return column >= 0 && column < kCalendarDays ? QString::fromUtf8(kWeekdayCaptions[column]) : QString();
}

QString GenitiveMonthName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromUtf8(kGenitiveMonths[month - 1]) : QString();
}

QString RegistrationCaption(const QString& duty, TDateTime date)
{
    const TDateParts p = DecodeDateTime(date);
    // The day is padded to two digits and the year to four, so day 5 prints as "05".
    return duty + QLatin1Char(' ') + QStringLiteral("%1 %2 %3")
                                         .arg(p.day, 2, 10, QLatin1Char('0'))
                                         .arg(GenitiveMonthName(p.month))
                                         .arg(p.year, 4, 10, QLatin1Char('0'));
}

TCalendarModel::TCalendarModel(TDateTime today)
{
    // maxYear_ is fixed here and bounds YearNext. fill() must run before selectDay(), which looks
    // up today's day in the filled table.
    const TDateParts p = DecodeDateTime(today);
    year_ = p.year;
    month_ = p.month;
    maxYear_ = p.year;
    fill();
    selectDay(p.day);
}

int TCalendarModel::DayAt(int row, int column) const
{
    if (row < 1 || row > kCalendarWeeks || column < 0 || column >= kCalendarDays)
        return 0;
    // Row 0 is the header, so row r is week r - 1: row 1, column 0 is cell 0.
    return days_[(row - 1) * kCalendarDays + column];
}

void TCalendarModel::YearPrev()
{
    if (year_ - 1 >= kCalendarMinYear)
        --year_;
    fill();
    selectDay(1);
}

void TCalendarModel::YearNext()
{
    if (year_ + 1 <= maxYear_)
        ++year_;
    fill();
    selectDay(1);
}

void TCalendarModel::SelectMonthCell(int row, int column)
{
    if (row < 0 || row > 2 || column < 0 || column > 3)
        return;
    // Example: row 1, column 2 gives month 1*4 + 2 + 1 = 7.
    month_ = row * 4 + column + 1;
    fill();
    selectDay(1);
}

bool TCalendarModel::SelectDayCell(int row, int column)
{
    if (DayAt(row, column) <= 0)
        return false;
    row_ = row;
    column_ = column;
    return true;
}

TDateTime TCalendarModel::GetDate() const { return EncodeDateTime(year_, month_, Day()); }

QString TCalendarModel::YearCaption() const { return QString::number(year_) + QStringLiteral(" г."); }

void TCalendarModel::fill() { days_ = FillDayTable(year_, month_); }

// Turns the first cell holding day into a grid row (1-based, after the header) and a column: cell
// 9 gives row 2, column 2. The day != 1 test ends the retry, so on an all-zero table no cell is
// found and the previous row and column stay.
void TCalendarModel::selectDay(int day)
{
    for (int i = 0; i < static_cast<int>(days_.size()); ++i)
        if (days_[i] == day) {
            row_ = i / kCalendarDays + 1;
            column_ = i % kCalendarDays;
            return;
        }
    // A day the month does not have (never from the rules above): day 1.
    if (day != 1)
        selectDay(1);
}
