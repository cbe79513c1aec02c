// conv-tool collect stopped by SIGINT or SIGTERM at random moments: during
// the start-up, while polling, across a minute whose production period is
// stored, and by two signals at once. Every stop is orderly (exit code 0,
// the stop line) and well within a bound; the database afterwards holds
// exactly the rows of the periods that ended, each once, and every store
// tick wrote all terminals or none.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/datetime.h"
#include "storage/datamoduledb.h"

namespace {

constexpr int kStopBoundMs = 10000;  // a hang, not a slow stop

// 4 channels of 4 emulated terminals, every one with a one-minute chart.
QByteArray Project()
{
    QByteArray daq, floor;
    for (int c = 0; c < 4; ++c) {
        daq += "<usd protocol='emul'>";
        for (int t = 0; t < 4; ++t) {
            daq += "<device><float id='0' nom='4' min='0' max='8'/><float id='1' nom='2'/></device>";
            floor += QStringLiteral("<conveyer><data usd='%1' dev='%2'/><chart period='1'/></conveyer>").arg(c).arg(t).toUtf8();
        }
        daq += "</usd>";
    }
    return "<?xml version='1.0' encoding='UTF-8'?><project><title>Signals</title><daqsystem>" + daq +
           "</daqsystem><plant><floor>" + floor + "</floor></plant></project>";
}

class CollectSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("project")));
        Write(QStringLiteral("project/project.xml"), Project());
        Write(QStringLiteral("conv_settings.ini"), "[FIREBIRD]\r\nDATABASE=db\\conv.fdb\r\n");
        QProcess init;
        init.start(QStringLiteral(CONV_TOOL_PATH), {QStringLiteral("-C"), dir.path(), QStringLiteral("init-db")});
        ASSERT_TRUE(init.waitForFinished(60000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
        const unsigned seed = std::random_device{}();
        std::printf("random seed %u\n", seed);
        random.seed(seed);
    }

    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    int Random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

    struct TRun {
        QProcess process;
        QByteArray output;
        // Reads what the tool wrote until text appears (or it ends).
        bool WaitFor(const char* text, int ms = 60000)
        {
            QElapsedTimer t;
            t.start();
            while (!output.contains(text) && process.state() == QProcess::Running && t.elapsed() < ms) {
                process.waitForReadyRead(100);
                output += process.readAll();
            }
            output += process.readAll();
            return output.contains(text);
        }
    };

    void Start(TRun& run)
    {
        run.process.setProcessChannelMode(QProcess::MergedChannels);
        run.process.start(QStringLiteral(CONV_TOOL_PATH), {QStringLiteral("-C"), dir.path(), QStringLiteral("collect")});
        ASSERT_TRUE(run.process.waitForStarted());
    }

    // Sends the signals and checks the stop: orderly, within the bound. A
    // signal that came before the tool set up its handling (nothing opened
    // yet: no line from the database module) may end it as the signal does.
    void Stop(TRun& run, std::initializer_list<int> sigs, const char* moment)
    {
        for (const int sig : sigs)
            ::kill(static_cast<pid_t>(run.process.processId()), sig);
        QElapsedTimer t;
        t.start();
        const bool ended = run.process.waitForFinished(kStopBoundMs);
        const qint64 ms = t.elapsed();
        if (!ended) {
            run.process.kill();
            run.process.waitForFinished();
        }
        run.output += run.process.readAll();
        ASSERT_TRUE(ended) << moment << ": no stop within " << kStopBoundMs << " ms\n" << run.output.toStdString();
        const bool beforeHandling = run.process.exitStatus() == QProcess::CrashExit && !run.output.contains("dmDB");
        std::printf("%-40s signal %d: %s in %lld ms\n", moment, *sigs.begin(),
                    beforeHandling ? "ended before the start-up" : "stopped", static_cast<long long>(ms));
        if (beforeHandling)
            return;
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << moment << "\n" << run.output.toStdString();
        EXPECT_EQ(run.process.exitCode(), 0) << moment << "\n" << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("conv-tool collect: stopping")) << moment << "\n" << run.output.toStdString();
    }

    QTemporaryDir dir;
    std::mt19937 random;
};

}  // namespace

