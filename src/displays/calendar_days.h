#pragma once
// The registration calendar without its drawing: the day table of a month
// (six weeks, Monday first), the year bounds, the rules of which cell may be
// selected, and the caption of a registration. The calendar frame draws
// this state and forwards clicks and keys to it.
#include <QString>
#include <array>

#include "config/datetime.h"

constexpr int kCalendarMinYear = 2013;
constexpr int kCalendarWeeks = 6;
constexpr int kCalendarDays = 7;

// 42 cells, week by week, Monday .. Sunday: a day number or 0 for no day.
using TDayTable = std::array<int, kCalendarWeeks * kCalendarDays>;

// The table of (year, month): day 1 in the column of its weekday.
TDayTable FillDayTable(int year, int month);

QString MonthCaption(int month);       // 1..12: "Янв" .. "Дек"; empty outside
QString WeekdayCaption(int column);    // 0..6: "Пн" .. "Вс"; empty outside
QString GenitiveMonthName(int month);  // 1..12: "января" .. "декабря"; empty outside

// "<duty> <dd> <genitive month> <yyyy>", e.g. "Дневная смена 13 декабря 2026".
QString RegistrationCaption(const QString& duty, TDateTime date);

// The calendar's state. Day cells are addressed as on the day grid: row 1..6
// is week 0..5 of the table (row 0 is the weekday header), column 0..6 is
// Monday .. Sunday. Month cells: row 0..2, column 0..3, month = row*4+column+1.
class TCalendarModel {
public:
    // Starts on the date of today; its year is the latest one selectable.
    explicit TCalendarModel(TDateTime today);

    int Year() const { return year_; }
    int Month() const { return month_; }
    int MaxYear() const { return maxYear_; }
    int SelectedRow() const { return row_; }
    int SelectedColumn() const { return column_; }
    int Day() const { return DayAt(row_, column_); }
    const TDayTable& Days() const { return days_; }

    // The day number of a day-grid cell; 0 for an empty cell, the header row
    // and cells outside the grid.
    int DayAt(int row, int column) const;

    // One year back (not below 2013) or forward (not above the start year);
    // the day table of the month is filled again and day 1 selected, also
    // when the year stayed at its bound.
    void YearPrev();
    void YearNext();
    // Month of a month-grid cell; day 1 of that month is selected.
    void SelectMonthCell(int row, int column);
    // Selects a day cell; a cell without a day is refused (false) and the
    // previous selection stays.
    bool SelectDayCell(int row, int column);

    // The selected date at 00:00.
    TDateTime GetDate() const;

    // The year caption of the frame: "2024 г.".
    QString YearCaption() const;

private:
    void fill();
    void selectDay(int day);

    int year_ = kCalendarMinYear;
    int month_ = 1;
    int maxYear_ = kCalendarMinYear;
    int row_ = 1;
    int column_ = 0;
    TDayTable days_{};
};
