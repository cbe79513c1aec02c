// Nothing lost on the way to the database, over the demo installation: a
// long outage, steps of the wall clock, a process killed during an outage,
// and an orderly stop and restart in the middle of an hour.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <map>

#include "config/conv_utils.h"
#include "shell/tool_simulate.h"
#include "storage/datamoduledb.h"
#include "storage/spool_journal.h"
#include "storage_test_util.h"

namespace {

struct RussianLocale : ::testing::Environment {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
};
const auto* localeEnv = ::testing::AddGlobalTestEnvironment(new RussianLocale);

// The tool reads the demo's decimals ("1,6") with the regional settings,
// as the in-process reference does.
QProcessEnvironment RussianEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    return env;
}

TDateTime At(int day, int hour, int minute = 0, int second = 0)
{
    return EncodeDateTime(2024, 3, day, hour, minute, second);
}

// Every column of every row of both tables, in a fixed order, as text.
struct TRows {
    std::vector<QString> hours;
    std::vector<QString> prod;
};

TRows Dump(TdmDB& db, TDateTime upTo = 1e9)
{
    const TDbParams p = TDbParams().Timestamp("UPTO", upTo);
    const auto lines = [&db, &p](const char* sql) {
        std::vector<QString> out;
        for (const auto& row : db.Select(QStringLiteral("t"), QString::fromLatin1(sql), p).rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << v.toString();
            out.push_back(cells.join(u' '));
        }
        return out;
    };
    return {lines("SELECT HOURKEY, DT, USDEV, FISCSUMM, FCOUNTER, HOURSUMM, LINKERR, SPEEDERR, STOPPED "
                  "FROM CONV_HOURSTAT WHERE DT <= :UPTO ORDER BY HOURKEY"),
            lines("SELECT DT, USDEV, PROD, SPAN FROM CONV_PROD WHERE DT <= :UPTO ORDER BY USDEV, DT")};
}

// Sums by terminal: FISCSUMM and STOPPED of the hour rows, PROD of the
// production rows.
struct TSums {
    std::map<int, int64_t> fiscsumm, stopped, prod;
    std::map<int, int> hourRows;
};

TSums Sums(TdmDB& db)
{
    TSums s;
    for (const auto& row : db.Select(QStringLiteral("t"), QStringLiteral("SELECT USDEV, SUM(FISCSUMM), SUM(STOPPED), "
                                                                         "COUNT(*) FROM CONV_HOURSTAT GROUP BY USDEV"))
                               .rows) {
        s.fiscsumm[row[0].toInt()] = row[1].toLongLong();
        s.stopped[row[0].toInt()] = row[2].toLongLong();
        s.hourRows[row[0].toInt()] = row[3].toInt();
    }
    for (const auto& row :
         db.Select(QStringLiteral("t"), QStringLiteral("SELECT USDEV, SUM(PROD) FROM CONV_PROD GROUP BY USDEV")).rows)
        s.prod[row[0].toInt()] = row[1].toLongLong();
    return s;
}

