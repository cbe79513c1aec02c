// conv-tool: the simulation over the demo installation, and the command
// line's answers to good and bad input.
#include <QDir>
#include <csignal>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

#include "config/conv_utils.h"
#include "shell/tool_simulate.h"
#include "storage/crypto_pc1.h"
#include "storage/datamoduledb.h"
#include "storage/quarantine.h"
#include "storage/spool_journal.h"
#include "storage_test_util.h"

namespace {

// The demo installation is written for Russian regional settings ("1,6").
struct RussianLocale : ::testing::Environment {
    // Sets the default locale process-wide before any test runs, so every parse and format of the
    // demo's decimal-comma values in this binary follows Russian rules.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
};
// Registered during static initialisation; gtest takes ownership of the environment and calls its
// SetUp once before the first test.
const auto* localeEnv = ::testing::AddGlobalTestEnvironment(new RussianLocale);

// One row of CONV_HOURSTAT, with fields in the same order as the columns that Simulate selects and
// copies.
struct THourRow {
    int usdev;
    uint32_t hourkey;
    TDateTime dt;
    int fiscsumm;
    int64_t fcounter;
    int linkerr;
    int stopped;
};

class DemoSimulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test works on a private copy of the demo installation in its own temporary folder,
        // so tests cannot see each other's databases or settings.
        ASSERT_TRUE(CopyTree(QStringLiteral(CONV_DEMO_DIR), dir.path()));
        // The copied database folder is removed so that each test starts with no database and
        // creates the one it needs.
        QDir(dir.filePath(QStringLiteral("db"))).removeRecursively();
    }

    // Simulates into a new database of its own; returns its hour rows.
    std::vector<THourRow> Simulate(const QString& dbName, TDateTime from, TDateTime to, TdmDB& db)
    {
        QString error;
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void; on failure the steps below still run and report their own errors.
        EXPECT_TRUE(MakeEmbeddedDb(dir.filePath(dbName), db, &error)) << error.toStdString();
        TSimulation sim;
        sim.from = from;
        sim.to = to;
        sim.projectFile = dir.filePath(QStringLiteral("project/project.xml"));
        sim.settingsPath = dir.filePath(QStringLiteral("conv_settings.ini"));
        const TSimulationOutcome outcome = RunSimulation(db, sim);
        EXPECT_EQ(outcome.startResult, 0);
        // Ordering by USDEV, then DT, keeps one terminal's hours together and in time order, which
        // the tests rely on when they index rows by terminal and hour.
        const TDbResult r = db.Select(QStringLiteral("t"),
                                      QStringLiteral("SELECT USDEV, HOURKEY, DT, FISCSUMM, FCOUNTER, LINKERR, STOPPED "
                                                     "FROM CONV_HOURSTAT ORDER BY USDEV, DT"));
        std::vector<THourRow> rows;
        for (const auto& v : r.rows)
            rows.push_back({v[0].toInt(), static_cast<uint32_t>(v[1].toInt()), DbDateTime(v[2]), v[3].toInt(),
                            v[4].toLongLong(), v[5].toInt(), v[6].toInt()});
        return rows;
    }

    TCaptureSink log;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(DemoSimulation, HourAndProductionRowsOfTwoHoursAndAHalf)
{
    const TDateTime from = EncodeDateTime(2024, 3, 5, 7, 30, 0);
    const TDateTime to = EncodeDateTime(2024, 3, 5, 10, 10, 0);
    TdmDB db(dir.filePath(QStringLiteral("none.ini")));
    const std::vector<THourRow> rows = Simulate(QStringLiteral("db/a.fdb"), from, to, db);

    // Channel 0 polls its 3 terminals in turn every second from 07:30:00,
    // channel 1 its 2 terminals: the last poll of an hour is at :59:57 + t
    // (channel 0) or :59:58 + t (channel 1). Hours 7, 8 and 9 are complete;
    // hour 10 is in progress at the end and is not written.
    const int terminals[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
    // 5 terminals × 3 complete hours (7, 8, 9) = 15 rows; hour 10 is still open at 10:10.
    ASSERT_EQ(rows.size(), 15u);
    size_t i = 0;
    // Row i is terminal (c, t) at hour h, with i = 3 × (terminal's position in the list) + (h −
    // 7), because of the ORDER BY USDEV, DT.
    for (const auto& [c, t] : terminals) {
        for (int h = 7; h <= 9; ++h, ++i) {
            const THourRow& r = rows[i];
            SCOPED_TRACE(testing::Message() << "channel " << c << " terminal " << t << " hour " << h);
            EXPECT_EQ(r.usdev, MakeUSDEV(c, t));
            // Example: channel 0, terminal 2, hour 8 ends at 08:59:59; channel 1, terminal 0, hour
            // 9 ends at 09:59:58.
            EXPECT_EQ(r.dt, EncodeDateTime(2024, 3, 5, h, 59, (c == 0 ? 57 : 58) + t));
            EXPECT_EQ(r.hourkey, MakeHOURKEY(r.dt, c, t));
            EXPECT_EQ(r.linkerr, 0);
            // The emulator stops terminal t > 0 during minute 10 + t.
            EXPECT_EQ(r.stopped, (t > 0 && h > 7) ? 60 : 0);
            EXPECT_GT(r.fiscsumm, 0);
            if (h > 7) {
                // The hour starts where the previous one ended, a poll later.
                const THourRow& prev = rows[i - 1];
                // fcounter − fiscsumm is the counter at the start of this hour.
                const int64_t base = r.fcounter - r.fiscsumm;
                EXPECT_GE(base, prev.fcounter);
                // The gap between the previous hour's end and this hour's start is bounded by one
                // poll's growth. For example, with fiscsumm 1000 the gap must be below 3.
                EXPECT_LT(base - prev.fcounter, r.fiscsumm / 500 + 1);
            }
        }
    }

    // Production: terminal 0/0 every 5 minutes from 07:35:00 to 10:05:00,
    // terminal 0/1 at the minutes divisible by 7 (07:35:01 .. 10:07:01; the
    // period from minute 56 to 0 lasts 4 minutes). No other terminal has a
    // chart period on the first floor.
    const TDbResult prod = db.Select(QStringLiteral("t"),
                                     QStringLiteral("SELECT USDEV, COUNT(*), MIN(SPAN), MAX(SPAN), MIN(DT), MAX(DT), "
                                                    "MIN(PROD) FROM CONV_PROD GROUP BY USDEV ORDER BY USDEV"));
    ASSERT_EQ(prod.rows.size(), 2u);
    const auto& p0 = prod.rows[0];
    EXPECT_EQ(p0[0].toInt(), 0);
    // From 07:35 to 10:05 is 150 minutes; at one period every 5 minutes that is 150 / 5 + 1 = 31
    // periods, each 300 s long.
    EXPECT_EQ(p0[1].toInt(), 31);
    EXPECT_EQ(p0[2].toInt(), 300);
    EXPECT_EQ(p0[3].toInt(), 300);
    EXPECT_EQ(DbDateTime(p0[4]), EncodeDateTime(2024, 3, 5, 7, 35, 0));
    EXPECT_EQ(DbDateTime(p0[5]), EncodeDateTime(2024, 3, 5, 10, 5, 0));
    EXPECT_GT(p0[6].toInt(), 0);
    const auto& p1 = prod.rows[1];
    EXPECT_EQ(p1[0].toInt(), 1);
    // Minutes divisible by 7 in the range: 35, 42, 49, 56 in hour 7; 0, 7 … 56 in hours 8 and 9 (9
    // each); then 0 and 7 in hour 10.
    EXPECT_EQ(p1[1].toInt(), 4 + 9 + 9 + 2);
    // The shortest period runs from minute 56 to minute 0 (240 s); every other period is 7 minutes
    // (420 s).
    EXPECT_EQ(p1[2].toInt(), 240);
    EXPECT_EQ(p1[3].toInt(), 420);
    EXPECT_EQ(DbDateTime(p1[4]), EncodeDateTime(2024, 3, 5, 7, 35, 1));
    EXPECT_EQ(DbDateTime(p1[5]), EncodeDateTime(2024, 3, 5, 10, 7, 1));

    // The production of terminal 0/0 within hour 8 is the hour's counter
    // increase up to its last production boundary (08:55:00), the periods
    // chaining without a gap.
    const TDbResult sum = db.Select(
        QStringLiteral("t"),
        QStringLiteral("SELECT SUM(PROD) FROM CONV_PROD WHERE USDEV = 0 AND DT > :A AND DT <= :B"),
        TDbParams().Timestamp("A", EncodeDateTime(2024, 3, 5, 8, 0, 0)).Timestamp("B", EncodeDateTime(2024, 3, 5, 9, 0, 0)));
    ASSERT_EQ(sum.rows.size(), 1u);
    const int64_t hour8 = sum.rows[0][0].toLongLong();
    // rows[1] and rows[2] are terminal 0/0's hours 8 and 9. The bound is hour 8's fiscsumm plus
    // the counter gap between hour 8's end and hour 9's start.
    EXPECT_LE(hour8, rows[1].fiscsumm + (rows[2].fcounter - rows[2].fiscsumm - rows[1].fcounter));
    // The lower bound allows for the stretch from 08:55:00 to the hour's end, which falls outside
    // hour 8's production periods.
    EXPECT_GT(hour8, rows[1].fiscsumm * 9 / 10);
}

TEST_F(DemoSimulation, TheSameSpanGivesTheSameRows)
{
    const TDateTime from = EncodeDateTime(2024, 3, 5, 23, 40, 0);
    const TDateTime to = EncodeDateTime(2024, 3, 6, 1, 5, 0);  // across midnight
    TdmDB a(dir.filePath(QStringLiteral("none.ini")));
    TdmDB b(dir.filePath(QStringLiteral("none.ini")));
    const std::vector<THourRow> first = Simulate(QStringLiteral("db/a.fdb"), from, to, a);
    const std::vector<THourRow> second = Simulate(QStringLiteral("db/b.fdb"), from, to, b);
    // At 01:05 the hour starting at 01:00 is still open, so only hours 23 and 0 are written.
    ASSERT_EQ(first.size(), 10u);  // hours 23 and 0 of 5 terminals
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // Two independent runs over the same span must give identical keys, times and counters, so
        // the simulation cannot depend on wall-clock time or randomness.
        EXPECT_EQ(first[i].hourkey, second[i].hourkey);
        EXPECT_EQ(first[i].dt, second[i].dt);
        EXPECT_EQ(first[i].fiscsumm, second[i].fiscsumm);
        EXPECT_EQ(first[i].fcounter, second[i].fcounter);
    }
    // first[1] is terminal 0/0's second row, the hour after midnight.
    EXPECT_EQ(DecodeDateTime(first[1].dt).day, 6);  // hour 0 of the next day
}

