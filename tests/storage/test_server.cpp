// The store against a database server on loopback that dies and comes back.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "config/clock.h"
#include "storage/datamodulefb.h"
#include "storage/store_worker.h"
#include "storage_test_util.h"

namespace {

const QString kPassword = QStringLiteral("srv-Test7");

// Binds a loopback TCP socket to port 0 so the kernel assigns an unused port, reads it back with
// getsockname, and closes the socket. It returns 0 if bind or getsockname fails, which SetUp
// rejects with ASSERT_GT.
int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Each test gets a fresh temporary directory and port. SetUp starts a database server through the
// script, and TearDown stops it.
class ServerStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        port = FreePort();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(Server(QStringLiteral("start")));
    }
    void TearDown() override { Server(QStringLiteral("stop")); }

    // Runs the script named by CONV_FBSERVER_SCRIPT under bash with the command, directory, port
    // and password. It succeeds only on a normal exit with code 0 within 60 s; otherwise it adds a
    // non-fatal failure that carries the script's merged output.
    bool Server(const QString& command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), {QStringLiteral(CONV_FBSERVER_SCRIPT), command, dir.path(),
                                         QString::number(port), kPassword});
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << "fbserver " << command.toStdString() << ": " << p.readAll().toStdString();
        return ok;
    }

    // Only dt and fiscsumm are set; value-initialisation leaves every other field zero. Hour(9,
    // 3), for example, closes at 09:59:58 on 5 March 2024.
    TConvHourStat Hour(int h, int fiscsumm)
    {
        TConvHourStat r{};
        r.dt = EncodeDateTime(2024, 3, 5, h, 59, 58);
        r.fiscsumm = fiscsumm;
        return r;
    }

    // Returns -1 when the select gives no row, for example when the query fails. This keeps it
    // apart from a real count of 0.
    int64_t Count(TdmDB& db, const QString& table)
    {
        const TDbResult r = db.Select(QStringLiteral("t"), QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
    }

    QTemporaryDir dir;
    int port = 0;
};

}  // namespace

