// The failure texts of the table kinds: nothing chosen, no columns, no
// connection, a query the database rejects.
#include <gtest/gtest.h>

#include "../storage/storage_test_util.h"
#include "config/paths.h"
#include "report_test_db.h"
#include "reports/datamodule_arm.h"

namespace {
// K1 and the summator S both name device 0:1, and S also names 1:2. X is on 0:4.
const char* const kPlant = R"(<project><plant>
  <floor id="f1"><title>Цех</title>
    <conveyer id="k1"><title>K1</title><data usd="0" dev="1"/></conveyer>
    <conveyer id="bad"><title>X</title><data usd="0" dev="4"/></conveyer>
    <summator id="s"><title>S</title><data usd="1" dev="2"/><data usd="0" dev="1"/></summator>
  </floor>
</plant></project>)";

// The text field is the whole expected output of the tag, not a fragment of it.
struct Case {
    const char* name;
    const char* tag;
    QStringList objects;
    QStringList params;
    QString text;
};

// The objects are chosen through the shared helper before the tag is produced, so each case starts
// from its own choice.
void check(TdmArm& arm, const TTestProject& project, const Case& c)
{
    ChooseObjects(arm, project, c.objects);
    EXPECT_EQ(arm.page_prodHTMLTag(QString::fromLatin1(c.tag), c.params), c.text) << c.name << " " << c.tag;
}
}  // namespace

// The consolidated2 texts begin with "</table>", because that tag closes its table before any
// failure message. Parameters such as lowercase fiscsumm, REMARK, num, nodiv or prec=2 select no
// column by themselves.
TEST(ReportFailures, NothingToShow)
{
    TTestDb db;
    ASSERT_TRUE(db.Ready()) << db.Error().toStdString();
    const TTestProject project(QString::fromUtf8(kPlant));
    TdmArm arm(&db.Db());
    const Case cases[] = {
        {"no objects", "consolidated", {}, {"FISCSUMM"}, QStringLiteral("<p>Объекты не выбраны</p>")},
        {"no objects", "consolidated2", {}, {"FISCSUMM"}, QStringLiteral("</table><p>Объекты не выбраны</p>")},
        {"no objects", "consolidated3", {}, {"FISCSUMM"}, QStringLiteral("<p>Объекты не выбраны</p>")},
        {"no field", "consolidated", {"k1"}, {"prec=2", "fiscsumm", "REMARK"}, QStringLiteral("<p>Поля не указаны</p>")},
        {"no column", "consolidated2", {"k1"}, {"num", "nodiv", "prec=2"}, QStringLiteral("</table><p>Поля не указаны</p>")},
        {"no field", "consolidated3", {"k1"}, {"REMARK"}, QStringLiteral("<p>Поля не указаны</p>")},
        {"no usable device", "consolidated", {"f1", "bad"}, {"FISCSUMM"}, QStringLiteral("<p>Объекты не указаны</p>")},
    };
    for (const Case& c : cases)
        check(arm, project, c);
}

// Both the settings file and the database path lie in a folder that does not exist, so opening the
// connection fails. Every tag is expected to answer with the same connection text.
TEST(ReportFailures, ConnectionCannotBeOpened)
{
    TdmDB db(QStringLiteral("/nonexistent/conv_settings.ini"));
    TDbConnectionParams params;
    params.database = QStringLiteral("/nonexistent/folder/conv.fdb");
    params.charset = QStringLiteral("UTF8");
    db.SetParams(params);
    const TTestProject project(QString::fromUtf8(kPlant));
    TdmArm arm(&db);
    const Case cases[] = {
        {"", "consolidated", {"k1"}, {"FISCSUMM"}, QStringLiteral("<p>Ошибка соединения с базой<p>")},
        {"", "convhoured", {"k1"}, {"FISCSUMM"}, QStringLiteral("<p>Ошибка соединения с базой<p>")},
        {"", "convhoured2", {"k1"}, {"FISCSUMM"}, QStringLiteral("<p>Ошибка соединения с базой<p>")},
        {"", "consolidated2", {"k1"}, {"FISCSUMM"}, QStringLiteral("</table><p>Ошибка соединения с базой<p>")},
        {"", "consolidated3", {"k1"}, {"FISCSUMM"}, QStringLiteral("<p>Ошибка соединения с базой<p>")},
    };
    for (const Case& c : cases)
        check(arm, project, c);
}