namespace {

struct TRun {
    // Stays −1 when the tool does not finish within the wait or does not exit normally, so no
    // expected exit code can match by accident.
    int code = -1;
    QString out;
    QString err;
};

TRun Tool(const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess p;
    p.start(QStringLiteral(CONV_TOOL_PATH), args);
    // The write channel is closed after the input so that a command reading stdin sees end of
    // input. With no input at all, it sees end of input at once.
    p.write(input);
    p.closeWriteChannel();
    TRun r;
    // Output is read even when the wait fails, so failure messages can still show what the tool
    // printed.
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace

TEST_F(DemoSimulation, CommandLineAnswers)
{
    const QString d = dir.path();
    const QString empty = dir.filePath(QStringLiteral("empty"));
    // A working folder with no project in it, used to get the "missing project" answers.
    QDir().mkpath(empty);
    const QString unreachable = dir.filePath(QStringLiteral("unreachable"));
    QDir().mkpath(unreachable + QStringLiteral("/project"));
    QFile::copy(dir.filePath(QStringLiteral("project/project.xml")), unreachable + QStringLiteral("/project/project.xml"));
    // The settings here point at a database the tool cannot open or create, which drives the
    // collect and init-db failures below.
    WriteCp1251(unreachable + QStringLiteral("/conv_settings.ini"),
                QStringLiteral("[FIREBIRD]\nDATABASE=127.0.0.1/1:/nowhere/conv.fdb\n"));
    const QString range = QStringLiteral("--from=2024-03-05 07:00:00");
    struct Case {
        QStringList args;
        int code;
        QString message;  // part of stdout + stderr
    } cases[] = {
        {{}, 2, QStringLiteral("usage: conv-tool")},
        {{QStringLiteral("--help")}, 0, QStringLiteral("simulate --from")},
        {{QStringLiteral("frobnicate")}, 2, QStringLiteral("unknown command frobnicate")},
        {{QStringLiteral("-C"), dir.filePath(QStringLiteral("nope")), QStringLiteral("init-db")}, 1,
         QStringLiteral("cannot enter the directory")},
        {{QStringLiteral("-C"), d, QStringLiteral("init-db"), QStringLiteral("--force")}, 2,
         QStringLiteral("unknown option --force")},
        {{QStringLiteral("-C"), d, QStringLiteral("simulate"), range}, 2, QStringLiteral("give --from and --to")},
        {{QStringLiteral("-C"), d, QStringLiteral("simulate"), range, QStringLiteral("--to"),
          QStringLiteral("2024-03-05 25:00:00")},
         2, QStringLiteral("bad date-time \"2024-03-05 25:00:00\"")},
        {{QStringLiteral("-C"), d, QStringLiteral("simulate"), range, QStringLiteral("--to"),
          QStringLiteral("2024-03-05 06:00:00")},
         2, QStringLiteral("--to must be later than --from")},
        {{QStringLiteral("-C"), empty, QStringLiteral("simulate"), range, QStringLiteral("--to"),
          QStringLiteral("2024-03-05 08:00:00")},
         1, QStringLiteral("missing project")},
        {{QStringLiteral("-C"), empty, QStringLiteral("collect")}, 1, QStringLiteral("missing project")},
        {{QStringLiteral("-C"), unreachable, QStringLiteral("collect")}, 1,
         QStringLiteral("cannot open the database 127.0.0.1/1:/nowhere/conv.fdb")},
        {{QStringLiteral("-C"), unreachable, QStringLiteral("init-db")}, 1, QStringLiteral("cannot create")},
        {{QStringLiteral("encode-password")}, 2, QStringLiteral("give exactly one TEXT")},
        {{QStringLiteral("encode-password"), QStringLiteral("glimpvark")}, 0, QStringLiteral("CLLDEMNGKDCOCINKOA")},
        {{QStringLiteral("encode-password"), QStringLiteral("--"), QStringLiteral("-x")}, 0, EncodePassword(QStringLiteral("-x"))},
        {{QStringLiteral("-C"), d, QStringLiteral("init-db")}, 0, QStringLiteral("created CONV_PROD")},
        {{QStringLiteral("-C"), d, QStringLiteral("init-db")}, 0, QStringLiteral("every table and index is in place")},
        {{QStringLiteral("-C"), d, QStringLiteral("simulate"), range, QStringLiteral("--to"),
          QStringLiteral("2024-03-05 08:00:05")},
         0, QStringLiteral("simulated 2024-03-05 07:00:00 .. 2024-03-05 08:00:05")},
    };
    // Cases run in array order and share one folder. The first init-db creates the tables, the
    // second finds them in place, and the last simulate writes into the database they made.
    for (const Case& c : cases) {
        const TRun r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(c.message))
            << c.args.join(u' ').toStdString() << "\n" << (r.out + r.err).toStdString();
    }
    // The demo database now holds hour 7 of every terminal.
    TdmDB db(dir.filePath(QStringLiteral("conv_settings.ini")));
    // Opens the database with the copied settings, so the demo's user and password are used.
    TDbConnectionParams p = db.Params();
    p.database = dir.filePath(QStringLiteral("db/conv.fdb"));  // the file names it relative to the demo
    db.SetParams(p);
    ASSERT_TRUE(db.Connect(false));
    const TDbResult n = db.Select(QStringLiteral("t"), QStringLiteral("SELECT COUNT(*) FROM CONV_HOURSTAT"));
    ASSERT_EQ(n.rows.size(), 1u);
    // The simulation up to 08:00:05 closes only hour 7, giving one row for each of the 5
    // terminals.
    EXPECT_EQ(n.rows[0][0].toInt(), 5);
}

TEST_F(DemoSimulation, SetPasswordStoresTheEncodedInputOnly)
{
    const QString d = dir.path();
    // The password comes through stdin followed by a newline; it is never passed as an argument.
    const TRun r = Tool({QStringLiteral("-C"), d, QStringLiteral("set-password")}, "Пароль-1\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The plain text must not be echoed in any output.
    EXPECT_FALSE((r.out + r.err).contains(QStringLiteral("Пароль-1")));
    TdmDB db(dir.filePath(QStringLiteral("conv_settings.ini")));
    // Reading the settings back gives the plain text again, so what the tool stored decodes to
    // exactly the input line.
    EXPECT_EQ(db.Params().password, QStringLiteral("Пароль-1"));
    EXPECT_EQ(db.Params().database, QStringLiteral("db\\conv.fdb"));  // the rest of the file stays

    // Empty stdin is a failure (code 1). A password given as an argument is a usage error (code
    // 2).
    EXPECT_EQ(Tool({QStringLiteral("-C"), d, QStringLiteral("set-password")}).code, 1);  // no input at all
    EXPECT_EQ(Tool({QStringLiteral("-C"), d, QStringLiteral("set-password"), QStringLiteral("secret")}).code, 2);
    // Neither failed call changed the stored password.
    EXPECT_EQ(TdmDB(dir.filePath(QStringLiteral("conv_settings.ini"))).Params().password, QStringLiteral("Пароль-1"));
}

TEST_F(DemoSimulation, CollectStopsInOrderOnEitherSignal)
{
    const QString d = dir.path();
    ASSERT_EQ(Tool({QStringLiteral("-C"), d, QStringLiteral("init-db")}).code, 0);
    // Both runs use the same database, so the second run's rows add to the first run's.
    for (const int sig : {SIGINT, SIGTERM}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(CONV_TOOL_PATH), {QStringLiteral("-C"), d, QStringLiteral("collect")});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray err;
        // Reads the merged output until the tool prints its ready line, exits, or stays silent for
        // 30 s.
        while (!err.contains("stop with Ctrl+C") && p.state() == QProcess::Running && p.waitForReadyRead(30000))
            err += p.readAll();
        ASSERT_TRUE(err.contains("stop with Ctrl+C")) << err.toStdString();
        // Waits so that some polls happen before the signal and there is an hour in progress to
        // store.
        QThread::msleep(1500);  // the first polls come through
        ::kill(static_cast<pid_t>(p.processId()), sig);
        const bool finished = p.waitForFinished(60000);
        // A tool that did not stop in time is killed, so it cannot outlive the test and hold the
        // database.
        if (!finished)
            p.kill();
        ASSERT_TRUE(finished) << "signal " << sig;
        err += p.readAll();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "signal " << sig;
        EXPECT_EQ(p.exitCode(), 0) << "signal " << sig;
        EXPECT_TRUE(err.contains("conv-tool collect: stopping")) << err.toStdString();
    }
    // Each stop stored the hour in progress of the terminals polled so far
    // as a partial record; the two runs of one hour (or two) add up in its
    // rows.
    TdmDB db(dir.filePath(QStringLiteral("conv_settings.ini")));
    TDbConnectionParams params = db.Params();
    params.database = dir.filePath(QStringLiteral("db/conv.fdb"));
    db.SetParams(params);
    ASSERT_TRUE(db.Connect(false));
    const TDbResult r = db.Select(QStringLiteral("t"),
                                  QStringLiteral("SELECT COUNT(DISTINCT USDEV), SUM(LINKERR) FROM CONV_HOURSTAT"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_GE(r.rows[0][0].toInt(), 1);
    // Stopping on a signal must not be recorded as link errors on the interrupted hours.
    EXPECT_EQ(r.rows[0][1].toInt(), 0);
}

TEST_F(DemoSimulation, SpoolShowsRecordsSetAsideAndRetriesThemOnceTheCauseIsMended)
{
    const QString d = dir.path();
    // The lambda does not check whether the wait finished. A hung or crashed tool shows up only
    // through the exit code and the output.
    const auto tool = [&d](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(CONV_TOOL_PATH), QStringList{QStringLiteral("-C"), d} + args);
        p.waitForFinished(120000);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    ASSERT_EQ(tool({QStringLiteral("init-db")}).first, 0);

    // A record the database refused three times (a check added by someone),
    // and one held for a clock at 1970.
    const QString database = dir.filePath(QStringLiteral("db/conv.fdb"));
    // Builds the journal path the same way the store does, so that the aside file written below is
    // the one the tool reads.
    const QString journal = TSpoolJournal::FolderFor(database) + u'/' +
                            TSpoolJournal::FileNameFor(DbLocationOf(database).name);
    TSpoolRecord refused;
    refused.kind = TSpoolRecord::Kind::Prod;
    refused.seq = 41;
    refused.channel = 1;
    refused.prod = TProdEntry{EncodeDateTime(2024, 3, 5, 10, 0, 0), EncodeDateTime(2024, 3, 5, 10, 1, 0), 0, 777};
    // The held record is the refused one with a new sequence number and times moved to 1970, which
    // makes it look like a clock problem.
    TSpoolRecord held = refused;
    held.seq = 42;
    held.prod.dtBegin = EncodeDateTime(1970, 1, 1, 0, 0, 0);
    held.prod.dtEnd = EncodeDateTime(1970, 1, 1, 0, 1, 0);
    ASSERT_TRUE(QDir().mkpath(TSpoolJournal::FolderFor(database)));
    TQuarantine aside(TQuarantine::PathFor(journal));
    // The refused entry already has 3 attempts, so it is quarantined. The held entry has reason
    // Clock and 0 attempts.
    ASSERT_TRUE(aside.Write({{7, refused, TQuarantine::Reason::Refused, 3, QStringLiteral("CHECK CK_TEST")},
                             {7, held, TQuarantine::Reason::Clock, 0, QStringLiteral("1970")}}));

    TdmDB db(dir.filePath(QStringLiteral("conv_settings.ini")));  // the demo's user and password
    TDbConnectionParams p = db.Params();
    p.database = database;
    db.SetParams(p);
    ASSERT_TRUE(db.Connect(false));
    // The check makes the refused record fail again on the first retry, because its PROD is 777.
    ASSERT_TRUE(db.Execute(QStringLiteral("t"), QStringLiteral("ALTER TABLE CONV_PROD ADD CONSTRAINT CK_TEST CHECK (PROD <> 777)")).ok());
    ASSERT_TRUE(db.Commit());
    db.Disconnect();

    const auto [listCode, listed] = tool({QStringLiteral("spool"), QStringLiteral("--list")});
    EXPECT_EQ(listCode, 0);
    EXPECT_TRUE(listed.contains(QStringLiteral("2 records (quarantined 1, held for the clock 1, refused and tried again 0)")))
        << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("refused 3 times: CHECK CK_TEST"))) << listed.toStdString();

    // Still refused: counted, kept, a failure.
    auto [code, out] = tool({QStringLiteral("spool"), QStringLiteral("--retry-quarantine")});
    // A retry that is refused again ends with code 1 and keeps both entries.
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("retried: 0 written, 1 refused again, 2 left"))) << out.toStdString();

    ASSERT_TRUE(db.Connect(false));
    ASSERT_TRUE(db.Execute(QStringLiteral("t"), QStringLiteral("ALTER TABLE CONV_PROD DROP CONSTRAINT CK_TEST")).ok());
    ASSERT_TRUE(db.Commit());
    db.Disconnect();
    // With the check dropped, the refused record is written. The held one stays, since no retry
    // can store a 1970 record.
    std::tie(code, out) = tool({QStringLiteral("spool"), QStringLiteral("--retry-quarantine")});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("retried: 1 written, 0 refused again, 1 left"))) << out.toStdString();
    // A third retry writes nothing, so the record written before is not stored twice.
    std::tie(code, out) = tool({QStringLiteral("spool"), QStringLiteral("--retry-quarantine")});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("retried: 0 written, 0 refused again, 1 left"))) << out.toStdString();

    ASSERT_TRUE(db.Connect(false));
    const TDbResult rows = db.Select(QStringLiteral("t"), QStringLiteral("SELECT USDEV, PROD, SPAN FROM CONV_PROD"));
    // Only the retried record is in CONV_PROD; the held 1970 record never reached the table.
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][0].toInt(), 256);
    EXPECT_EQ(rows.rows[0][1].toInt(), 777);
    // SPAN is 60, the length in seconds of the record's one-minute period from 10:00 to 10:01.
    EXPECT_EQ(rows.rows[0][2].toInt(), 60);
}
