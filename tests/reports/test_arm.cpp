// The report engine's module: project, objects, interval, device list and
// the simple tags.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config/clock.h"
#include "config/paths.h"
#include "displays/smen_shedule.h"
#include "report_test_db.h"
#include "reports/datamodule_arm.h"

namespace {
// The project is written to disk in windows-1251 to match its declaration. k1 lists two devices,
// and k4 has a usd that is not a number. s1 mixes data, a chart element and a denominator.
const char* const kProject = R"(<?xml version="1.0" encoding="windows-1251"?>
<project>
  <title>Фабрика №1</title>
  <plant>
    <floor id="f1"><title>Цех</title>
      <conveyer id="k1"><title>К-1</title><data usd="0" dev="1"/><data usd="0" dev="2"/></conveyer>
      <conveyer id="k2"><title>К-2</title><data usd="0" dev="1"/></conveyer>
      <conveyer id="k3"><title>К-3</title><data usd="1" dev="3"/></conveyer>
      <conveyer id="k4"><title>К-4</title><data usd="x" dev="0"/></conveyer>
      <summator id="s1"><data usd="3" dev="3"/><data usd="4" dev="0"/><chart/><data usd="2" dev="0"/>
        <denominator><data usd="0" dev="3"/><data usd="0" dev="1"/></denominator></summator>
    </floor>
  </plant>
</project>
)";

class ArmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("project.xml"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToCp1251(QString::fromUtf8(kProject)));
        f.close();
        ASSERT_TRUE(arm.OpenProject(path));
        // SmenShedule is a global shared by all tests. Clearing it here and in TearDown keeps
        // shift values set in one test out of the next.
        SmenShedule.Clear();
    }
    void TearDown() override { SmenShedule.Clear(); }

    QDomElement byId(const QString& id) const { return ElementById(arm.XMLProject(), id); }
    // Templates and output are windows-1251 bytes, so produce converts both ways. EXPECT is used
    // so the text is still compared when ok is false.
    QString produce(const QString& tmpl)
    {
        const TReportOutput out = arm.ProduceContent(ToCp1251(tmpl));
        EXPECT_TRUE(out.ok);
        return FromCp1251(out.html);
    }

    QTemporaryDir dir;
    QString path;
    TdmArm arm;
};
}  // namespace

