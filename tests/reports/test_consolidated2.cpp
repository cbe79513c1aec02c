// The counter-based consolidated rows over a small embedded database.
#include <gtest/gtest.h>

#include "report_test_db.h"
#include "reports/datamodule_arm.h"

namespace {
// k1 has object koeff 5 and device koeff 2. s1 adds 1:1 with koeff 2 and a usd 4 device, and s2's
// denominator is 0:1 and 0:3. s3 has an empty denominator, k4 has no data and s4 has only a
// denominator.
const char* const kPlant = R"(<project><plant>
  <floor id="f1"><title>Цех 1</title>
    <conveyer id="k1" koeff="5"><title>K1</title><data usd="0" dev="0" koeff="2"/></conveyer>
    <conveyer id="k2"><title>K2</title><data usd="0" dev="1"/></conveyer>
    <conveyer id="k3"><title>K3</title><data usd="0" dev="2"/></conveyer>
  </floor>
  <floor id="f2">
    <summator id="s1"><title>S1</title><data usd="1" dev="0"/><data usd="1" dev="1" koeff="2"/><data usd="4" dev="0"/>
      <denominator><data usd="0" dev="0"/></denominator></summator>
    <summator id="s2"><title>S2</title><data usd="1" dev="0"/>
      <denominator><data usd="0" dev="1"/><data usd="0" dev="3"/></denominator></summator>
    <summator id="s3"><title>S3</title><data usd="1" dev="1"/><denominator/></summator>
    <conveyer id="k4"><title>K4</title></conveyer>
    <summator id="s4"><title>S4</title><denominator><data usd="1" dev="0"/></denominator></summator>
  </floor>
</plant></project>)";

class Consolidated2Test : public TReportFixture {
protected:
    Consolidated2Test() : TReportFixture(kPlant) {}
    void SetUp() override
    {
        // SetUp stops the test, printing Error(), if the database or the rows fail.
        ASSERT_TRUE(db.Ready()) << db.Error().toStdString();
        // Counter marks are read around the begin and end. 0:0 goes from 1000 to 1150, a gain of
        // 150, and 0:1 has no begin mark. 0:2 goes from 999999990 to 10, and the expected 20
        // equals 10 + 1000000000 - 999999990. 0:3 begins at 0, 1:0 goes from 2000 to 2300, and 1:1
        // goes from 100 to 160. Marks 20 s or 90 s off give no remark, while marks 3 or 15 minutes
        // off do.
        ASSERT_TRUE(db.Insert({
            {At(2010, 3, 1, 6, 10), 0, 0, 0, 900},
            {At(2010, 3, 1, 7, 59, 40), 0, 0, 0, 1000},           // 20 s before the begin: no remark
            {At(2010, 3, 1, 9, 59, 30), 0, 0, 0, 1150},
            {At(2010, 3, 1, 9, 59), 0, 1, 0, 500, 4},              // no start mark
            {At(2010, 3, 1, 7, 57), 0, 2, 0, 999999990},           // 3 minutes before the begin
            {At(2010, 3, 1, 9, 59, 50), 0, 2, 0, 10, 1, 0, 65},    // the counter wrapped
            {At(2010, 3, 1, 7, 59), 0, 3, 0, 0},                   // a counter of 0 counts as no mark
            {At(2010, 3, 1, 9, 59), 0, 3, 0, 100},
            {At(2010, 3, 1, 7, 59, 59), 1, 0, 0, 2000},
            {At(2010, 3, 1, 9, 59, 59), 1, 0, 0, 2300, 2},
            {At(2010, 3, 1, 7, 58, 30), 1, 1, 0, 100},             // 1.5 minutes: no remark
            {At(2010, 3, 1, 9, 45), 1, 1, 0, 160},                 // 15 minutes before the end
            {At(2010, 3, 1, 10, 30), 1, 1, 0, 999},                // after the end
        })) << db.Error().toStdString();
        arm.SetReportInterval(8, 10, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    }
    QString tag(const QStringList& params) { return arm.page_prodHTMLTag(QStringLiteral("consolidated2"), params); }
};
}  // namespace

