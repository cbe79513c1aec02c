// The hourly tables over a small embedded database.
#include <gtest/gtest.h>

#include "report_test_db.h"
#include "reports/datamodule_arm.h"

namespace {
// Each conveyer maps to one device pair given by usd and dev. K1 and K1bis share 0:0, K2 is on
// 0:1, N is on 1:0 and gets only the records of 7 to 9 March, and X names usd 9, which no record
// uses. The summator S shares the floor with them and is on 0:2.
const char* const kPlant = R"(<project><plant>
  <floor id="f1"><title>Цех</title>
    <conveyer id="k1"><title>K1</title><data usd="0" dev="0"/></conveyer>
    <conveyer id="k2"><title>K2</title><data usd="0" dev="1"/></conveyer>
    <conveyer id="k1bis"><title>K1bis</title><data usd="0" dev="0"/></conveyer>
    <conveyer id="night"><title>N</title><data usd="1" dev="0"/></conveyer>
    <conveyer id="bad"><title>X</title><data usd="9" dev="0"/></conveyer>
    <summator id="s"><title>S</title><data usd="0" dev="2"/></summator>
  </floor>
</plant></project>)";

// Each test gets a database filled the same way by SetUp, then picks its objects with choose, sets
// the interval and compares the whole produced table.
class ConvHouredTest : public TReportFixture {
protected:
    ConvHouredTest() : TReportFixture(kPlant) {}
    void SetUp() override
    {
        // If the embedded database did not open, the test stops here, before any insert or report
        // runs against it.
        ASSERT_TRUE(db.Ready()) << db.Error().toStdString();
        // The 8:59:30 and 9:00:05 records of 0:0 land in hour 8 and hour 9. The third value
        // becomes the mass column divided by 1000, so 60 gives 0.060. The last value of the
        // 9:00:05 record, 3725 seconds, is shown as 01:02:05.
        ASSERT_TRUE(db.Insert({
            // 1 March: two records of 0:0 on both sides of 09:00, one of 0:1, one of an unchosen device
            {At(2010, 3, 1, 8, 59, 30), 0, 0, 60, 0, 0, 0, 0},
            {At(2010, 3, 1, 9, 0, 5), 0, 0, 40, 0, 0, 0, 3725},
            {At(2010, 3, 1, 8, 30), 0, 1, 50, 0, 3, 0, 0},
            {At(2010, 3, 1, 10, 15), 0, 2, 75, 0, 0, 0, 0},
            // 7..9 March (Sunday to Tuesday) around midnight on device 1:0
            {At(2010, 3, 7, 22, 10), 1, 0, 500, 0, 0, 0, 0},
            {At(2010, 3, 7, 23, 10), 1, 0, 1000, 0, 0, 0, 0},
            {At(2010, 3, 8, 0, 10), 1, 0, 2000, 0, 0, 0, 60},
            {At(2010, 3, 8, 23, 10), 1, 0, 3000, 0, 0, 0, 0},
            {At(2010, 3, 9, 0, 10), 1, 0, 4000, 0, 0, 0, 0},
        })) << db.Error().toStdString();
    }
};

// One row: the label cell and the value cells, each followed by a line feed.
QString row(const QString& head, const QStringList& cells)
{
    QString t = head;
    // An empty string still yields a "<td>" and a line feed, so a blank cell in an expected list
    // stands for a cell the table prints empty.
    for (const QString& c : cells)
        t += QStringLiteral("<td>") + c + u'\n';
    return t;
}
QString hourRow(const QString& label, const QStringList& cells)
{
    return row(QStringLiteral("<tr><td><nobr>") + label + QStringLiteral("</nobr>"), cells);
}
QString subRow(const QString& label, const QStringList& cells)
{
    return row(QStringLiteral("<tr class=conv_table_convh_daily><td><nobr>") + label + QStringLiteral("</nobr>"), cells);
}
// The total row opens with a <th> label and no <nobr>, unlike the hour and subtotal rows.
QString totalRow(const QStringList& cells)
{
    return row(QStringLiteral("<tr class=conv_table_convh_total><th>Итого"), cells);
}
}  // namespace

