// The shift frame's rules without a window, and the printed report's lines.
#include <gtest/gtest.h>

#include <QLocale>

#include "config/formatter.h"
#include "displays/smen_frame_rules.h"
#include "displays/smen_report_lines.h"
#include "smen_test_fixture.h"

using namespace smen_test;

namespace {
// Printf-style pair of zero-padded integers: hours 20 and 21 give "20:00-21:00", and hours 23 and
// 0 give "23:00-00:00".
const QString kDefaultFormat = QStringLiteral("%.2d:00-%.2d:00");
}  // namespace

TEST(SmenFrameRules, TwelveHourShiftFromTwentyCrossesMidnight)
{
    // The fourteen columns are the title, twelve hours and the total. Column c shows hour (20 + c
    // - 1) mod 24, so column 5 wraps to 00:00-01:00 and column 12 ends at 08:00.
    const int columns = 14;
    const std::vector<std::pair<int, QString>> cases = {
        {0, QStringLiteral("Объекты\\Часы")}, {1, QStringLiteral("20:00-21:00")},
        {4, QStringLiteral("23:00-00:00")},   {5, QStringLiteral("00:00-01:00")},
        {12, QStringLiteral("07:00-08:00")},  {13, QStringLiteral("Итог")}};
    for (const auto& [column, text] : cases)
        EXPECT_EQ(ShiftHeaderText(kDefaultFormat, 20, column, columns), text) << column;
    // Thirteen labels, one per hour line for k = 0 to 12. Past midnight the hour is not
    // zero-padded: k = 4 gives 24 mod 24, "0:00".
    QStringList labels;
    for (int k = 0; k <= 12; ++k)
        labels << ChartHourLabel(20, k);
    EXPECT_EQ(labels.join(' '), "20:00 21:00 22:00 23:00 0:00 1:00 2:00 3:00 4:00 5:00 6:00 7:00 8:00");
}

TEST(SmenFrameRules, HourCaptionWithDescriptionFormatAndMisfit)
{
    EXPECT_EQ(ShiftHourCaption(QStringLiteral("%d-%d"), 23, 0), "23-0");
    // A format that does not take two integers shows its marker, never garbage.
    EXPECT_EQ(ShiftHourCaption(QStringLiteral("%s"), 8, 0), FormatMisfitText(QStringLiteral("%s")));
}

TEST(SmenFrameRules, StateTextByStatusBits)
{
    // Without 0x8000 these cases read as no connection. With it, 0x0100 means speed noise and bit
    // 0x0001 or 0x0002 means a load cell fault. 0x8103 shows that speed noise wins when both are
    // set.
    const std::vector<std::pair<uint16_t, QString>> cases = {
        {0x8000, QStringLiteral("OK")},
        {0x8100, QStringLiteral("помехи скорости")},
        {0x8002, QStringLiteral("сбой тензодатчика")},
        {0x8001, QStringLiteral("сбой тензодатчика")},
        {0x8103, QStringLiteral("помехи скорости")},
        {0x0100, QStringLiteral("нет связи")},
        {0x0000, QStringLiteral("нет связи")}};
    for (const auto& [status, text] : cases)
        EXPECT_EQ(DetailStateText(status), text) << std::hex << status;
}

TEST(SmenFrameRules, DetailNumbersUseRegionalSeparator)
{
    // The test environment sets Russian regional settings.
    EXPECT_EQ(DetailNumberText(12.5, 2), "12,50");
    EXPECT_EQ(DetailNumberText(12345.6789, 3), "12345,679");  // no grouping
    EXPECT_EQ(DetailNumberText(0, 2), "0,00");
}

TEST(SmenFrameRules, TitleColumnIsWidestTitlePlusAQuarter)
{
    // Width times 1.25, truncated: 7 gives 8.75, kept as 8.
    EXPECT_EQ(TitleColumnWidth(100), 125);
    EXPECT_EQ(TitleColumnWidth(7), 8);
    EXPECT_EQ(TitleColumnWidth(0), 0);
}

TEST(SmenFrameRules, BarGeometry)
{
    const TBarLayout l = ShiftBarLayout(300, 150, 10, 12);
    EXPECT_EQ(l.step, 21);  // (300 - 40) / 12
    EXPECT_EQ(l.limit, 138);
    // Hour lines start at x = 20 and advance by step, so LineX(12) = 20 + 12 * 21 = 272.
    EXPECT_EQ(l.LineX(0), 20);
    EXPECT_EQ(l.LineX(12), 272);
    // Hour 0, 50 px, pen 1: from (23, 99) to (39, 149), right and bottom exclusive.
    EXPECT_EQ(l.BarRect(0, 50, 1), QRect(QPoint(23, 99), QPoint(38, 148)));
    EXPECT_EQ(l.BarRect(3, 1000, 1).height(), l.limit);  // clamped to the limit
    EXPECT_TRUE(l.BarRect(3, 0, 1).isEmpty());
    // The repaint slot of a bar covers the bar at any height and stays between its lines.
    const QRect slot = l.BarSlot(5, 2);
    EXPECT_TRUE(slot.contains(l.BarRect(5, l.limit, 2)));
    // The strict comparisons keep the slot off both hour lines, so repainting one bar leaves the
    // grid alone.
    EXPECT_GT(slot.left(), l.LineX(5));
    EXPECT_LT(slot.right(), l.LineX(6));
    EXPECT_TRUE(ShiftBarLayout(300, 150, 10, 0).Empty());
}