TEST_F(ArmTest, ProjectIsLoadedOnce)
{
    EXPECT_TRUE(arm.ProjectLoaded());
    QFile::remove(path);
    // The project file is gone and another name is given, yet OpenProject succeeds and the plant
    // name stays the first one, so a loaded project is kept.
    EXPECT_TRUE(arm.OpenProject(dir.filePath(QStringLiteral("other.xml"))));  // nothing reread
    EXPECT_EQ(produce(QStringLiteral("<#plant_name>")), QStringLiteral("Фабрика №1"));

    TdmArm fresh;
    EXPECT_FALSE(fresh.OpenProject(dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_FALSE(fresh.ProjectLoaded());
    QFile bad(dir.filePath(QStringLiteral("bad.xml")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The title element is never closed, so this file does not parse.
    bad.write("<project><title>x</project>");
    bad.close();
    EXPECT_FALSE(fresh.OpenProject(bad.fileName()));
    // Without a project the plant name is empty.
    EXPECT_EQ(FromCp1251(fresh.ProduceContent("[<#plant_name>]").html), u"[]");
}

TEST_F(ArmTest, ObjectsWithoutRepeatsAndTheDeviceList)
{
    arm.AddObject(byId(QStringLiteral("f1")));
    arm.AddObject(byId(QStringLiteral("k1")));
    // The repeat is dropped, and f1, k1 and k2 give the size of 3.
    arm.AddObject(byId(QStringLiteral("k1")));
    arm.AddObject(byId(QStringLiteral("k2")));
    EXPECT_EQ(arm.Objects.size(), 3);

    // Two conveyors on device 0:1 give it once; a conveyor stands for its first data only.
    EXPECT_EQ(arm.GetUsdevList(true), u"1");
    arm.AddObject(byId(QStringLiteral("k3")));
    arm.AddObject(byId(QStringLiteral("k4")));
    // The codes match usd * 256 + dev. k3's 1:3 gives 259, s1's 2:0 gives 512 and its 3:3 gives
    // 771. Its denominator's 0:3 and 0:1 give 3 and the 1 already listed.
    arm.AddObject(byId(QStringLiteral("s1")));
    // With false, s1 adds nothing, leaving k1's 1 and k3's 259.
    EXPECT_EQ(arm.GetUsdevList(false), u"1,259");
    // Summator: every data child (usd 4 skipped silently), then its denominator; sorted as texts.
    EXPECT_EQ(arm.GetUsdevList(true), u"1,259,3,512,771");

    arm.ClearObjects();
    EXPECT_TRUE(arm.Objects.isEmpty());
    EXPECT_EQ(arm.GetUsdevList(true), u"");
}

TEST_F(ArmTest, ReportIntervalAndDateTags)
{
    // Only the dates come from the last two values. Their times are replaced by hours 8 and 20, so
    // 13:45 and 23:59 vanish.
    arm.SetReportInterval(8, 20, At(2010, 3, 1, 13, 45), At(2010, 3, 2, 23, 59));
    EXPECT_EQ(arm.ReportBegin, At(2010, 3, 1, 8));
    EXPECT_EQ(arm.ReportEnd, At(2010, 3, 2, 20));
    EXPECT_EQ(produce(QStringLiteral("<#report_begin_date>|<#report_end_date>|<#report_begin_datetime>|<#report_end_datetime>")),
              QStringLiteral("01 мар 2010|02 мар 2010|01 мар 2010 08:00|02 мар 2010 20:00"));

    // The shift export's interval: date 0.
    arm.SetReportInterval(0, 0, 0.0, 0.0);
    // A TDateTime of 0 is 30 December 1899.
    EXPECT_EQ(produce(QStringLiteral("<#report_begin_date>")), QStringLiteral("30 дек 1899"));

    // The virtual clock feeds the current-time tags while scoped lives. Seconds do not appear in
    // the datetime form.
    TVirtualClock clock(At(2011, 12, 31, 23, 5, 59));
    TScopedClock scoped(&clock);
    EXPECT_EQ(produce(QStringLiteral("<#report_current_date>/<#report_current_datetime>")),
              QStringLiteral("31 дек 2011/31 дек 2011 23:05"));
}

TEST_F(ArmTest, ShiftTags)
{
    // With the schedule cleared, the text tags are empty and the hour count prints 0.
    EXPECT_EQ(produce(QStringLiteral("[<#operator_name>][<#smen_name>][<#smen_hour_count>]")), u"[][][0]");

    SmenShedule.operatorName = QStringLiteral("Иванов И.И.");
    SmenShedule.dutyName = QStringLiteral("Ночная смена");
    SmenShedule.beginTime = At(2010, 3, 5, 20);
    SmenShedule.endTime = At(2010, 3, 6, 8);
    SmenShedule.beginHour = 20;
    SmenShedule.hourCount = 12;
    SmenShedule.registerDate = At(2010, 3, 5, 0);
    // The register date prints the full month name, unlike the other shift dates.
    EXPECT_EQ(produce(QStringLiteral("<#operator_name>;<#smen_name>;<#smen_begin_date>;<#smen_begin_hour>;"
                                     "<#smen_hour_count>;<#smen_begin_datetime>;<#smen_end_datetime>;<#smen_register_date>")),
              QStringLiteral("Иванов И.И.;Ночная смена;05 мар 2010;20;12;05 мар 2010 20:00;06 мар 2010 08:00;05 марта 2010"));

    // The begin hour tag follows beginTime, not beginHour, which still holds 20.
    SmenShedule.beginTime = At(2010, 3, 6, 7);
    EXPECT_EQ(produce(QStringLiteral("<#smen_begin_hour>")), u"7");  // no leading zero
}

TEST_F(ArmTest, ShiftTableUnknownTagsAndCase)
{
    EXPECT_EQ(produce(QStringLiteral("a<#smentable>b")), u"ab");
    const QStringList lines{QStringLiteral("<tr><td>1"), QStringLiteral("<tr><td>2")};
    arm.SetSmenTable(&lines);
    // Every line is followed by CRLF, the last one included.
    EXPECT_EQ(produce(QStringLiteral("a<#smentable>b")), QStringLiteral("a<tr><td>1\r\n<tr><td>2\r\nb"));
    arm.SetSmenTable(nullptr);
    EXPECT_EQ(produce(QStringLiteral("a<#smentable>b")), u"ab");

    // Names are case-sensitive; unknown tags and tags in another case vanish
    // (the table tags would otherwise report that no objects are chosen).
    EXPECT_EQ(produce(QStringLiteral("<#Consolidated FISCSUMM>|<#PLANT_NAME>|<#nosuchtag x=1>|<#plant_name>")),
              QStringLiteral("|||Фабрика №1"));
    // The arm has no objects in this test, so the table tag yields only this paragraph.
    EXPECT_EQ(produce(QStringLiteral("<#consolidated FISCSUMM>")), QStringLiteral("<p>Объекты не выбраны</p>"));
}

TEST_F(ArmTest, TemplateFile)
{
    const QString tmpl = dir.filePath(QStringLiteral("t.htm"));
    QFile f(tmpl);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ToCp1251(QStringLiteral("<h1><#plant_name></h1>")));
    f.close();
    // html is checked as raw windows-1251 bytes, without converting back.
    const TReportOutput out = arm.ProduceContentFromFile(tmpl);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.html, ToCp1251(QStringLiteral("<h1>Фабрика №1</h1>")));

    // A missing template does not throw: ok is false, html is empty and error is filled.
    const TReportOutput missing = arm.ProduceContentFromFile(dir.filePath(QStringLiteral("none.htm")));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.html.isEmpty());
    EXPECT_FALSE(missing.error.isEmpty());
}
