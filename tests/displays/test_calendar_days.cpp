#include <gtest/gtest.h>

#include "displays/calendar_days.h"

namespace {
// Row and column of a day on the day grid (row 1..6, column 0..6), or (-1, -1).
std::pair<int, int> CellOf(const TCalendarModel& m, int day)
{
    for (int r = 1; r <= kCalendarWeeks; ++r)
        for (int c = 0; c < kCalendarDays; ++c)
            if (m.DayAt(r, c) == day)
                return {r, c};
    return {-1, -1};
}
}  // namespace

TEST(CalendarDays, FirstDayInItsWeekdayColumn)
{
    struct Case {
        int year, month, firstIndex, days;
    };
    const Case cases[] = {
        {2026, 2, 6, 28},   // starts on a Sunday: the last cell of week 0
        {2015, 2, 6, 28},   // Sunday start, ends Saturday of week 4
        {2026, 3, 6, 31},   // Sunday start and 31 days: all six weeks needed
        {2016, 2, 0, 29},   // Monday start, leap year
        {2024, 12, 6, 31},  // December starting on a Sunday
        {2023, 5, 0, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
        const TDayTable t = FillDayTable(c.year, c.month);
        for (int i = 0; i < c.firstIndex; ++i)
            EXPECT_EQ(t[i], 0);
        for (int d = 1; d <= c.days; ++d)
            EXPECT_EQ(t[c.firstIndex + d - 1], d);
        for (size_t i = c.firstIndex + c.days; i < t.size(); ++i)
            EXPECT_EQ(t[i], 0);
    }
    // March 2026 ends on Tuesday of the sixth week.
    EXPECT_EQ(FillDayTable(2026, 3)[5 * 7 + 1], 31);
}

TEST(CalendarDays, StartsTodayAndSelectsItsCell)
{
    const TCalendarModel m(EncodeDateTime(2026, 3, 1, 15, 30));  // a Sunday
    EXPECT_EQ(m.Year(), 2026);
    EXPECT_EQ(m.Month(), 3);
    EXPECT_EQ(m.MaxYear(), 2026);
    EXPECT_EQ(m.SelectedRow(), 1);
    EXPECT_EQ(m.SelectedColumn(), 6);
    EXPECT_EQ(m.GetDate(), EncodeDateTime(2026, 3, 1));  // at 00:00
    EXPECT_EQ(m.YearCaption(), QStringLiteral("2026 г."));
}

TEST(CalendarDays, LeapDayThenNextYearSelectsDayOne)
{
    TCalendarModel m(EncodeDateTime(2017, 6, 10));
    m.YearPrev();
    EXPECT_EQ(m.Year(), 2016);
    m.SelectMonthCell(0, 1);  // February
    EXPECT_EQ(m.Month(), 2);
    EXPECT_EQ(m.Day(), 1);
    const auto [r, c] = CellOf(m, 29);
    ASSERT_TRUE(m.SelectDayCell(r, c));
    EXPECT_EQ(m.GetDate(), EncodeDateTime(2016, 2, 29));
    m.YearNext();
    EXPECT_EQ(m.Year(), 2017);
    EXPECT_EQ(m.Month(), 2);
    EXPECT_EQ(m.Day(), 1);
    EXPECT_EQ(m.SelectedRow(), 1);
    EXPECT_EQ(m.SelectedColumn(), 2);  // 1 February 2017 was a Wednesday
    EXPECT_EQ(m.GetDate(), EncodeDateTime(2017, 2, 1));
    EXPECT_EQ(CellOf(m, 29).first, -1);
}

TEST(CalendarDays, YearStaysBetween2013AndStartYear)
{
    TCalendarModel m(EncodeDateTime(2015, 7, 20));
    m.YearNext();
    EXPECT_EQ(m.Year(), 2015);
    EXPECT_EQ(m.Day(), 1);  // day 1 selected even at the bound
    for (int i = 0; i < 5; ++i)
        m.YearPrev();
    EXPECT_EQ(m.Year(), kCalendarMinYear);
    EXPECT_EQ(m.YearCaption(), QStringLiteral("2013 г."));
    m.YearNext();
    m.YearNext();
    m.YearNext();
    EXPECT_EQ(m.Year(), 2015);
    EXPECT_EQ(m.Month(), 7);  // the month is kept across years
}

TEST(CalendarDays, EmptyCellsAndHeaderAreRefused)
{
    TCalendarModel m(EncodeDateTime(2026, 2, 14));  // February 2026 starts on a Sunday
    const int row = m.SelectedRow(), column = m.SelectedColumn();
    EXPECT_FALSE(m.SelectDayCell(1, 0));  // empty Monday before day 1
    EXPECT_FALSE(m.SelectDayCell(0, 3));  // weekday header
    EXPECT_FALSE(m.SelectDayCell(6, 6));  // empty sixth week
    EXPECT_FALSE(m.SelectDayCell(7, 0));  // outside
    EXPECT_EQ(m.SelectedRow(), row);
    EXPECT_EQ(m.SelectedColumn(), column);
    EXPECT_EQ(m.Day(), 14);
    EXPECT_TRUE(m.SelectDayCell(5, 5));  // Saturday 28 February
    EXPECT_EQ(m.GetDate(), EncodeDateTime(2026, 2, 28));
}

TEST(CalendarDays, CaptionsAndRegistrationText)
{
    EXPECT_EQ(MonthCaption(1), QStringLiteral("Янв"));
    EXPECT_EQ(MonthCaption(12), QStringLiteral("Дек"));
    EXPECT_EQ(MonthCaption(13), QString());
    EXPECT_EQ(WeekdayCaption(0), QStringLiteral("Пн"));
    EXPECT_EQ(WeekdayCaption(6), QStringLiteral("Вс"));
    EXPECT_EQ(RegistrationCaption(QStringLiteral("Дневная смена"), EncodeDateTime(2026, 12, 13, 8)),
              QStringLiteral("Дневная смена 13 декабря 2026"));
    EXPECT_EQ(RegistrationCaption(QStringLiteral("Ночная"), EncodeDateTime(2016, 5, 3)),
              QStringLiteral("Ночная 03 мая 2016"));
}