class SmenReportLines : public ::testing::Test {
protected:
    // Members are built in declaration order, so clock exists before scoped takes its address and
    // is destroyed after it.
    TShiftStateGuard guard;
    TVirtualClock clock;
    TScopedClock scoped{&clock};
};

TEST_F(SmenReportLines, HourInProgressThreeFillsHoursZeroToThreeAndTotal)
{
    // Twelve hours from 08:00. At 11:30 the current hour index is 3 (08, 09, 10, 11), and it is
    // updated only after the clock is set.
    SetShift(8, 12);
    clock.Set(Day(11, 30));
    SmenShedule.UpdateCurrentHour();
    // Every hour gets data, but only hours 0 to 3 are printed and totalled: 100 + 200 + 300 + 400
    // = 1000, not the 7800 of all twelve.
    for (int h = 0; h < 12; ++h)
        Stat(h, 0, 0).fiscsumm = 100 * (h + 1);
    // The XML entities in the title decode to "К-1 <b>" before the report sees it.
    const auto rows = Rows(QStringLiteral(
        "<smena><divider><title>Корпус</title></divider>"
        "<conveyer><title>К-1 &lt;b&gt;</title><data usd='0' dev='0' par='fiscsumm' format='%.0f'/></conveyer></smena>"));
    const QStringList lines = ShiftReportLines(kDefaultFormat, rows);

    QStringList expected = {"<table class=conv_table_smen>", "<tr class=conv_table_smen_header><th>"};
    for (int h = 8; h < 20; ++h)
        expected << QStringLiteral("<th>%1:00-%2:00").arg(h, 2, 10, QChar('0')).arg(h + 1, 2, 10, QChar('0'));
    expected << "<th>Итог";
    // A divider row has its title and thirteen blank cells, twelve hours plus the total.
    expected << "<tr>" << "<th>Корпус";
    for (int i = 0; i <= 12; ++i)
        expected << "<td>&nbsp;";
    // The title goes in as it is, unescaped.
    expected << "<tr>" << "<th>К-1 <b>" << "<td>100" << "<td>200" << "<td>300" << "<td>400";
    for (int i = 4; i < 12; ++i)
        expected << "<td>&nbsp;";
    expected << "<td>1000" << "</table>";
    EXPECT_EQ(lines, expected);
}

TEST_F(SmenReportLines, FutureShiftFillsEveryHour)
{
    SetShift(8, 4, 1);  // tomorrow
    clock.Set(Day(15, 0));
    SmenShedule.UpdateCurrentHour();
    Stat(2, 1, 1).fiscsumm = 7;
    const auto rows =
        Rows(QStringLiteral("<smena><conveyer><data usd='1' dev='1' par='fiscsumm' format='%.0f'/></conveyer></smena>"));
    const QStringList lines = ShiftReportLines(kDefaultFormat, rows);
    const QStringList tail = lines.mid(lines.indexOf("<th>Итог") + 1);
    // All four hours print, with zeros where nothing was set, and hour 2's 7 is also the total.
    EXPECT_EQ(tail, (QStringList{"<tr>", "<th>Конвейер", "<td>0", "<td>0", "<td>7", "<td>0", "<td>0", "</table>"}));
}

TEST_F(SmenReportLines, StoppedKindHourWithoutStopsIsEmpty)
{
    SetShift(8, 3);
    clock.Set(Day(10, 10));  // hour index 2
    SmenShedule.UpdateCurrentHour();
    // 125 with format %d:%.2d prints as 2:05 (2 * 60 + 5). Hours 1 and 2 have no stops and print
    // blank, and the total is written as 0:02:05.
    Stat(0, 0, 2).stopped = 125;
    const auto rows =
        Rows(QStringLiteral("<smena><conveyer><data usd='0' dev='2' par='stopped' format='%d:%.2d'/></conveyer></smena>"));
    const QStringList lines = ShiftReportLines(kDefaultFormat, rows);
    const QStringList tail = lines.mid(lines.indexOf("<th>Итог") + 1);
    EXPECT_EQ(tail, (QStringList{"<tr>", "<th>Конвейер", "<td>2:05", "<td>&nbsp;", "<td>&nbsp;", "<td>0:02:05",
                                 "</table>"}));
}
