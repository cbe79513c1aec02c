// conv-tool report end to end on a copy of the demo installation whose
// database holds simulated history.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config/paths.h"
#include "displays/smen_shedule.h"
#include "shell/tool_command.h"
#include "storage/datamoduledb.h"

namespace {
// Copies the tree under from into to, hidden entries included, and creates to first. It returns
// false at the first subdirectory or file that fails and leaves whatever was already copied.
// QFile::copy does not overwrite an existing target, so copying onto a tree that already holds the
// same names fails at the first clash.
bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir src(from);
    for (const QFileInfo& fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + u'/' + fi.fileName();
        // The ternary recurses for a directory and copies a plain file otherwise; either failure
        // ends the whole copy.
        if (fi.isDir() ? !copyTree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

// The report writes Windows-1251 bytes, so the file is decoded with FromCp1251. A file that cannot
// be opened gives an empty string, and the contains() checks that follow then fail instead of the
// test crashing.
QString readCp1251(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? FromCp1251(f.readAll()) : QString();
}

// One fixture for the whole suite: a single copy of the demo installation, initialised and filled
// with simulated history once, which becomes the working directory of every test.
class ToolReportTest : public ::testing::Test {
protected:
    // The order matters. The copy must exist and be the current directory before ToolInitDb and
    // ToolSimulate run, because the tools work relative to it.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        // previous is saved so that TearDownTestSuite can leave the copy before the QTemporaryDir
        // deletes it.
        previous = QDir::currentPath();
        ASSERT_TRUE(copyTree(QStringLiteral(CONV_DEMO_DIR), dir->path()));
        ASSERT_TRUE(QDir::setCurrent(dir->path()));
        ASSERT_EQ(ToolInitDb({}), kExitOk);
        // Twelve hours across midnight.
        ASSERT_EQ(ToolSimulate({"--from", "2010-03-01 18:00:00", "--to", "2010-03-02 06:00:00"}), kExitOk);
    }
    // The working directory is restored first, so the tree being deleted is no longer current.
    static void TearDownTestSuite()
    {
        QDir::setCurrent(previous);
        delete dir;
        dir = nullptr;
    }
    // Every test starts inside the copy with SmenShedule cleared. A shift registered by one report
    // (--operator, --duty, --date) therefore does not carry into the next test.
    // ObjectListAndUnsetShift expects the shift to be unset.
    void SetUp() override
    {
        ASSERT_TRUE(dir);
        QDir::setCurrent(dir->path());
        SmenShedule.Clear();
    }

    // Runs ToolReport in process over the fixed twelve-hour span of the simulated history, with
    // each bound given as a date and an hour. extra is appended after the fixed options. For
    // example, report("notes.htm", "1") passes --template project/rpt/notes.htm, both bounds and
    // --objects 1.
    static int report(const QString& tmpl, const QString& objects, const QStringList& extra = {})
    {
        return ToolReport(QStringList{"--template", "project/rpt/" + tmpl, "--begin", "2010-03-01 18", "--end",
                                      "2010-03-02 06", "--objects", objects}
                          + extra);
    }

    // Static, so the one copy and its database outlive each test. previous holds the directory
    // that was current before the suite.
    static QTemporaryDir* dir;
    static QString previous;
};
QTemporaryDir* ToolReportTest::dir = nullptr;
QString ToolReportTest::previous;
}  // namespace

TEST_F(ToolReportTest, RendersEveryDemoTemplateToHtmlAndPdf)
{
    struct Case {
        const char* tmpl;
        QStringList expected;
    };
    // Each case pairs a demo template with fragments its HTML must contain: table row classes,
    // column headers, period captions, and the shift fields filled from the options.
    const Case cases[] = {
        {"consolidated.htm",
         {"<tr class=conv_table_cons_header><th>Объекты<th>Суммарная масса<th>Ошибки связи",
          "<tr class=conv_table_cons_floor><th colspan=5>Корпус дробления\n",
          "<tr class=conv_table_cons_summ ><th>Выход концентрата<td>", "Смена: Ночная смена (20:00–08:00)",
          "Оператор: Петрова А.С."}},
        {"hourly.htm",
         {"<th>Наработка<th>Простои", "<tr><td><nobr>01.03.10 23ч</nobr>",
          "<tr class=conv_table_convh_daily><td><nobr>01.03.10</nobr>",
          "<tr class=conv_table_convh_daily><td><nobr>02.03.10</nobr>", "<tr class=conv_table_convh_total><th>Итого"}},
        {"hourly_plain.htm", {"<tr><td><nobr>01.03.2010 18:00:00-18:59:59</nobr>", "<th>Суммарная масса, т"}},
        {"daily.htm",
         {"<tr class=conv_table_convh_daily><td><nobr>01 марта 2010</nobr>",
          "<tr class=conv_table_convh_daily><td><nobr>02 марта 2010</nobr>", "Период: с 01 мар 2010 по 02 мар 2010"}},
        {"counters.htm",
         {"<tr class=conv_table_cons_conv ><td>1<th>Конвейер К-1 (руда)<td>", "<td class=conv_table_cons_rem >",
          "<tr class=conv_table_cons_summ ><td>7<th>Выход концентрата"}},
        {"notes.htm", {"<table class=conv_table_cons>\n", "<tr class=conv_table_cons_conv ><th>Конвейер К-5 (промпродукт)"}},
        {"shift.htm",
         {"Отчёт смены: Ночная смена (20:00–08:00)", "Смена с 01 мар 2010 20:00 по 02 мар 2010 08:00 (12 ч, начало в 20 ч",
          "регистрация на 01 марта 2010"}},
    };
    // Operator, duty and date register a shift, so templates that print the shift have values to
    // show.
    const QStringList shift{"--operator", "Петрова А.С.", "--duty", "Ночная смена (20:00–08:00)", "--date", "2010-03-01"};
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.tmpl);
        // One run writes both HTML and PDF. Both file names come from the template name, so the
        // cases do not overwrite each other's output.
        ASSERT_EQ(report(name, "1,2", shift + QStringList{"--out", name + ".html", "--pdf", name + ".pdf"}), kExitOk) << c.tmpl;
        const QString html = readCp1251(name + ".html");
        // A leftover "<#" would be a template tag that was never replaced.
        EXPECT_FALSE(html.contains(QStringLiteral("<#"))) << c.tmpl;
        for (const QString& e : c.expected)
            EXPECT_TRUE(html.contains(e)) << c.tmpl << ": " << e.toStdString();
        QFile pdf(name + ".pdf");
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << c.tmpl;
        // A PDF begins with the "%PDF-" header. The 2000-byte floor rejects a file that has the
        // header but no real content.
        EXPECT_TRUE(pdf.read(5) == "%PDF-") << c.tmpl;
        EXPECT_GT(pdf.size(), 2000) << c.tmpl;
    }
}