// Hours 8 to 11 are asked for, but only hours 8 and 9 hold records of the chosen conveyors, so
// rows for 10 and 11 are expected to be absent.
TEST_F(ConvHouredTest, HourRowsOnlyForHoursWithData)
{
    // Choosing the floor and the summator adds no columns; only the conveyors K1 and K2 get column
    // groups.
    choose({"f1", "k1", "k2", "s"});
    // Both days are 1 March, so the interval runs from 08:00 to 11:00 of that day.
    arm.SetReportInterval(8, 11, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    // Within an hour row, zero error counts and zero stop times are printed as blank cells, while
    // masses are always printed. K2 has no record in hour 9 and still shows 0.000 there. The total
    // row prints zeros as "0" and "00:00:00", and K1's mass is 0.060 + 0.040 = 0.100.
    const QString expected =
        QStringLiteral("<table class=conv_table_convh>\n"
                       "<tr class=conv_table_convh_header><th rowspan=2>Дата/Время<th colspan=3>K1<th colspan=3>K2\n"
                       "<tr class=conv_table_convh_header>"
                       "<th>Ошибки связи<th>Простои, ч:м:с<th>Суммарная масса, т"
                       "<th>Ошибки связи<th>Простои, ч:м:с<th>Суммарная масса, т\n")
        + hourRow(QStringLiteral("01.03.2010 08:00:00-08:59:59"), {"", "", "0.060", "3", "", "0.050"})
        + hourRow(QStringLiteral("01.03.2010 09:00:00-09:59:59"), {"", "01:02:05", "0.040", "", "", "0.000"})
        + totalRow({"0", "01:02:05", "0.100", "3", "00:00:00", "0.050"}) + QStringLiteral("</table>");
    // The order of the parameters sets the order of the three columns inside each conveyor group.
    EXPECT_EQ(arm.page_prodHTMLTag(QStringLiteral("convhoured"), {"LINKERR", "STOPPED", "FISCSUMM"}), expected);
}

// K1 and K1bis both name device 0:0. Only K1bis, the later one in the plant, receives that
// device's mass; K1 shows zero, like X, whose usd 9 matches no record.
TEST_F(ConvHouredTest, SameDeviceTwiceFeedsTheLaterConveyor)
{
    choose({"k1", "k1bis", "bad"});
    // From 08:00 to 09:00, only the 8:59:30 record (60) falls inside; the 9:00:05 record does not.
    arm.SetReportInterval(8, 9, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    const QString expected =
        QStringLiteral("<table class=conv_table_convh>\n"
                       "<tr class=conv_table_convh_header><th rowspan=2>Дата/Время<th colspan=1>K1<th colspan=1>K1bis<th colspan=1>X\n"
                       "<tr class=conv_table_convh_header><th>Суммарная масса, т<th>Суммарная масса, т<th>Суммарная масса, т\n")
        + hourRow(QStringLiteral("01.03.2010 08:00:00-08:59:59"), {"0.0", "0.1", "0.0"})
        + totalRow({"0.0", "0.1", "0.0"}) + QStringLiteral("</table>");
    // With prec=1, 0.060 is printed as 0.1 and zero as 0.0, in the rows and in the total alike.
    EXPECT_EQ(arm.page_prodHTMLTag(QStringLiteral("convhoured"), {"FISCSUMM", "prec=1"}), expected);
}

// convhoured2 labels hours as "dd.mm.yy hhч" and names its columns "Простои" and "Наработка".
// Every case here shares the same header and total, and differs only in the rows between them.
TEST_F(ConvHouredTest, PeriodSubtotals)
{
    choose({"night"});
    // From 23:00 of 7 March to 01:00 of 9 March. The 22:10 record of 7 March (500) falls before
    // the start, so four hour rows remain, worth 1, 2, 3 and 4.
    arm.SetReportInterval(23, 1, At(2010, 3, 7, 0), At(2010, 3, 9, 0));
    const QString head = QStringLiteral(
        "<table class=conv_table_convh>\n"
        "<tr class=conv_table_convh_header><th rowspan=2>Дата/Время<th colspan=2>N\n"
        "<tr class=conv_table_convh_header><th>Простои<th>Наработка\n");
    const QString h23 = hourRow(QStringLiteral("07.03.10 23ч"), {"", "1.000"});
    const QString h00 = hourRow(QStringLiteral("08.03.10 00ч"), {"00:01:00", "2.000"});
    const QString h23b = hourRow(QStringLiteral("08.03.10 23ч"), {"", "3.000"});
    const QString h00b = hourRow(QStringLiteral("09.03.10 00ч"), {"", "4.000"});
    // The grand total is 1 + 2 + 3 + 4 = 10.000, and the single 60-second stop of 8 March 00:10
    // gives 00:01:00.
    const QString total = totalRow({"00:01:00", "10.000"}) + QStringLiteral("</table>");

    struct Case {
        const char* name;
        QStringList params;
        QString body;
    };
    // With days, the 8 March subtotal is 2 + 3 = 5.000. With weeks, the second subtotal is 2 + 3 +
    // 4 = 9.000. With months, one subtotal holds everything. A period of "x" is not a number, so
    // no subtotal is added. With nohours, only subtotal rows remain, labelled by the format
    // picture.
    const Case cases[] = {
        {"no period", {"STOPPED", "FISCSUMM"}, h23 + h00 + h23b + h00b},
        // The first hour (the last of 7 March) opens its own day.
        {"days", {"STOPPED", "FISCSUMM", "period=1"},
         h23 + subRow(QStringLiteral("07.03.10"), {"", "1.000"}) + h00 + h23b
             + subRow(QStringLiteral("08.03.10"), {"00:01:00", "5.000"}) + h00b
             + subRow(QStringLiteral("09.03.10"), {"", "4.000"})},
        // ISO weeks: Sunday 7 March is in week 9, Monday 8 March opens week 10.
        {"weeks", {"STOPPED", "FISCSUMM", "period=2"},
         h23 + subRow(QStringLiteral("07.03.10"), {"", "1.000"}) + h00 + h23b + h00b
             + subRow(QStringLiteral("09.03.10"), {"00:01:00", "9.000"})},
        {"months", {"STOPPED", "FISCSUMM", "period=3"},
         h23 + h00 + h23b + h00b + subRow(QStringLiteral("мар 2010"), {"00:01:00", "10.000"})},
        // Any other period: one subtotal labelled like the last hour.
        {"period 4", {"STOPPED", "FISCSUMM", "period=4"},
         h23 + h00 + h23b + h00b + subRow(QStringLiteral("09.03.10 00ч"), {"00:01:00", "10.000"})},
        {"period not a number", {"STOPPED", "FISCSUMM", "period=x"}, h23 + h00 + h23b + h00b},
        {"hours hidden, own label", {"STOPPED", "FISCSUMM", "period=1", "nohours", "format=dd mmmm"},
         subRow(QStringLiteral("07 марта"), {"", "1.000"}) + subRow(QStringLiteral("08 марта"), {"00:01:00", "5.000"})
             + subRow(QStringLiteral("09 марта"), {"", "4.000"})},
        {"hour label format, last one wins", {"STOPPED", "FISCSUMM", "format=x", "format=\"hh:nn dd.mm\""},
         hourRow(QStringLiteral("23:00 07.03"), {"", "1.000"}) + hourRow(QStringLiteral("00:00 08.03"), {"00:01:00", "2.000"})
             + hourRow(QStringLiteral("23:00 08.03"), {"", "3.000"}) + hourRow(QStringLiteral("00:00 09.03"), {"", "4.000"})},
    };
    // Each case runs against the same fixture data and interval, so any difference comes from the
    // parameters alone.
    for (const Case& c : cases) {
        // The case is const, so the parameter list is copied before its quotes are stripped.
        QStringList params = c.params;
        // Quotes are the template's business; here the processor has already removed them.
        params.replaceInStrings(QStringLiteral("\""), QString());
        // The case name is streamed into the failure message, so a mismatch shows which period
        // variant broke.
        EXPECT_EQ(arm.page_prodHTMLTag(QStringLiteral("convhoured2"), params), head + c.body + total) << c.name;
    }
}

// A day's subtotal is expected right after that day's last hour row, even when the interval
// crosses midnight.
TEST_F(ConvHouredTest, DailySubtotalsAcrossMidnight)
{
    // The 23:10 record of 8 March lies after 02:00 of 8 March, so it is left out. The rows are 0.5
    // and 1 for 7 March, giving 1.500, and 2 for 8 March. The total is 0.5 + 1 + 2 = 3.500.
    choose({"night"});
    // From 22:00 of 7 March to 02:00 of 8 March.
    arm.SetReportInterval(22, 2, At(2010, 3, 7, 0), At(2010, 3, 8, 0));
    EXPECT_EQ(arm.page_prodHTMLTag(QStringLiteral("convhoured2"), {"FISCSUMM", "period=1"}),
              QStringLiteral("<table class=conv_table_convh>\n"
                             "<tr class=conv_table_convh_header><th rowspan=2>Дата/Время<th colspan=1>N\n"
                             "<tr class=conv_table_convh_header><th>Наработка\n")
                  + hourRow(QStringLiteral("07.03.10 22ч"), {"0.500"}) + hourRow(QStringLiteral("07.03.10 23ч"), {"1.000"})
                  + subRow(QStringLiteral("07.03.10"), {"1.500"})
                  + hourRow(QStringLiteral("08.03.10 00ч"), {"2.000"}) + subRow(QStringLiteral("08.03.10"), {"2.000"})
                  + totalRow({"3.500"}) + QStringLiteral("</table>"));
}

// Both hourly tags are expected to give the same failure text for each wrong choice.
TEST_F(ConvHouredTest, FailureTexts)
{
    arm.SetReportInterval(8, 11, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    struct Case {
        const char* name;
        QStringList objects;
        QStringList params;
        const char16_t* text;
    };
    // Parameter names are matched by case, so "linkerr" is no field, and prec=1 alone selects no
    // column. Choosing only the floor and the summator counts as no conveyor. N has records only
    // on 7 to 9 March, so the interval on 1 March finds none.
    const Case cases[] = {
        {"no field", {"k1"}, {"prec=1", "linkerr"}, u"<p>Поля не указаны</p>"},
        {"nothing chosen", {}, {"FISCSUMM"}, u"<p>Конвейеры не выбраны</p>"},
        {"no conveyor", {"f1", "s"}, {"FISCSUMM"}, u"<p>Конвейеры не выбраны</p>"},
        {"no usable device", {"bad"}, {"FISCSUMM"}, u"<p>Объекты не указаны</p>"},
        {"no record in the interval", {"night"}, {"FISCSUMM"}, u"<p>Данные отсутствуют</p>"},
    };
    // Each case picks its objects anew before both tags run, and the failure message names the
    // case and the tag.
    for (const Case& c : cases) {
        choose(c.objects);
        for (const char* tag : {"convhoured", "convhoured2"})
            EXPECT_EQ(arm.page_prodHTMLTag(QString::fromLatin1(tag), c.params), QString::fromUtf16(c.text)) << c.name << " " << tag;
    }
}
