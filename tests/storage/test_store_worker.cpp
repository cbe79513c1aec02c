// The store on its own threads: records reach the database with the main
// thread only asking, the answers come back on the main thread, a database
// that is away is told and keeps nothing back once it returns, and the
// orderly stop stores the records in progress.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "config/clock.h"
#include "storage/store_worker.h"
#include "storage_test_util.h"

namespace {

// Delivers what the store's threads queued until done() holds (or a minute passed).
template <typename F>
bool ProcessUntil(F done)
{
    // Alternates a 20 ms turn of the event loop with a 2 ms sleep, so replies queued by the
    // store's threads are delivered here on the main thread while done() is checked again after
    // each turn.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last pass delivers anything queued between the final check and the timeout, and the
    // result is done() as it stands after that pass.
    QCoreApplication::processEvents();
    return done();
}

class StoreWorker : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps a reference to argc and the argv pointers for its whole life, so
        // both are static and outlive the application object.
        static int argc = 1;
        static char name[] = "test_store_worker";
        static char* argv[] = {name, nullptr};
        // Only one QCoreApplication may exist per process, so an existing instance is reused and
        // the one made here is never deleted.
        if (!QCoreApplication::instance())
            app = new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("db/conv.fdb")), db, &error)) << error.toStdString();
    }

    std::unique_ptr<TStoreWorker> MakeWorker()
    {
        TStoreWorker::TOptions o;
        o.params = db.Params();
        o.store.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        // The worker's threads read this flag while the tests flip it on the main thread, which is
        // why it is atomic.
        o.store.databaseDown = [this] { return down.load(); };
        auto w = std::make_unique<TStoreWorker>(std::move(o));
        // Counts commits and records the calling thread, so a test can check that the commit
        // answer arrived on the main thread.
        w->OnAfterCommit = [this] {
            ++commits;
            commitThread = std::this_thread::get_id();
        };
        return w;
    }

    // One store tick on the worker's threads, waited for.
    void Tick(TStoreWorker& w)
    {
        // The counter is read before asking for the tick, so a tick that finishes before the wait
        // starts still counts as done.
        const uint64_t before = w.DatabaseTicks();
        w.TickNow();
        ASSERT_TRUE(ProcessUntil([&] { return w.DatabaseTicks() > before; }));
    }

    int64_t Count(const QString& table)
    {
        const TDbResult r = db.Select(QStringLiteral("test"), QStringLiteral("SELECT COUNT(*) FROM ") + table);
        // -1 when no row comes back, so a failed query is not mistaken for an empty table.
        return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
    }

    static TConvHourStat Hour(TDateTime dt, int fiscsumm)
    {
        TConvHourStat h{};
        h.dt = dt;
        h.fiscsumm = fiscsumm;
        // hoursumm is a tenth of fiscsumm, e.g. 120 gives 12.0.
        h.hoursumm = static_cast<float>(fiscsumm) / 10;
        return h;
    }

    static inline QCoreApplication* app = nullptr;
    TCaptureSink log;
    QTemporaryDir dir;
    // The clock stands at 12:00:30, after both hours closed at 10:59:58 and 11:59:58 and inside
    // the hour that begins at 12:00:00. useClock is declared after clock, so it is built after it
    // and destroyed before it.
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 12, 0, 30)};
    TScopedClock useClock{&clock};
    TdmDB db{QStringLiteral("/nonexistent/conv_settings.ini")};
    std::atomic<bool> down{false};
    int commits = 0;
    std::thread::id commitThread;
};

}  // namespace

TEST_F(StoreWorker, StoresOnItsThreadsAndAnswersOnTheMainThread)
{
    TTestChannel ch(0, 2);
    // With a shift of 11:00 to 20:00 requested below, only device 1's hour (11:59:58, fiscsumm 75)
    // falls inside the period.
    ch.CloseHour(0, Hour(EncodeDateTime(2024, 3, 5, 10, 59, 58), 120));
    ch.CloseHour(1, Hour(EncodeDateTime(2024, 3, 5, 11, 59, 58), 75));
    auto w = MakeWorker();
    w->Start();
    Tick(*w);
    ASSERT_TRUE(ProcessUntil([&] { return commits == 1; }));
    EXPECT_EQ(commitThread, std::this_thread::get_id());
    EXPECT_EQ(Count(QStringLiteral("CONV_HOURSTAT")), 2);
    EXPECT_EQ(w->Status().waiting, 0u);
    EXPECT_FALSE(w->Status().databaseOut);

    // The shift's stored hours are read on the database thread and handed
    // over; rows outside the period are not read.
    bool answered = false;
    TShiftHours got;
    std::thread::id answerThread;
    w->ReloadShift(EncodeDateTime(2024, 3, 5, 11, 0), EncodeDateTime(2024, 3, 5, 20, 0), [&](const TShiftHours& h) {
        got = h;
        answered = true;
        answerThread = std::this_thread::get_id();
    });
    ASSERT_TRUE(ProcessUntil([&] { return answered; }));
    EXPECT_EQ(answerThread, std::this_thread::get_id());
    EXPECT_TRUE(got.connected);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].usdev, 1);
    const int32_t fiscsumm = got.rows[0].stat.fiscsumm;  // a packed record: no reference into it
    EXPECT_EQ(fiscsumm, 75);
    w->Stop(false);
}