TEST_F(Consolidated2Test, MarksRemarksAndColumns)
{
    // Rows are numbered straight through both floors, and floor rows take no number.
    choose({"f1", "k1", "k2", "k3", "f2", "s1", "s2", "s3", "k4", "s4"});
    const QString rem = QStringLiteral("<td class=conv_table_cons_rem >");
    const QString tail = QStringLiteral("<td><td>a b");
    // S2's 6 link errors are 1:0's 2 plus 0:1's 4, so denominator devices count here. S4's 2 come
    // from its denominator's 1:0 alone.
    const QString expected =
        QStringLiteral("<tr class=conv_table_cons_floor><th colspan=8>Цех 1")
        // device koeff 2 times 150; the conveyor's own koeff is not applied
        + QStringLiteral("<tr class=conv_table_cons_conv ><td>1<th>K1<td>300.0<td>0<td>") + rem + tail
        + QStringLiteral("<tr class=conv_table_cons_conv ><td>2<th>K2<td>0.0<td>4<td>") + rem
        + QStringLiteral("Начальная отметка конвейера 0:1 не найдена <br>") + tail
        + QStringLiteral("<tr class=conv_table_cons_conv ><td>3<th>K3<td>20.0<td>1<td>00:01:05") + rem
        + QStringLiteral("Начальная отметка конвейера 0:2 взята 01.03.2010 07:57:00<br>") + tail
        + QStringLiteral("<tr class=conv_table_cons_floor><th colspan=8>&nbsp")
        // (300 + 2 * 60) / 150
        + QStringLiteral("<tr class=conv_table_cons_summ ><td>4<th>S1<td>2.8<td>2<td>") + rem
        + QStringLiteral("Конечная отметка конвейера 1:1 взята 01.03.2010 09:45:00<br>"
                         "Ошибка указания адреса объекта 4:0<br>")
        + tail
        // the denominator's devices lack a start mark or have a zero counter
        + QStringLiteral("<tr class=conv_table_cons_summ ><td>5<th>S2<td>0.0<td>6<td>") + rem
        + QStringLiteral("Начальная отметка конвейера 0:1 не найдена <br>Нулевой знаменатель формулы<br>") + tail
        // a denominator without data does not divide
        + QStringLiteral("<tr class=conv_table_cons_summ ><td>6<th>S3<td>60.0<td>0<td>") + rem
        + QStringLiteral("Конечная отметка конвейера 1:1 взята 01.03.2010 09:45:00<br>") + tail
        + QStringLiteral("<tr class=conv_table_cons_conv ><td>7<th>K4<td>?<td>?<td>?") + rem + tail
        + QStringLiteral("<tr class=conv_table_cons_summ ><td>8<th>S4<td>0.0<td>2<td>") + rem
        + QStringLiteral("Отсутствует адрес объекта<br>") + tail;
    // colspan=8 counts the name cell plus the seven columns. An EMPTYCOL with nothing after '='
    // gives an empty cell, and one with text gives that text. prec=1 sets one decimal.
    EXPECT_EQ(tag({"num", "FISCSUMM", "LINKERR", "STOPPED", "REMARK", "EMPTYCOL=", "EMPTYCOL=a b", "prec=1"}), expected);
}

TEST_F(Consolidated2Test, NumberingAcrossFloorsWithoutDividers)
{
    choose({"f1", "k1", "f2", "s3"});
    // nodiv drops the floor rows, and EMPTYCOL=x=y prints y, not x=y. With no prec the mass has
    // three decimals.
    EXPECT_EQ(tag({"num", "nodiv", "FISCSUMM", "EMPTYCOL=x=y"}),
              QStringLiteral("<tr class=conv_table_cons_conv ><td>1<th>K1<td>300.000<td>y"
                             "<tr class=conv_table_cons_summ ><td>2<th>S3<td>60.000<td>y"));
    // Without the mass column no mark is read, so the remarks stay empty.
    EXPECT_EQ(tag({"REMARK", "SPEEDERR"}),
              QStringLiteral("<tr class=conv_table_cons_floor><th colspan=3>Цех 1"
                             "<tr class=conv_table_cons_conv ><th>K1<td class=conv_table_cons_rem ><td>0"
                             "<tr class=conv_table_cons_floor><th colspan=3>&nbsp"
                             "<tr class=conv_table_cons_summ ><th>S3<td class=conv_table_cons_rem ><td>0"));
}

TEST_F(Consolidated2Test, EmptyIntervalFindsNoEndMarks)
{
    choose({"k1"});
    // With begin equal to end no end mark is found for 0:0. The mass prints 0, the link error cell
    // stays empty and the remark names the device.
    arm.SetReportInterval(8, 8, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    EXPECT_EQ(tag({"FISCSUMM", "LINKERR", "REMARK"}),
              QStringLiteral("<tr class=conv_table_cons_conv ><th>K1<td>0.000<td><td class=conv_table_cons_rem >"
                             "Конечная отметка конвейера 0:0 не найдена <br>"));
}
