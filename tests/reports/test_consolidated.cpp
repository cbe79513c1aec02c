// The consolidated table over a small embedded database.
#include <gtest/gtest.h>

#include "config/paths.h"
#include "report_test_db.h"
#include "reports/datamodule_arm.h"

namespace {
// k1 has koeff 3 and a first device with koeff 2. k2 carries its own format, and s divides by a
// denominator with koeff 2. s2's device 0:3 has no rows, and s3 has a usd 7 device and an empty
// denominator. f2 and k4 have no title, and k3 has no data.
const char* const kPlant = R"(<project><plant>
  <floor id="f1"><title>Цех 1</title>
    <conveyer id="k1" koeff="3"><title>K1</title><data usd="0" dev="0" koeff="2"/><data usd="0" dev="1"/></conveyer>
    <conveyer id="k2" format="%.1f т"><title>K2</title><data usd="0" dev="1"/></conveyer>
    <summator id="s" koeff="3"><title>S</title><data usd="0" dev="0"/><data usd="0" dev="1"/>
      <denominator><data usd="0" dev="2" koeff="2"/></denominator></summator>
    <summator id="s2"><title>S2</title><data usd="0" dev="3"/></summator>
    <summator id="s3"><title>S3</title><data usd="0" dev="1"/><data usd="7" dev="0"/><denominator/></summator>
  </floor>
  <floor id="f2">
    <conveyer id="k3"><title>K3</title></conveyer>
    <conveyer id="k4"><data usd="0" dev="3"/></conveyer>
  </floor>
</plant></project>)";

class ConsolidatedTest : public TReportFixture {
protected:
    ConsolidatedTest() : TReportFixture(kPlant) {}
    void SetUp() override
    {
        ASSERT_TRUE(db.Ready()) << db.Error().toStdString();
        // Interval 08:00..11:00 of 1 March 2010; records just outside it are not counted.
        ASSERT_TRUE(db.Insert({
            {At(2010, 3, 1, 7, 59, 40), 0, 0, 999, 0, 5, 5, 5},
            {At(2010, 3, 1, 8, 59, 30), 0, 0, 60, 0, 0, 0, 0},
            {At(2010, 3, 1, 9, 0, 5), 0, 0, 40, 0, 0, 2, 3725},
            {At(2010, 3, 1, 8, 30), 0, 1, 50, 0, 3, 0, 0},
            {At(2010, 3, 1, 10, 15), 0, 2, 75, 0, 0, 0, 0},
            {At(2010, 3, 1, 11, 0, 0), 0, 0, 777, 0, 9, 9, 9},
        })) << db.Error().toStdString();
        // Hours 8 and 11 on the given date make 08:00 to 11:00. The rows at 07:59:40 and at
        // exactly 11:00 are left out, so the end is not included. That leaves 0:0 with 60 + 40 =
        // 100 mass, 2 speed errors and 3725 stopped seconds, printed as 01:02:05. It also leaves
        // 0:1 with 50 and 3 link errors, and 0:2 with 75.
        arm.SetReportInterval(8, 11, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    }
    QString tag(const QStringList& params) { return arm.page_prodHTMLTag(QStringLiteral("consolidated"), params); }
};
}  // namespace

TEST_F(ConsolidatedTest, RowsOfEveryKindOfObject)
{
    // Floors are chosen alongside their objects. Each floor row spans the five columns, the name
    // column included.
    choose({"f1", "k1", "k2", "s", "s2", "s3", "f2", "k3", "k4"});
    const QString expected = QStringLiteral(
        "<table class=conv_table_cons>\n"
        "<tr class=conv_table_cons_header><th>Объекты<th>Ошибки связи<th>Ошибки скорости<th>Простои, ч:м:с<th>Суммарная масса"
        "<tr class=conv_table_cons_floor><th colspan=5>Цех 1\n"
        // first data only, its koeff 2 and the object's koeff 3: 100 * 2 * 3; no link errors: &nbsp
        "<tr class=conv_table_cons_conv ><th>K1<td>&nbsp<td>2<td>01:02:05<td>600.00\n"
        "<tr class=conv_table_cons_conv ><th>K2<td>3<td>&nbsp<td>&nbsp<td>50.0 т\n"
        // (100 + 50) * 3 / (75 * 2); counts of the numerator devices
        "<tr class=conv_table_cons_summ ><th>S<td>3<td>2<td>01:02:05<td>3.00\n"
        // no records: empty counts, a zero mass
        "<tr class=conv_table_cons_summ ><th>S2<td>&nbsp<td>&nbsp<td>&nbsp<td>0.00\n"
        // a denominator without data divides by zero: mass 0
        "<tr class=conv_table_cons_summ ><th>S3<td>3<td>&nbsp<td>&nbsp<td>0.00\n"
        "<tr class=conv_table_cons_floor><th colspan=5>&nbsp\n"
        "<tr class=conv_table_cons_conv ><th>K3<td>&nbsp<td>&nbsp<td>&nbsp<td>&nbsp\n"
        "<tr class=conv_table_cons_conv ><th>&nbsp<td>&nbsp<td>&nbsp<td>&nbsp<td>&nbsp\n"
        "</table>");
    // nonsense is neither a column nor prec=, so it adds nothing. K1 reads only its first device,
    // 0:0, so 0:1's 3 link errors show for K2, S and S3 but not for K1.
    EXPECT_EQ(tag({"LINKERR", "SPEEDERR", "STOPPED", "FISCSUMM", "prec=2", "nonsense"}), expected);
}

TEST_F(ConsolidatedTest, ColumnOrderPrecisionAndEmptyInterval)
{
    choose({"k1", "s2"});
    // Columns come in parameter order, and prec=0 applies wherever it stands. No floor row is
    // printed because no floor is chosen.
    EXPECT_EQ(tag({"FISCSUMM", "prec=0", "LINKERR"}),
              QStringLiteral("<table class=conv_table_cons>\n"
                             "<tr class=conv_table_cons_header><th>Объекты<th>Суммарная масса<th>Ошибки связи"
                             "<tr class=conv_table_cons_conv ><th>K1<td>600<td>&nbsp\n"
                             "<tr class=conv_table_cons_summ ><th>S2<td>0<td>&nbsp\n"
                             "</table>"));
    // begin = end: nothing is found; the default format prints zero with three decimals.
    arm.SetReportInterval(8, 8, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    // With no rows the conveyor's mass cell is &nbsp, while the summator still prints a number.
    EXPECT_EQ(tag({"FISCSUMM"}),
              QStringLiteral("<table class=conv_table_cons>\n"
                             "<tr class=conv_table_cons_header><th>Объекты<th>Суммарная масса"
                             "<tr class=conv_table_cons_conv ><th>K1<td>&nbsp\n"
                             "<tr class=conv_table_cons_summ ><th>S2<td>0.000\n"
                             "</table>"));
}

TEST_F(ConsolidatedTest, SameDeviceUnderTwoObjectsCountsInBoth)
{
    // Both read device 0:1, and each row shows all 3 of its link errors.
    choose({"k2", "s3"});
    EXPECT_EQ(tag({"LINKERR"}), QStringLiteral("<table class=conv_table_cons>\n"
                                               "<tr class=conv_table_cons_header><th>Объекты<th>Ошибки связи"
                                               "<tr class=conv_table_cons_conv ><th>K2<td>3\n"
                                               "<tr class=conv_table_cons_summ ><th>S3<td>3\n"
                                               "</table>"));
}