TEST(ReportFailures, RejectedQueryQuotesItsText)
{
    // The database opens but has no tables, so every report query fails on execution.
    TTestDb db(false);  // no tables: every query is rejected
    ASSERT_TRUE(db.Ready()) << db.Error().toStdString();
    const TTestProject project(QString::fromUtf8(kPlant));
    TdmArm arm(&db.Db());
    // From 08:00 of 1 March to 20:00 of 2 March. This shows up in the quoted statements as DT >=
    // '2010-03-01 08:00:00' and DT < '2010-03-02 20:00:00'.
    arm.SetReportInterval(8, 20, At(2010, 3, 1, 0), At(2010, 3, 2, 0));
    // The message quotes the rejected statement verbatim, with its CRLF line breaks. K1 and S
    // together name 0:1 twice and 1:2 once, and the expected USDEV list holds two values. The
    // consolidated3 mass query uses :BEGINDATE and :ENDDATE parameters where the other statements
    // embed date literals. A request for one sum of an object still selects all three sums.
    const Case cases[] = {
        {"grouped sums", "consolidated", {"k1", "s"}, {"LINKERR", "FISCSUMM"},
         QStringLiteral("<p>Ошибка выполнения запроса select USDEV,\r\nSUM(LINKERR) as LINKERR,\r\nSUM(FISCSUMM) as FISCSUMM\r\n"
                        "from CONV_HOURSTAT\r\nwhere (\r\n(\r\n(DT >= '2010-03-01 08:00:00') and\r\n"
                        "(DT <  '2010-03-02 20:00:00')\r\n)\r\nand (USDEV in (1,258))\r\n)\r\ngroup by USDEV<p>")},
        {"hour records", "convhoured", {"k1"}, {"STOPPED"},
         QStringLiteral("<p>Ошибка выполнения запроса select DT,USDEV,\r\nSTOPPED\r\nfrom CONV_HOURSTAT\r\nwhere (\r\n(\r\n"
                        "(DT >= '2010-03-01 08:00:00') and\r\n(DT <  '2010-03-02 20:00:00')\r\n)\r\nand (\r\n"
                        "USDEV in (1)\r\n)\r\n)\r\norder by DT<p>")},
        {"sums of an object", "consolidated2", {"s"}, {"LINKERR"},
         QStringLiteral("</table><p>Ошибка выполнения запроса <br><code>select\r\nsum(LINKERR) as sum_linkerr,\r\n"
                        "sum(SPEEDERR) as sum_speederr,\r\nsum(STOPPED) as sum_stopped\r\nfrom conv_hourstat\r\nwhere (\r\n(\r\n"
                        "(DT >= '2010-03-01 08:00:00') and\r\n(DT <  '2010-03-02 20:00:00')\r\n)\r\nAND\r\n"
                        "(USDEV in (1,258))\r\n)</code><p>")},
        {"mass of an object", "consolidated3", {"s"}, {"FISCSUMM", "LINKERR"},
         QStringLiteral("<p>Ошибка выполнения запроса <br><code>select USDEV, \r\nsum(FISCSUMM) as fsumm\r\nfrom conv_hourstat\r\n"
                        "where (\r\n(\r\nUSDEV = 1\r\n OR \r\nUSDEV = 258\r\n)\r\nAND\r\n(\r\n(DT >= :BEGINDATE) and\r\n"
                        "(DT <  :ENDDATE)\r\n)\r\n)\r\ngroup by USDEV</code><p>")},
        {"sums of an object", "consolidated3", {"k1"}, {"SPEEDERR"},
         QStringLiteral("<p>Ошибка выполнения запроса <br><code>select\r\nsum(LINKERR) as sum_linkerr,\r\n"
                        "sum(SPEEDERR) as sum_speederr,\r\nsum(STOPPED) as sum_stopped\r\nfrom conv_hourstat\r\nwhere (\r\n(\r\n"
                        "USDEV = 1\r\n)\r\nAND\r\n(\r\n(DT >= '2010-03-01 08:00:00') and\r\n(DT <  '2010-03-02 20:00:00')\r\n)\r\n)"
                        "</code><p>")},
    };
    // The sink is created before the first case, so it counts the log entries of all five rejected
    // statements.
    TCaptureSink log;
    for (const Case& c : cases)
        check(arm, project, c);
    // Each rejected statement went through the database error handler first.
    EXPECT_EQ(log.Count(QStringLiteral("Вид ошибки :")), int(std::size(cases)));
}