TEST_F(ToolReportTest, ObjectListAndUnsetShift)
{
    // 2.3 is the third object of the second floor: the floor is added before it.
    ASSERT_EQ(report("consolidated.htm", "2.3", {"--out", "one.html"}), kExitOk);
    // The floor heading must be followed directly by the chosen object's row, here a summary row.
    const QString one = readCp1251("one.html");
    EXPECT_TRUE(one.contains(QStringLiteral("<tr class=conv_table_cons_floor><th colspan=5>Корпус обогащения\n"
                                            "<tr class=conv_table_cons_summ ><th>Выход концентрата<td>")));
    // Nothing from the other floor and no other object of this floor may appear.
    EXPECT_FALSE(one.contains(QStringLiteral("Корпус дробления")));
    EXPECT_FALSE(one.contains(QStringLiteral("К-4")));
    // Without a registration the schedule stays unset.
    EXPECT_TRUE(one.contains(QStringLiteral("Смена: <br>Оператор:  ")));

    // An empty --objects list still exits with kExitOk and renders a notice instead of a table.
    ASSERT_EQ(report("consolidated.htm", "", {"--out", "none.html"}), kExitOk);
    EXPECT_TRUE(readCp1251("none.html").contains(QStringLiteral("<p>Объекты не выбраны</p>")));
}