TEST_F(StoreWorker, ADatabaseAwayIsToldAndGetsEverythingWhenBack)
{
    TTestChannel ch(1, 1);
    ch.CloseHour(0, Hour(EncodeDateTime(2024, 3, 5, 10, 59, 58), 10));
    // Set before Start, so the very first tick already finds the database away and keeps the
    // record waiting.
    down = true;
    auto w = MakeWorker();
    w->Start();
    Tick(*w);
    TStoreStatus s = w->Status();
    EXPECT_TRUE(s.databaseOut);
    EXPECT_EQ(s.waiting, 1u);
    EXPECT_EQ(StoreStatusText(s), QStringLiteral("Нет связи с БД; Ожидают записи в БД: 1"));
    EXPECT_TRUE(StoreStatusAlarm(s));

    down = false;
    Tick(*w);
    s = w->Status();
    EXPECT_FALSE(s.databaseOut);
    EXPECT_EQ(s.waiting, 0u);
    EXPECT_EQ(StoreStatusText(s), QString());
    EXPECT_EQ(Count(QStringLiteral("CONV_HOURSTAT")), 1);
    w->Stop(false);
}

TEST_F(StoreWorker, OrderlyStopStoresTheRecordsInProgress)
{
    TTestChannel ch(2, 1);
    // An hour in progress: polls already counted into the current record.
    TStatContainer& stats = ch.Device(0).stats;
    // The record in the current slot, with sampled set, makes up an hour in progress that began at
    // 12:00:00. Stop(true) writes it as a partial row, with no tick run beforehand.
    stats.records[stats.index] = Hour(EncodeDateTime(2024, 3, 5, 12, 0, 20), 33);
    stats.begins[stats.index] = EncodeDateTime(2024, 3, 5, 12, 0, 0);
    stats.sampled = true;
    auto w = MakeWorker();
    w->Start();
    w->Stop(true);
    EXPECT_TRUE(w->Stopped());
    const TDbResult r = db.Select(QStringLiteral("test"), QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT"));
    ASSERT_EQ(r.rows.size(), 1u);
    // Channel 2's only device is expected under USDEV 2 * 256 = 512.
    EXPECT_EQ(r.rows[0][0].toInt(), 2 * 256);
    EXPECT_EQ(r.rows[0][1].toInt(), 33);
}

TEST(StoreStatusText, NamesEveryTroubleInOrder)
{
    TStoreStatus s;
    EXPECT_EQ(StoreStatusText(s), QString());
    EXPECT_FALSE(StoreStatusAlarm(s));
    s.waiting = 3;
    EXPECT_EQ(StoreStatusText(s), QStringLiteral("Ожидают записи в БД: 3"));
    EXPECT_FALSE(StoreStatusAlarm(s));  // waiting alone is the ordinary outage's after-effect
    s.journalInMemory = true;
    s.quarantined = 2;
    s.foreignWriter = QStringLiteral("host2 (/srv/arm)");
    s.heldForClock = 4;
    // The parts are joined with "; " in a fixed order: journal, quarantined, foreign writer and
    // clock hold, with the waiting count last.
    EXPECT_EQ(StoreStatusText(s),
              QStringLiteral("Журнал недоступен: записи только в памяти; Не приняты БД: 2 (см. протокол); "
                             "Терминалы записывает другая установка: host2 (/srv/arm); "
                             "Проверьте часы компьютера: задержано записей 4; Ожидают записи в БД: 3"));
    // With any of these troubles set beside the waiting count, the status now raises an alarm.
    EXPECT_TRUE(StoreStatusAlarm(s));
}