class StoreForward : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CopyTree(QStringLiteral(CONV_DEMO_DIR), dir.path()));
        QDir(dir.filePath(QStringLiteral("db"))).removeRecursively();
    }

    // Terminal 0/1 gets a nominal speed of 0: its belt stands all the time.
    void StopTerminal01() const
    {
        QFile f(dir.filePath(QStringLiteral("project/project.xml")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        ASSERT_EQ(text.count("<float id=\"1\" nom=\"1,6\"/>"), 1);
        text.replace("<float id=\"1\" nom=\"1,6\"/>", "<float id=\"1\" nom=\"0\"/>");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    TSimulation Sim(TDateTime from, TDateTime to) const
    {
        TSimulation sim;
        sim.from = from;
        sim.to = to;
        sim.projectFile = dir.filePath(QStringLiteral("project/project.xml"));
        sim.settingsPath = dir.filePath(QStringLiteral("conv_settings.ini"));
        return sim;
    }

    // A new database of its own (folder name), its journal beside it.
    std::unique_ptr<TdmDB> NewDb(const QString& name)
    {
        auto db = std::make_unique<TdmDB>(dir.filePath(QStringLiteral("none.ini")));
        QString error;
        EXPECT_TRUE(MakeEmbeddedDb(dir.filePath(name + QStringLiteral("/conv.fdb")), *db, &error))
            << error.toStdString();
        return db;
    }

    TCaptureSink log;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(StoreForward, AThirtyHourOutageEndsWithTheRowsOfNone)
{
    auto plain = NewDb(QStringLiteral("plain"));
    ASSERT_EQ(RunSimulation(*plain, Sim(At(4, 0), At(6, 0))).startResult, 0);
    auto cut = NewDb(QStringLiteral("cut"));
    TSimulation sim = Sim(At(4, 0), At(6, 0));
    sim.outages.push_back({At(4, 9, 20), At(5, 15, 20)});
    ASSERT_EQ(RunSimulation(*cut, sim).startResult, 0);
    EXPECT_TRUE(log.Contains(QStringLiteral("dmFb: Ожидают записи в базу данных: ")));
    EXPECT_TRUE(log.Contains(QStringLiteral("dmFb: Ожидавшие записи сохранены в базе данных")));

    const TRows a = Dump(*plain);
    const TRows b = Dump(*cut);
    EXPECT_EQ(a.hours.size(), 47u * 5);  // 5 terminals, the last hour in progress at the end
    EXPECT_EQ(b.hours, a.hours);
    EXPECT_EQ(b.prod, a.prod);
}

TEST_F(StoreForward, ClockStepsLoseNoCountsAndAddNoStopTime)
{
    // Both runs end as the workstation's orderly stop does, so the hour rows
    // and the production rows cover the whole run.
    StopTerminal01();
    auto plain = NewDb(QStringLiteral("plain"));
    TSimulation steady = Sim(At(4, 0), At(5, 12));
    steady.partialsAtEnd = true;
    ASSERT_EQ(RunSimulation(*plain, steady).startResult, 0);

    auto stepped = NewDb(QStringLiteral("stepped"));
    TSimulation sim = Sim(At(4, 0), At(5, 12));
    sim.partialsAtEnd = true;
    sim.clockSteps = {
        {At(4, 5, 0, 10), -30},         // an operator's correction just after the hour
        {At(4, 9, 30), -3600},          // an hour back in mid-hour
        {At(4, 14, 20), -86400},        // the date a day back
        {At(4, 20, 30), 3600},          // an hour ahead
        {At(5, 3, 15), 2 * 86400},      // two days ahead
    };
    ASSERT_EQ(RunSimulation(*stepped, sim).startResult, 0);

    const TSums a = Sums(*plain);
    const TSums b = Sums(*stepped);
    // Terminal 0/0 runs all the time and its counter follows the polls, so
    // the counter increase of the run is the same in both. The hour records
    // measure from their first poll, so each boundary between two records
    // leaves out one poll's increase; the production periods chain without a
    // gap. A step closes at most one extra record.
    const int64_t boundaries = a.hourRows.at(0) - 1;
    const int64_t perBoundary = (a.prod.at(0) - a.fiscsumm.at(0)) / boundaries + 1;
    ASSERT_GT(a.fiscsumm.at(0), 0);
    EXPECT_EQ(b.prod.at(0), a.prod.at(0));
    EXPECT_GE(b.prod.at(0) - b.fiscsumm.at(0), 0);
    EXPECT_LE(b.prod.at(0) - b.fiscsumm.at(0), (boundaries + 6) * perBoundary);
    EXPECT_LE(std::abs(b.fiscsumm.at(0) - a.fiscsumm.at(0)), 6 * perBoundary);
    // Terminal 0/1 stands all the time: stopped time is the run's length
    // less a poll gap at each boundary, the steps adding nothing.
    EXPECT_GT(a.stopped.at(1), 36 * 3600 - 40 * 4);
    EXPECT_LE(std::abs(b.stopped.at(1) - a.stopped.at(1)), 6 * 4);
}

TEST_F(StoreForward, AProcessKilledDuringAnOutageLosesNoCompletedRecord)
{
    const QString d = dir.path();
    const auto tool = [&d](const QStringList& args, int timeoutMs = 120000) {
        QProcess p;
        p.setProcessEnvironment(RussianEnvironment());
        p.start(QStringLiteral(CONV_TOOL_PATH), QStringList{QStringLiteral("-C"), d} + args);
        p.waitForFinished(timeoutMs);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    ASSERT_EQ(tool({QStringLiteral("init-db")}).first, 0);

    // Two weeks with the database gone from 02:00 on: killed once the
    // journal holds a good number of records.
    QProcess victim;
    victim.setProcessEnvironment(RussianEnvironment());
    victim.start(QStringLiteral(CONV_TOOL_PATH),
                 {QStringLiteral("-C"), d, QStringLiteral("simulate"), QStringLiteral("--from"),
                  QStringLiteral("2024-03-04 00:00:00"), QStringLiteral("--to"), QStringLiteral("2024-03-18 00:00:00"),
                  QStringLiteral("--db-outage"), QStringLiteral("2024-03-04 02:00:00"),
                  QStringLiteral("2024-03-18 00:00:00")});
    ASSERT_TRUE(victim.waitForStarted());
    const QDir spool(dir.filePath(QStringLiteral("db/spool")));
    QString journal;
    for (int i = 0; i < 1200 && victim.state() == QProcess::Running; ++i) {
        const QStringList files = spool.entryList({QStringLiteral("conv-*.journal")}, QDir::Files);
        if (!files.isEmpty()) {
            journal = spool.filePath(files[0]);
            if (TSpoolJournal::Read(journal).pending.size() > 600)
                break;
        }
        QThread::msleep(50);
    }
    ASSERT_EQ(victim.state(), QProcess::Running) << "the simulation ended before it could be killed";
    ::kill(static_cast<pid_t>(victim.processId()), SIGKILL);
    victim.waitForFinished();
    ASSERT_EQ(victim.exitStatus(), QProcess::CrashExit);

    const TSpoolJournal::TContents waiting = TSpoolJournal::Read(journal);
    ASSERT_TRUE(waiting.ok);
    ASSERT_GT(waiting.pending.size(), 100u);
    // The last checkpoint: the hour of every terminal in progress at the
    // kill, and the production periods in progress. Its newest poll is the
    // instant it stands for.
    ASSERT_GE(waiting.checkpoint.size(), 5u);
    TDateTime checkpointed = 0;
    for (const TSpoolRecord& r : waiting.checkpoint)
        checkpointed = std::max(checkpointed, r.End());
    const auto [spoolCode, spoolOut] = tool({QStringLiteral("spool")});
    EXPECT_EQ(spoolCode, 0);
    EXPECT_TRUE(spoolOut.contains(QStringLiteral("waiting: %1 records").arg(waiting.pending.size()))) << spoolOut.toStdString();
    EXPECT_TRUE(spoolOut.contains(QStringLiteral("in progress at the last store tick: %1 records").arg(waiting.checkpoint.size())))
        << spoolOut.toStdString();

    // The database is back; the next start writes what waits, before anything new.
    const auto [code, out] = tool({QStringLiteral("simulate"), QStringLiteral("--from"),
                                   QStringLiteral("2024-04-01 00:00:00"), QStringLiteral("--to"),
                                   QStringLiteral("2024-04-01 00:00:05")});
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(tool({QStringLiteral("spool")}).second.contains(QStringLiteral("waiting: 0 records")));

    // Up to the checkpoint the database holds what a run stopped in order at
    // that instant holds: every completed record once, and the hours and
    // periods in progress as partial rows. The kill lost only what came after
    // the last store tick.
    TdmDB db(dir.filePath(QStringLiteral("conv_settings.ini")));  // the demo's user and password
    TDbConnectionParams p = db.Params();
    p.database = dir.filePath(QStringLiteral("db/conv.fdb"));
    db.SetParams(p);
    ASSERT_TRUE(db.Connect(false));
    auto reference = NewDb(QStringLiteral("reference"));
    TSimulation stoppedThere = Sim(At(4, 0), MSecsToDateTime(DateTimeToMSecs(checkpointed) + 1));
    stoppedThere.partialsAtEnd = true;
    ASSERT_EQ(RunSimulation(*reference, stoppedThere).startResult, 0);
    const TRows got = Dump(db, checkpointed);
    const TRows want = Dump(*reference, checkpointed);
    EXPECT_GT(want.hours.size(), 5u);
    EXPECT_EQ(got.hours, want.hours);
    EXPECT_EQ(got.prod, want.prod);
}

TEST_F(StoreForward, AnOrderlyStopAndRestartInMidHourGivesOneRowWithBothParts)
{
    StopTerminal01();
    auto db = NewDb(QStringLiteral("db"));
    TSimulation first = Sim(At(5, 10, 0), At(5, 10, 30));
    first.partialsAtEnd = true;  // the workstation closed at 10:30
    ASSERT_EQ(RunSimulation(*db, first).startResult, 0);
    ASSERT_EQ(RunSimulation(*db, Sim(At(5, 10, 40), At(5, 11, 20))).startResult, 0);  // started again at 10:40

    const TDbResult hour = db->Select(
        QStringLiteral("t"),
        QStringLiteral("SELECT USDEV, FISCSUMM, STOPPED, COUNT(*) FROM CONV_HOURSTAT WHERE DT >= :A AND DT < :B "
                       "GROUP BY USDEV, FISCSUMM, STOPPED ORDER BY USDEV"),
        TDbParams().Timestamp("A", At(5, 10)).Timestamp("B", At(5, 11)));
    ASSERT_EQ(hour.rows.size(), 5u);  // one row for each terminal
    for (const auto& row : hour.rows)
        EXPECT_EQ(row[3].toInt(), 1);
    // Terminal 0/1 stood for both parts: 30 and 20 minutes less a poll or two.
    EXPECT_GE(hour.rows[1][2].toInt(), 3000 - 8);
    EXPECT_LE(hour.rows[1][2].toInt(), 3000);
    // Terminal 0/0: its production rows of the hour (both parts, the
    // partial period at the stop included) against the hour row.
    const TDbResult prod = db->Select(
        QStringLiteral("t"), QStringLiteral("SELECT SUM(PROD), COUNT(*) FROM CONV_PROD WHERE USDEV = 0 AND DT <= :B"),
        TDbParams().Timestamp("B", At(5, 11)));
    const int64_t produced = prod.rows[0][0].toLongLong();
    EXPECT_EQ(prod.rows[0][1].toInt(), 6 + 4);
    const int64_t fiscsumm = hour.rows[0][1].toLongLong();
    EXPECT_GT(fiscsumm, produced * 99 / 100);
    EXPECT_LE(fiscsumm, produced);
}

TEST_F(StoreForward, TheToolReplaysClockStepsAndLogsEachOnce)
{
    const QString d = dir.path();
    const auto tool = [&d](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(RussianEnvironment());
        p.start(QStringLiteral(CONV_TOOL_PATH), QStringList{QStringLiteral("-C"), d} + args);
        p.waitForFinished(120000);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()));
    };
    ASSERT_EQ(tool({QStringLiteral("init-db")}).first, 0);
    const auto [code, err] =
        tool({QStringLiteral("simulate"), QStringLiteral("--from"), QStringLiteral("2024-03-04 04:00:00"),
              QStringLiteral("--to"), QStringLiteral("2024-03-04 06:00:00"), QStringLiteral("--clock-step"),
              QStringLiteral("2024-03-04 05:00:10"), QStringLiteral("-30"), QStringLiteral("--clock-step"),
              QStringLiteral("2024-03-04 05:30:00"), QStringLiteral("7200"), QStringLiteral("--db-outage"),
              QStringLiteral("2024-03-04 04:30:00"), QStringLiteral("2024-03-04 05:10:00")});
    ASSERT_EQ(code, 0) << err.toStdString();
    // Five terminals on two channels meet each step; each is logged once.
    EXPECT_EQ(err.count(QStringLiteral("Скачок системных часов")), 2) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("Скачок системных часов на -30 с")), 1);
    EXPECT_EQ(err.count(QStringLiteral("Скачок системных часов на +7200 с")), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("dmFb: Ожидавшие записи сохранены в базе данных")));

    for (const QStringList& bad : {QStringList{QStringLiteral("--clock-step"), QStringLiteral("2024-03-04 05:00:00")},
                                   QStringList{QStringLiteral("--clock-step"), QStringLiteral("2024-03-04 05:00:00"),
                                               QStringLiteral("0")},
                                   QStringList{QStringLiteral("--db-outage"), QStringLiteral("2024-03-04 05:00:00"),
                                               QStringLiteral("2024-03-04 04:00:00")}}) {
        const auto [badCode, badErr] =
            tool(QStringList{QStringLiteral("simulate"), QStringLiteral("--from"), QStringLiteral("2024-03-04 04:00:00"),
                             QStringLiteral("--to"), QStringLiteral("2024-03-04 06:00:00")} +
                 bad);
        EXPECT_EQ(badCode, 2) << bad.join(u' ').toStdString();
        EXPECT_TRUE(badErr.contains(QStringLiteral("conv-tool simulate: "))) << badErr.toStdString();
    }
}
