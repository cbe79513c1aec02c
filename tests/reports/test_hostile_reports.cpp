// Report templates and choices a user can get wrong: an unterminated tag, a
// period whose begin lies after its end, a plant title of 10 MB.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config/paths.h"
#include "report_test_db.h"
#include "reports/datamodule_arm.h"

namespace {
const char* const kPlant = R"(<project><title>Фабрика</title><plant>
  <floor id="f1"><title>Цех</title>
    <conveyer id="k1"><title>K1</title><data usd="0" dev="0"/></conveyer>
    <conveyer id="k2"><title>K2</title><data usd="0" dev="1"/></conveyer>
    <summator id="s1"><title>S1</title><data usd="0" dev="0"/><denominator><data usd="0" dev="1"/></denominator></summator>
  </floor>
</plant></project>)";

class HostileReports : public TReportFixture {
protected:
    HostileReports() : TReportFixture(kPlant) {}
    void SetUp() override
    {
        ASSERT_TRUE(db.Ready()) << db.Error().toStdString();
        std::vector<TTestDb::Hour> hours;
        for (int h = 6; h < 12; ++h)
            for (int t = 0; t < 2; ++t)
                hours.push_back({At(2010, 3, 1, h, 59, 30), 0, t, 100 * (h + t), 1000 * h + t, t, 0, 60 * t});
        ASSERT_TRUE(db.Insert(hours)) << db.Error().toStdString();
        choose({"f1", "k1", "k2", "s1"});
    }
    QString Produce(const QByteArray& templateText)
    {
        const TReportOutput out = arm.ProduceContent(templateText);
        EXPECT_TRUE(out.ok) << out.error.toStdString();
        return FromCp1251(out.html);
    }
};

}  // namespace

TEST_F(HostileReports, UnterminatedTagIsCopiedAsText)
{
    arm.SetReportInterval(8, 10, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    QTemporaryDir dir;
    struct Case {
        QByteArray text;
        QString expected;
    } const cases[] = {
        // The tags before it are replaced; from "<#" on everything stays.
        {"<p><#report_begin_datetime></p>\r\n<#consolidated FISCSUMM prec=3\r\n</body",
         "<p>01 мар 2010 08:00</p>\r\n<#consolidated FISCSUMM prec=3\r\n</body"},
        // A quote opened in a value hides the '>' behind it.
        {"<#convhoured format=\"dd mmmm> <b>x</b>", "<#convhoured format=\"dd mmmm> <b>x</b>"},
        // A tag missing its '>' ends at the next '>' of the page: what lies
        // between becomes its parameters.
        {"<#report_begin_datetime\r\n<b>x</b>", "01 мар 2010 08:00x</b>"},
        {"a<#", "a<#"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("t.htm"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ToCp1251(QString::fromUtf8(c.text)));
        f.close();
        const TReportOutput out = arm.ProduceContentFromFile(path);
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        EXPECT_EQ(FromCp1251(out.html), c.expected);
    }
}

TEST_F(HostileReports, BeginAfterEndReportsAnEmptyPeriod)
{
    // Every table kind: a period from 10:00 back to 8:00 shows what the empty
    // period from 10:00 to 10:00 shows (no records), while 8:00..10:00 has data.
    struct Case {
        const char* tag;
    } const cases[] = {
        {"<#consolidated FISCSUMM LINKERR STOPPED prec=1>"},
        {"<#consolidated2 num FISCSUMM LINKERR STOPPED REMARK prec=1>"},
        {"<#consolidated3 FISCSUMM LINKERR STOPPED prec=1>"},
        {"<#convhoured FISCSUMM STOPPED>"},
        {"<#convhoured2 FISCSUMM STOPPED period=1>"},
    };
    const TDateTime day = At(2010, 3, 1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        arm.SetReportInterval(10, 8, day, day);
        const QString reversed = Produce(c.tag);
        arm.SetReportInterval(10, 10, day, day);
        const QString empty = Produce(c.tag);
        arm.SetReportInterval(8, 10, day, day);
        const QString filled = Produce(c.tag);
        EXPECT_EQ(reversed, empty);
        EXPECT_NE(reversed, filled);
        EXPECT_FALSE(reversed.contains(QStringLiteral("Ошибка"))) << reversed.toStdString();
    }
    arm.SetReportInterval(10, 8, day, day);
    EXPECT_EQ(Produce("<#convhoured FISCSUMM>"), QStringLiteral("<p>Данные отсутствуют</p>"));
    // A period reversed by whole days as well.
    arm.SetReportInterval(8, 10, day + 3, day);
    EXPECT_EQ(Produce("<#convhoured2 FISCSUMM period=1>"), QStringLiteral("<p>Данные отсутствуют</p>"));
}

TEST_F(HostileReports, MegabyteTitlesComeThrough)
{
    // Two titles of 1.5 MB each: a project file near the size limit.
    const QString title(1536 * 1024, QChar(0x0416));  // 'Ж'
    TdmArm big(&db.Db());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("project.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version='1.0' encoding='windows-1251'?><project><title>" + ToCp1251(title) +
            "</title><plant><floor><title>F</title><conveyer><title>" + ToCp1251(title) +
            "</title><data usd='0' dev='0'/></conveyer></floor></plant></project>");
    f.close();
    ASSERT_TRUE(big.OpenProject(path));
    const QDomElement floor = big.XMLProject().documentElement().firstChildElement("plant").firstChildElement("floor");
    big.AddObject(floor);
    big.AddObject(floor.firstChildElement("conveyer"));
    big.SetReportInterval(8, 10, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    const TReportOutput out = big.ProduceContent("<h1><#plant_name></h1><#consolidated FISCSUMM prec=1>");
    ASSERT_TRUE(out.ok);
    const QString html = FromCp1251(out.html);
    EXPECT_EQ(html.left(title.size() + 9), QStringLiteral("<h1>") + title + QStringLiteral("</h1>"));
    // The conveyor's row: its title, then its hours 8 and 9 (800 + 900).
    const qsizetype row = html.indexOf(QStringLiteral("<tr class=conv_table_cons_conv"));
    ASSERT_GE(row, 0);
    const qsizetype th = html.indexOf(QStringLiteral("<th>"), row);
    ASSERT_GE(th, 0);
    EXPECT_EQ(html.mid(th + 4, title.size()), title);
    EXPECT_EQ(html.mid(th + 4 + title.size(), 10), QStringLiteral("<td>1700.0"));
}
