// The consolidated table with notes over a small embedded database.
#include <gtest/gtest.h>

#include "report_test_db.h"
#include "reports/datamodule_arm.h"

namespace {
// s1 has a usd that is not a number, and s5 has a device 0:9 and no title; both get the source
// note. s2 divides by 0:2, and k2 has no data.
const char* const kPlant = R"(<project><plant>
  <floor id="f1"><title>Цех</title>
    <conveyer id="k1" koeff="5"><title>K1</title><data usd="0" dev="0" koeff="2"/></conveyer>
    <conveyer id="k2"><title>K2</title></conveyer>
    <summator id="s1"><title>S1</title><data usd="x" dev="0"/><data usd="0" dev="1"/></summator>
    <summator id="s2"><title>S2</title><data usd="0" dev="0"/><denominator><data usd="0" dev="2"/></denominator></summator>
    <summator id="s3" koeff="2"><title>S3</title><data usd="0" dev="1"/><data usd="0" dev="3"/></summator>
    <summator id="s4"><title>S4</title><data usd="0" dev="3"/><data usd="0" dev="2"/></summator>
    <conveyer id="k5"><title>K5</title><data usd="0" dev="2"/></conveyer>
    <summator id="s5"><data usd="0" dev="0"/><data usd="0" dev="9"/></summator>
  </floor>
</plant></project>)";

class Consolidated3Test : public TReportFixture {
protected:
    Consolidated3Test() : TReportFixture(kPlant) {}
    void SetUp() override
    {
        ASSERT_TRUE(db.Ready()) << db.Error().toStdString();
        // In 08:00 to 10:00, 0:0 sums 150 with 3725 stopped seconds, 0:1 has 30 and 2 link errors,
        // and 0:3 has 20. 0:2's only row falls before the begin.
        ASSERT_TRUE(db.Insert({
            {At(2010, 3, 1, 8, 30), 0, 0, 100},
            {At(2010, 3, 1, 9, 30), 0, 0, 50, 0, 0, 0, 3725},
            {At(2010, 3, 1, 8, 30), 0, 1, 30, 0, 2},
            {At(2010, 3, 1, 7, 30), 0, 2, 999, 0, 7},  // before the interval
            {At(2010, 3, 1, 8, 30), 0, 3, 20},
        })) << db.Error().toStdString();
        arm.SetReportInterval(8, 10, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    }
    QString tag(const QStringList& params) { return arm.page_prodHTMLTag(QStringLiteral("consolidated3"), params); }
};
}  // namespace

TEST_F(Consolidated3Test, RowsAndNotes)
{
    choose({"f1", "k1", "k2", "s1", "s2", "s3", "s4", "k5", "s5"});
    const QString expected = QStringLiteral(
        "<table class=conv_table_cons>\n"
        "<tr class=conv_table_cons_header><th>Объекты<th>Простои, ч:м:с<th>Ошибки связи<th>Суммарная масса"
        "<tr class=conv_table_cons_floor><th colspan=4>Цех"
        "<tr class=conv_table_cons_conv ><th>K1<td>01:02:05<td>0<td>300.000"
        "<tr class=conv_table_cons_conv ><th>K2<td>?<td>?<td>?"
        "<tr class=conv_table_cons_summ ><th>S1<td><td>2<td>30.000"
        "<tr class=conv_table_cons_summ ><th>S2<td>01:02:05<td>0<td>0.000"
        "<tr class=conv_table_cons_summ ><th>S3<td><td>2<td>100.000"
        "<tr class=conv_table_cons_summ ><th>S4<td><td>0<td>20.000"
        "<tr class=conv_table_cons_conv ><th>K5<td><td><td>0.000"
        "<tr class=conv_table_cons_summ ><th>&nbsp<td>01:02:05<td>0<td>150.000"
        "</table><p class=conv_table_cons_notes>Примечания :<br>"
        "S1 : ошибка в описании источника<br>"
        "S2 : расчет невозможен<br>"
        " : ошибка в описании источника<br></p>");
    // K1 is 150 * 2, with the object koeff 5 unused, and S3 is (30 + 20) * 2. S2's denominator has
    // no rows, so it prints 0 and gets a note. A conveyor without data prints ? in every cell.
    // Notes follow the table, one per object with a problem, each by its title.
    EXPECT_EQ(tag({"STOPPED", "LINKERR", "FISCSUMM"}), expected);
}

TEST_F(Consolidated3Test, NoNotesWithoutProblemsAndObjectFormat)
{
    // The format is set on the project's parsed document before choosing, and it outweighs prec=0,
    // giving 300.0 т.
    project.ById("k1").setAttribute(QStringLiteral("format"), QStringLiteral("%.1f т"));
    choose({"k1", "s3"});
    // No object has a problem, so no notes paragraph follows the table.
    EXPECT_EQ(tag({"FISCSUMM", "prec=0"}),
              QStringLiteral("<table class=conv_table_cons>\n"
                             "<tr class=conv_table_cons_header><th>Объекты<th>Суммарная масса"
                             "<tr class=conv_table_cons_conv ><th>K1<td>300.0 т"
                             "<tr class=conv_table_cons_summ ><th>S3<td>100"
                             "</table>"));
}