TEST_F(ToolReportTest, ClearErrors)
{
    struct Case {
        const char* name;
        QStringList args;
        int code;
    };
    // Cases that test something else get this valid span appended, so each case can fail only for
    // its named reason.
    const QStringList base{"--begin", "2010-03-01 18", "--end", "2010-03-02 06"};
    const QString tmpl = QStringLiteral("project/rpt/consolidated.htm");
    // Bad values (a floor or object outside the demo plant, a list that is not dot and comma form,
    // the 30th of February, hour 24, a date not in yyyy-mm-dd form, an operator or duty not on
    // record) give kExitFailure. A missing --objects option or an unknown option gives kExitUsage
    // instead.
    const Case cases[] = {
        {"unknown floor", QStringList{"--template", tmpl, "--objects", "3"} + base, kExitFailure},
        {"unknown object", QStringList{"--template", tmpl, "--objects", "1.5"} + base, kExitFailure},
        {"malformed list", QStringList{"--template", tmpl, "--objects", "1-2"} + base, kExitFailure},
        {"missing template", QStringList{"--template", "project/rpt/none.htm", "--objects", "1"} + base, kExitFailure},
        {"bad begin", {"--template", tmpl, "--objects", "1", "--begin", "2010-02-30 08", "--end", "2010-03-02 06"}, kExitFailure},
        {"hour 24", {"--template", tmpl, "--objects", "1", "--begin", "2010-03-01 24", "--end", "2010-03-02 06"}, kExitFailure},
        {"bad date", QStringList{"--template", tmpl, "--objects", "1", "--date", "01.03.2010"} + base, kExitFailure},
        {"unknown operator", QStringList{"--template", tmpl, "--objects", "1", "--operator", "Никто"} + base, kExitFailure},
        {"unknown duty", QStringList{"--template", tmpl, "--objects", "1", "--duty", "Вечерняя"} + base, kExitFailure},
        {"no objects option", QStringList{"--template", tmpl} + base, kExitUsage},
        {"unknown option", QStringList{"--template", tmpl, "--objects", "1", "--fast"} + base, kExitUsage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolReport(c.args), c.code) << c.name;
}

// Runs the built program as a child process, with -C naming its directory. Without --out, the HTML
// goes to standard output as raw bytes, so the expected text is encoded to CP1251 instead of
// decoding the output.
TEST_F(ToolReportTest, ProgramWritesCp1251ToStandardOutputAndPdf)
{
    QProcess tool;
    tool.start(QStringLiteral(CONV_TOOL),
               {"-C", dir->path(), "report", "--template", "project/rpt/notes.htm", "--begin", "2010-03-01 18", "--end",
                "2010-03-02 06", "--objects", "1.1"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), kExitOk) << tool.readAllStandardError().toStdString();
    const QByteArray out = tool.readAllStandardOutput();
    EXPECT_TRUE(out.contains(ToCp1251(QStringLiteral("<tr class=conv_table_cons_conv ><th>Конвейер К-1 (руда)<td>"))));

    // The second run has --pdf but no --out. Its relative path p.pdf is then looked for inside the
    // -C directory.
    tool.start(QStringLiteral(CONV_TOOL), {"-C", dir->path(), "report", "--template", "project/rpt/notes.htm", "--begin",
                                           "2010-03-01 18", "--end", "2010-03-02 06", "--objects", "1", "--pdf", "p.pdf"});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), kExitOk) << tool.readAllStandardError().toStdString();
    QFile pdf(dir->filePath(QStringLiteral("p.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

namespace {
// conv-tool run in dir as its own process, with the environment of a fresh
// login: the engine configuration it chooses is its own.
struct TToolRun {
    // code stays -1 when the run did not finish in time. err holds standard error decoded with the
    // local 8-bit encoding.
    int code = -1;
    QString err;
};
TToolRun runTool(const QString& dir, const QStringList& args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD"));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(CONV_TOOL), QStringList{"-C", dir} + args);
    // On timeout this returns the default {-1, empty}; the QProcess destructor then kills the
    // child that is still running.
    if (!tool.waitForFinished(120000))
        return {};
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardError())};
}
}  // namespace

TEST_F(ToolReportTest, WithoutItsDatabaseTheReportFailsAndWritesNothing)
{
    // The same installation with the database file gone.
    QTemporaryDir other;
    ASSERT_TRUE(copyTree(QStringLiteral(CONV_DEMO_DIR), other.path()));
    // Removing the db directory leaves the installation complete except for its database file.
    QDir(other.filePath(QStringLiteral("db"))).removeRecursively();
    const TToolRun run = runTool(other.path(), {"report", "--template", "project/rpt/consolidated.htm", "--begin",
                                                "2010-03-01 18", "--end", "2010-03-02 06", "--objects", "1",
                                                "--out", "r.html", "--pdf", "r.pdf"});
    EXPECT_EQ(run.code, kExitFailure) << run.err.toStdString();
    // The message names the database path as the installation's settings spell it, with a
    // backslash.
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot open the database db\\conv.fdb"))) << run.err.toStdString();
    // Neither output file may exist, so the failure must come before anything is written.
    EXPECT_FALSE(QFile::exists(other.filePath(QStringLiteral("r.html"))));
    EXPECT_FALSE(QFile::exists(other.filePath(QStringLiteral("r.pdf"))));
}

TEST_F(ToolReportTest, ToolWorksBesideAProcessHoldingTheEmbeddedDatabase)
{
    // This process keeps the database open with a write in flight, as the
    // running workstation does between two store ticks.
    TdmDB held;
    ASSERT_TRUE(held.Connect(false));
    // The DELETE matches no rows, so it changes no data. The connection stays open until the
    // Commit at the end of the test.
    ASSERT_TRUE(held.Select(QStringLiteral("test.hold"), QStringLiteral("SELECT COUNT(*) FROM CONV_HOURSTAT")).ok());
    ASSERT_TRUE(held.Execute(QStringLiteral("test.hold"), QStringLiteral("DELETE FROM CONV_PROD WHERE 1 = 0")).ok());

    // The report runs in a separate process while this process still holds its connection.
    const TToolRun report = runTool(dir->path(), {"report", "--template", "project/rpt/consolidated.htm", "--begin",
                                                  "2010-03-01 18", "--end", "2010-03-02 06", "--objects", "1",
                                                  "--out", "beside.html"});
    EXPECT_EQ(report.code, kExitOk) << report.err.toStdString();
    EXPECT_TRUE(readCp1251(dir->filePath(QStringLiteral("beside.html")))
                    .contains(QStringLiteral("<tr class=conv_table_cons_conv ><th>Конвейер К-1 (руда)<td>")));
    // spool and init-db must also succeed beside the held connection. init-db reports success on a
    // database that already exists.
    EXPECT_EQ(runTool(dir->path(), {"spool"}).code, kExitOk);
    const TToolRun init = runTool(dir->path(), {"init-db"});
    EXPECT_EQ(init.code, kExitOk) << init.err.toStdString();
    // Commit comes last, so the held work spans all three child runs.
    EXPECT_TRUE(held.Commit());
}

int main(int argc, char** argv)
{
    // PDF output lays text out with the GUI module, headless.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns the gtest result, so any failed test makes the process exit non-zero.
    return RUN_ALL_TESTS();
}