TEST_F(CollectSignals, OrderlyStopAtRandomMoments)
{
    // A minute's production period: start early in a minute, stop a few
    // seconds after the next one began (every terminal polled since).
    while (QTime::currentTime().second() < 1 || QTime::currentTime().second() > 20)
        QThread::msleep(200);
    const TDateTime firstStart = Clock().Now();
    {
        TRun run;
        Start(run);
        ASSERT_TRUE(run.WaitFor("stop with Ctrl+C")) << run.output.toStdString();
        const int64_t boundary = (QDateTime::currentMSecsSinceEpoch() / 60000 + 1) * 60000;
        QThread::msleep(static_cast<unsigned long>(boundary - QDateTime::currentMSecsSinceEpoch() + Random(5000, 8000)));
        Stop(run, {SIGINT}, "after a minute's period");
    }
    const TDateTime firstEnd = Clock().Now();

    for (int i = 0; i < 8; ++i) {
        const int sig = i % 2 ? SIGTERM : SIGINT;
        TRun run;
        Start(run);
        if (i < 3) {
            QThread::msleep(static_cast<unsigned long>(Random(0, 400)));
            Stop(run, {sig}, "during the start-up");
        } else if (i < 6) {
            ASSERT_TRUE(run.WaitFor("stop with Ctrl+C")) << run.output.toStdString();
            QThread::msleep(static_cast<unsigned long>(Random(0, 3000)));
            Stop(run, {sig}, "while polling");
        } else {
            ASSERT_TRUE(run.WaitFor("stop with Ctrl+C")) << run.output.toStdString();
            QThread::msleep(static_cast<unsigned long>(Random(0, 1000)));
            Stop(run, {SIGINT, SIGTERM}, "by two signals at once");
        }
        if (HasFatalFailure())
            return;
    }

    // The rows: the one period of every terminal that ended in the first
    // run, once; short runs end no period of 30 s or more. Hour rows exist
    // only when a run crossed an hour, and then for every terminal alike.
    TdmDB db(dir.filePath(QStringLiteral("none.ini")));
    TDbConnectionParams params;
    params.database = dir.filePath(QStringLiteral("db/conv.fdb"));
    params.charset = QStringLiteral("UTF8");
    db.SetParams(params);
    ASSERT_TRUE(db.Connect(false));
    const TDbResult prod = db.Select(QStringLiteral("t"), QStringLiteral("SELECT USDEV, DT, SPAN FROM CONV_PROD"));
    ASSERT_TRUE(prod.ok());
    std::map<int, int> periods;
    for (const auto& row : prod.rows) {
        ++periods[row[0].toInt()];
        const TDateTime dt = DbDateTime(row[1]);
        EXPECT_GT(dt, firstStart);
        EXPECT_LT(dt, firstEnd);
        EXPECT_GE(row[2].toInt(), 30);
        EXPECT_LE(row[2].toInt(), 62);
    }
    EXPECT_EQ(prod.rows.size(), 16u);
    EXPECT_EQ(periods.size(), 16u);
    const TDbResult hours = db.Select(QStringLiteral("t"),
                                      QStringLiteral("SELECT USDEV, COUNT(*) FROM CONV_HOURSTAT GROUP BY USDEV"));
    ASSERT_TRUE(hours.ok());
    std::map<int, int> hourRows;
    for (const auto& row : hours.rows)
        hourRows[row[0].toInt()] = row[1].toInt();
    if (!hourRows.empty()) {
        EXPECT_EQ(hourRows.size(), 16u);
        for (const auto& [usdev, n] : hourRows)
            EXPECT_EQ(n, hourRows.begin()->second) << usdev;
    }
}