TEST_F(ServerStore, RecordsPendingWhileTheServerIsDownAreWrittenWhenItIsBack)
{
    TCaptureSink log;
    TVirtualClock clock(EncodeDateTime(2024, 3, 5, 12, 0, 0));
    TScopedClock useClock(&clock);

    TDbConnectionParams p;
    p.database = QStringLiteral("127.0.0.1/%1:%2/data/conv.fdb").arg(port).arg(dir.path());
    p.user = QStringLiteral("SYSDBA");
    p.password = kPassword;
    p.charset = QStringLiteral("UTF8");
    bool exists = true;
    QString error;
    ASSERT_TRUE(CreateDatabase(p, &exists, &error)) << error.toStdString();
    // A false here means the database was newly created by this call.
    ASSERT_FALSE(exists);
    TdmDB db(dir.filePath(QStringLiteral("none.ini")));
    db.SetParams(p);
    ASSERT_TRUE(db.Connect(false));
    ASSERT_TRUE(ApplySchema(db, nullptr, &error)) << error.toStdString();

    TTestChannel ch(0, 2);
    int commits = 0;
    TdmFb fb(db, TdmFb::TOptions{dir.filePath(QStringLiteral("none.ini")), false});
    // Counting commits through the hook shows which ticks actually reached the database.
    fb.OnAfterCommit = [&](TdmFb&) { ++commits; };

    ch.CloseHour(0, Hour(8, 1));
    ch.CloseHour(1, Hour(8, 2));
    ch.CloseProd(1, TProdEntry{EncodeDateTime(2024, 3, 5, 8, 55), EncodeDateTime(2024, 3, 5, 9, 0), 10, 70});
    // This tick writes two hours and one production period in one commit.
    fb.StoreTimerTimer();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(Count(db, QStringLiteral("CONV_HOURSTAT")), 2);

    // The server dies with records pending: the connection still counts as
    // open, the first statement finds it lost, nothing is committed.
    ch.CloseHour(0, Hour(9, 3));
    ch.CloseProd(1, TProdEntry{EncodeDateTime(2024, 3, 5, 9, 0), EncodeDateTime(2024, 3, 5, 9, 5), 70, 130});
    ASSERT_TRUE(Server(QStringLiteral("kill")));
    fb.StoreTimerTimer();
    EXPECT_FALSE(db.IsConnected());
    EXPECT_TRUE(log.Contains(QStringLiteral("Потеря соединения")));
    EXPECT_EQ(commits, 1);
    // The two are the hour and the period closed before the kill.
    EXPECT_EQ(fb.Waiting(), 2u);

    // Still down: the tick cannot connect and writes nothing.
    ch.CloseHour(0, Hour(10, 4));
    ch.CloseHour(1, Hour(10, 5));
    // Clearing the log makes the Contains check below see only this tick's lines.
    log.lines.clear();
    fb.StoreTimerTimer();
    EXPECT_TRUE(log.Contains(QStringLiteral("dmDB: Ошибка подключения к базе данных ") + p.database));
    EXPECT_EQ(commits, 1);

    ASSERT_TRUE(Server(QStringLiteral("start")));
    // One tick after the restart commits everything held through both failed ticks, so commits
    // goes from 1 to 2.
    fb.StoreTimerTimer();
    EXPECT_EQ(commits, 2);
    EXPECT_TRUE(db.IsConnected());
    EXPECT_EQ(fb.Waiting(), 0u);
    const TDbResult r = db.Select(QStringLiteral("t"),
                                  QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY DT, USDEV"));
    std::vector<std::pair<int, int>> rows;
    for (const auto& row : r.rows)
        rows.emplace_back(row[0].toInt(), row[1].toInt());
    // Ordered by DT, then USDEV: hour 8 gives (0,1) and (1,2), hour 9 gives (0,3), hour 10 gives
    // (0,4) and (1,5).
    const std::vector<std::pair<int, int>> expected{{0, 1}, {1, 2}, {0, 3}, {0, 4}, {1, 5}};
    EXPECT_EQ(rows, expected);
    const TDbResult prod = db.Select(QStringLiteral("t"), QStringLiteral("SELECT PROD FROM CONV_PROD ORDER BY DT"));
    ASSERT_EQ(prod.rows.size(), 2u);
    // Both periods have counters 60 apart (10 to 70, then 70 to 130), and each is stored as PROD
    // 60.
    EXPECT_EQ(prod.rows[0][0].toInt(), 60);
    EXPECT_EQ(prod.rows[1][0].toInt(), 60);
    for (const QString& l : log.lines)
        EXPECT_FALSE(l.contains(kPassword));
}

TEST_F(ServerStore, AServerThatHangsHoldsUpNeitherTheMainThreadNorTheJournal)
{
    // These are static because QCoreApplication keeps referring to argc and argv after its
    // constructor returns.
    static int argc = 1;
    static char name[] = "test_storage_server";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);  // the store's answers and log lines are queued to it
    TCaptureSink log;
    TVirtualClock clock(EncodeDateTime(2024, 3, 5, 12, 0, 0));
    TScopedClock useClock(&clock);

    TDbConnectionParams p;
    p.database = QStringLiteral("127.0.0.1/%1:%2/data/conv.fdb").arg(port).arg(dir.path());
    p.password = kPassword;
    p.charset = QStringLiteral("UTF8");
    p.connectTimeout = 2;
    p.statementTimeout = 2;
    bool exists = true;
    QString error;
    ASSERT_TRUE(CreateDatabase(p, &exists, &error)) << error.toStdString();
    TdmDB db(dir.filePath(QStringLiteral("none.ini")));
    db.SetParams(p);
    ASSERT_TRUE(db.Connect(false));
    ASSERT_TRUE(ApplySchema(db, nullptr, &error)) << error.toStdString();
    db.Disconnect();

    TTestChannel ch(0, 2);
    TStoreWorker::TOptions o;
    o.params = p;
    o.store.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    o.store.spoolFolder = dir.filePath(QStringLiteral("spool"));  // not the working directory's
    o.intervalMs = 3600 * 1000;  // the test runs every spool tick itself
    TStoreWorker store(std::move(o));
    store.Start();
    // What the workstation's update tick does: a copy of the store's state,
    // every 100 ms on the main thread.
    QTimer updateTick;
    int ticks = 0;
    bool sawStall = false;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    // Each update tick records the longest gap since the previous one and whether the store's
    // status ever showed the database as out.
    QObject::connect(&updateTick, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
        ++ticks;
        sawStall = sawStall || store.Status().databaseOut;
    });
    // Runs a nested event loop for ms milliseconds, so queued answers and timer ticks are
    // delivered meanwhile.
    const auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Polls for up to 600 × 100 ms, about 60 s, and returns the final check of the condition.
    const auto runUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i)
            runFor(100);
        return done();
    };
    // Returns the database tick count from before TickNow, so callers can wait for the count to go
    // past it.
    const auto spoolTick = [&] {
        const uint64_t before = store.DatabaseTicks();
        store.TickNow();
        return before;
    };

    ch.CloseHour(0, Hour(8, 1));
    const uint64_t first = spoolTick();
    ASSERT_TRUE(runUntil([&] { return store.DatabaseTicks() > first; }));
    ASSERT_TRUE(db.Connect(false));
    EXPECT_EQ(Count(db, QStringLiteral("CONV_HOURSTAT")), 1);
    db.Disconnect();

    // The server stops answering (stopped, not gone): its socket stays open.
    const pid_t server = ReadBytes(dir.filePath(QStringLiteral("server.pid"))).trimmed().toInt();
    ASSERT_GT(server, 0);
    // SIGSTOP freezes the server with its socket still open, so statements wait for an answer
    // instead of failing at once.
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    // The guard sends SIGCONT on scope exit, so an ASSERT that returns early still leaves the
    // server running for TearDown.
    struct TResume {
        pid_t pid;
        ~TResume() { kill(pid, SIGCONT); }
    } resume{server};
    updateTick.start(100);
    ch.CloseHour(1, Hour(9, 2));
    const uint64_t stalled = spoolTick();
    // The database thread hangs in its statements; the spool side still
    // takes the next hour into the journal, and the update ticks go on.
    ASSERT_TRUE(runUntil([&] { return store.Status().waiting == 1; }));
    ch.CloseHour(0, Hour(10, 3));
    spoolTick();
    ASSERT_TRUE(runUntil([&] { return store.Status().waiting == 2; }));
    const int ticksBefore = ticks;
    ASSERT_TRUE(runUntil([&] { return sawStall; }));  // a tick saw the database not answering
    EXPECT_GT(ticks, ticksBefore);
    // At most one database tick, the stalled one, may complete while the server is stopped.
    EXPECT_LE(store.DatabaseTicks(), stalled + 1);  // nothing got through meanwhile

    // A second SIGCONT from the guard later has no effect on a running process.
    ASSERT_EQ(kill(server, SIGCONT), 0);
    const uint64_t back = spoolTick();
    ASSERT_TRUE(runUntil([&] { return store.DatabaseTicks() > back && store.Status().waiting == 0; }));
    updateTick.stop();
    // The gap is only printed for a reader, not asserted.
    std::printf("longest gap between update ticks of 100 ms while the server was stopped: %lld ms\n",
                static_cast<long long>(longestGapMs));
    store.Stop(false);
    ASSERT_TRUE(db.Connect(false));
    const TDbResult r =
        db.Select(QStringLiteral("t"), QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY DT"));
    std::vector<std::pair<int, int>> rows;
    for (const auto& row : r.rows)
        rows.emplace_back(row[0].toInt(), row[1].toInt());
    // Ordered by DT: channel 0 at hour 8, channel 1 at hour 9, channel 0 at hour 10.
    const std::vector<std::pair<int, int>> expected{{0, 1}, {1, 2}, {0, 3}};
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(log.Contains(QStringLiteral("Нет ответа базы данных")));
}