TEST(ReportFailures, ConnectionLostWhileReadingCounterMarksEndsThePage)
{
    TTestDb db;
    ASSERT_TRUE(db.Ready()) << db.Error().toStdString();
    // Records at 7:59:30 and 19:59:30 of 1 March. Per the later comment, the expected 2000 comes
    // from the marks 7000 - 5000.
    ASSERT_TRUE(db.Insert({{At(2010, 3, 1, 7, 59, 30), 0, 1, 100, 5000}, {At(2010, 3, 1, 19, 59, 30), 0, 1, 100, 7000}}))
        << db.Error().toStdString();
    const TTestProject project(QString::fromUtf8(kPlant));
    TdmArm arm(&db.Db());
    arm.SetReportInterval(8, 20, At(2010, 3, 1, 0), At(2010, 3, 1, 0));
    arm.AddObject(project.ById(QStringLiteral("k1")));
    // The report's connection must already be open, so that the admin session below has an
    // attachment to end.
    ASSERT_TRUE(arm.ConnectDb());

    // A second attachment ends the report's one, as an administrator or a
    // server shutdown would: the report still holds it as open.
    TdmDB admin(db.Dir() + QStringLiteral("/none.ini"));
    admin.SetParams(db.Db().Params());
    ASSERT_TRUE(admin.Connect(false));
    // Deleting from Firebird's MON$ATTACHMENTS ends every attachment except the admin's own,
    // including the report's connection.
    ASSERT_TRUE(admin.Execute(QStringLiteral("test.kill"),
                              QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION"))
                    .ok());
    ASSERT_TRUE(admin.Commit());
    // The report's side has not noticed the lost attachment yet, so it will try to use the
    // connection.
    ASSERT_TRUE(db.Db().IsConnected());

    // Text before and after the tag checks whether anything of the page survives the failure.
    const QByteArray page = ToCp1251(QStringLiteral("<p>до</p><#consolidated2 FISCSUMM><p>после</p>"));
    TCaptureSink log;
    // The lost connection fails the whole page. No HTML is returned, not even the text before the
    // tag, and the error names the conveyor's device. The connection is marked closed, and exactly
    // one database error is logged.
    const TReportOutput lost = arm.ProduceContent(page);
    EXPECT_FALSE(lost.ok);
    EXPECT_TRUE(lost.silent);
    EXPECT_TRUE(lost.html.isEmpty());
    EXPECT_EQ(lost.error, QStringLiteral("запрос отметки конвейера 0:1 прерван"));
    EXPECT_FALSE(db.Db().IsConnected());
    EXPECT_EQ(log.Count(QStringLiteral("Вид ошибки :")), 1);

    // The next report connects anew and reads the marks: 7000 - 5000.
    const TReportOutput again = arm.ProduceContent(page);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(FromCp1251(again.html),
              QStringLiteral("<p>до</p><tr class=conv_table_cons_conv ><th>K1<td>2000.000<p>после</p>"));
}
