/*
 * Tests of the store that drains closed hour and production records from a test channel into an
 * embedded database, and that purges old production rows when it is built. Each test gets a fresh
 * database in a temporary directory, under a virtual clock fixed at 2024-03-05 12:00:30. It fills
 * the channel, builds a store with MakeStore, drives a tick with StoreTimerTimer and reads the
 * tables back with SQL. The commits counter, bumped from OnAfterCommit, counts the transactions a
 * tick committed, and log captures messages that are checked by their text. The purge settings are
 * written to the ini file before the store is built, because the purge runs during construction.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "storage/datamodulefb.h"
#include "storage/settings_file.h"
#include "storage_test_util.h"

namespace {

// Members are built in declaration order, so clock exists before useClock takes its address and
// before db is opened. They are destroyed in reverse, so db goes before dir deletes the database
// file.
class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // The database file lives inside dir, so every test starts with empty tables, and a failed
        // open ends the test here.
        ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("db/conv.fdb")), db, &error)) << error.toStdString();
    }

    std::unique_ptr<TdmFb> MakeStore()
    {
        // Each call builds a new store, which runs the start-up purge with whatever the settings
        // file holds at that moment.
        auto fb = std::make_unique<TdmFb>(db, TdmFb::TOptions{SettingsPath(), false});
        // The hook is replaced only to count commits; tests that need more overwrite it again.
        fb->OnAfterCommit = [this](TdmFb&) { ++commits; };
        return fb;
    }

    QString SettingsPath() const { return dir.filePath(QStringLiteral("conv_settings.ini")); }

    // Tests read back through this with plain SQL strings.
    TDbResult Rows(const QString& sql) { return db.Select(QStringLiteral("test"), sql); }
    bool InsertProdRow(TDateTime dt)
    {
        return db.Execute(QStringLiteral("t"),
                          QStringLiteral("INSERT INTO CONV_PROD (DT, USDEV, PROD, SPAN) VALUES (:DT, 0, 1, 60)"),
                          TDbParams().Timestamp("DT", dt))
            .ok();
    }
    int64_t Count(const QString& table)
    {
        const TDbResult r = Rows(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        // Returns -1 when the query yields no row, so an error is not mistaken for an empty table.
        return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
    }

    // Derived fields keep records distinguishable: fiscsumm 100 gives fcounter 5100 and hoursumm
    // 0.1.
    TConvHourStat Hour(TDateTime dt, int fiscsumm = 100)
    {
        TConvHourStat h{};
        h.dt = dt;
        h.fiscsumm = fiscsumm;
        h.fcounter = 5000 + fiscsumm;
        h.hoursumm = fiscsumm / 1000.0f;
        return h;
    }

    TCaptureSink log;
    QTemporaryDir dir;
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 12, 0, 30)};
    TScopedClock useClock{&clock};
    // The database gets a settings path that does not exist; the store reads its own settings from
    // SettingsPath instead.
    TdmDB db{QStringLiteral("/nonexistent/conv_settings.ini")};
    int commits = 0;
};

}  // namespace

// Checks how one closed hour maps to a row. The milliseconds are cut from DT, and LINKERR 40000 is
// clamped to 32767. SPEEDERR -5 becomes 0, STOPPED 1999 ms becomes 1 s, and a large FCOUNTER is
// stored as it is.
TEST_F(Store, HourRowsCarryTheirKeyAndClampedCounts)
{
    TTestChannel ch(1, 2);
    TConvHourStat a = Hour(EncodeDateTime(2024, 3, 5, 10, 59, 59, 500), 1234);
    a.stopped = 1999;  // ms: 1 s after truncation
    a.linkerr = 40000;
    a.speederr = -5;
    a.hoursumm = 12.5f;
    a.fcounter = 999999990;
    ch.CloseHour(0, a);
    TConvHourStat old = Hour(EncodeDateTime(1999, 12, 31, 23, 59, 59));
    old.stopped = 3599999;
    ch.CloseHour(1, old);

    auto fb = MakeStore();
    fb->StoreTimerTimer();
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(ch.channel.HourDone(0));
    EXPECT_FALSE(ch.channel.HourDone(1));
    EXPECT_FALSE(db.InTransaction());

    const TDbResult r = Rows(QStringLiteral(
        "SELECT HOURKEY, DT, USDEV, FISCSUMM, FCOUNTER, HOURSUMM, LINKERR, SPEEDERR, STOPPED "
        "FROM CONV_HOURSTAT ORDER BY USDEV"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(r.Value(0, QStringLiteral("HOURKEY")).toInt()), MakeHOURKEY(a.dt, 1, 0));
    EXPECT_EQ(DbDateTime(r.Value(0, QStringLiteral("DT"))), EncodeDateTime(2024, 3, 5, 10, 59, 59));
    // 256 comes from the first TTestChannel argument 1 and terminal 0; the production test gets
    // USDEV 1 and 2 for terminals 1 and 2 of argument 0.
    EXPECT_EQ(r.Value(0, QStringLiteral("USDEV")).toInt(), 256);
    EXPECT_EQ(r.Value(0, QStringLiteral("FISCSUMM")).toInt(), 1234);
    EXPECT_EQ(r.Value(0, QStringLiteral("FCOUNTER")).toInt(), 999999990);
    EXPECT_DOUBLE_EQ(r.Value(0, QStringLiteral("HOURSUMM")).toDouble(), 12.5);
    EXPECT_EQ(r.Value(0, QStringLiteral("LINKERR")).toInt(), 32767);
    EXPECT_EQ(r.Value(0, QStringLiteral("SPEEDERR")).toInt(), 0);
    EXPECT_EQ(r.Value(0, QStringLiteral("STOPPED")).toInt(), 1);
    // Before 2000 the hour has no key of its own: the record is held until
    // the clock is set, not stored under a key every such hour would share.
    EXPECT_EQ(fb->HeldForClock(), 1u);
    // Held records are counted apart from records waiting for the database.
    EXPECT_EQ(fb->Waiting(), 0u);
}

// Spans of 29 and 2001 s are dropped while 30 and 2000 are kept, so both limits are inclusive. The
// wrapped case gives 999999990 to 10 as 20, a wrap at 1000000000. A finish 5 below the begin is
// stored as production 0.
TEST_F(Store, ProductionSpansOutsideTheLimitsAreDiscarded)
{
    const TDateTime end = EncodeDateTime(2024, 3, 5, 11, 0, 0);
    struct Case {
        int span;
        uint32_t begin;
        uint32_t finish;
        bool stored;
        int prod;
    } cases[] = {
        {29, 100, 200, false, 0},
        {30, 999999990, 10, true, 20},  // the counter wrapped
        {2000, 500, 495, true, 0},      // a step back by 5 is jitter
        {2001, 100, 200, false, 0},
    };
    TTestChannel ch(0, 4);
    for (int t = 0; t < 4; ++t) {
        const Case& c = cases[t];
        ch.CloseProd(t, TProdEntry{IncSecondDT(end, -c.span), end, c.begin, c.finish});
    }
    auto fb = MakeStore();
    fb->StoreTimerTimer();
    EXPECT_EQ(commits, 1);
    const TDbResult r = Rows(QStringLiteral("SELECT USDEV, PROD, SPAN, DT FROM CONV_PROD ORDER BY USDEV"));
    std::vector<std::vector<int>> got;
    for (const auto& row : r.rows) {
        got.push_back({row[0].toInt(), row[1].toInt(), row[2].toInt()});
        // Every stored row takes the period's end as its DT.
        EXPECT_EQ(DbDateTime(row[3]), end);
    }
    const std::vector<std::vector<int>> expected{{1, 20, 30}, {2, 0, 2000}};
    EXPECT_EQ(got, expected);
    // Flags of discarded periods clear too, so they are not offered again.
    for (int t = 0; t < 4; ++t)
        EXPECT_FALSE(ch.channel.ProdDone(t)) << "terminal " << t;
}

// An empty tick must leave no open transaction and must not fire the commit hook.
TEST_F(Store, ATickWithNothingToWriteNeitherCommitsNorNotifies)
{
    TTestChannel ch(0, 2);
    auto fb = MakeStore();
    fb->StoreTimerTimer();
    EXPECT_EQ(commits, 0);
    EXPECT_FALSE(db.InTransaction());

    // Only a period too short to keep: its flag clears, still no statement.
    const TDateTime end = EncodeDateTime(2024, 3, 5, 11, 0, 0);
    ch.CloseProd(1, TProdEntry{IncSecondDT(end, -10), end, 1, 2});
    fb->StoreTimerTimer();
    EXPECT_FALSE(ch.channel.ProdDone(1));
    EXPECT_EQ(commits, 0);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(Count(QStringLiteral("CONV_PROD")), 0);
}

TEST_F(Store, AnOutageLongerThanTheRingsLosesNothing)
{
    TTestChannel ch(2, 1);
    bool down = true;
    TdmFb::TOptions o(SettingsPath(), false);
    // The predicate is read on each tick, so flipping down switches the outage on and off without
    // rebuilding the store.
    o.databaseDown = [&down] { return down; };
    TdmFb fb(db, o);
    fb.OnAfterCommit = [this](TdmFb&) { ++commits; };

    const TDateTime base = EncodeDateTime(2024, 3, 5, 6, 59, 59);
    for (int h = 0; h < 6; ++h) {
        ch.CloseHour(0, Hour(IncHourDT(base, h), 10 + h));
        fb.StoreTimerTimer();  // no database: the records wait in the journal
    }
    // Six ticks while the database is down: each record still leaves the ring and waits in the
    // journal.
    EXPECT_FALSE(ch.channel.HourDone(0));  // taken from the ring all the same
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(fb.Waiting(), 6u);
    EXPECT_TRUE(log.Contains(QStringLiteral("dmFb: Ожидают записи в базу данных: 1 (часов 1, периодов производства 0)")));

    down = false;
    // One tick after recovery writes all six waiting records in a single commit.
    fb.StoreTimerTimer();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(fb.Waiting(), 0u);
    EXPECT_TRUE(log.Contains(QStringLiteral("dmFb: Ожидавшие записи сохранены в базе данных (6)")));
    const TDbResult r = Rows(QStringLiteral("SELECT FISCSUMM, HOURKEY FROM CONV_HOURSTAT ORDER BY DT"));
    ASSERT_EQ(r.rows.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(r.rows[k][0].toInt(), 10 + k);
        // Each row keeps the key of its own hour, so journaled records are not merged or
        // reordered.
        EXPECT_EQ(static_cast<uint32_t>(r.rows[k][1].toInt()), MakeHOURKEY(IncHourDT(base, k), 2, 0));
    }
}

// Two records for one hour are merged into one row. FISCSUMM 100+50 = 150, SPEEDERR 3+4 = 7 and
// HOURSUMM 0.1+0.05 = 0.15. LINKERR 60000 and STOPPED 40000 s are clamped to 32767, while FCOUNTER
// and DT come from the later record.
TEST_F(Store, TwoRecordsOfOneHourAddUpInItsRow)
{
    TTestChannel ch(0, 1);
    auto fb = MakeStore();
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 9, 59, 58);
    // 3000 s before 09:59:58 is 09:09:58, still inside the same hour.
    TConvHourStat first = Hour(IncSecondDT(dt, -3000), 100);
    first.linkerr = 30000;
    first.stopped = 20000000;  // 20000 s
    first.speederr = 3;
    first.fcounter = 7000;
    ch.CloseHour(0, first);
    fb->StoreTimerTimer();
    TConvHourStat second = Hour(dt, 50);  // the same hour once more, later
    second.linkerr = 30000;
    second.stopped = 20000000;
    second.speederr = 4;
    second.fcounter = 7050;
    ch.CloseHour(0, second);
    fb->StoreTimerTimer();
    EXPECT_EQ(commits, 2);
    const TDbResult r = Rows(QStringLiteral(
        "SELECT FISCSUMM, FCOUNTER, DT, LINKERR, SPEEDERR, STOPPED, HOURSUMM FROM CONV_HOURSTAT"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].toInt(), 150);
    EXPECT_EQ(r.rows[0][1].toInt(), 7050);                          // from the later record
    EXPECT_EQ(DbDateTime(r.rows[0][2]), EncodeDateTime(2024, 3, 5, 9, 59, 58));
    EXPECT_EQ(r.rows[0][3].toInt(), 32767);                         // clamped like one record's
    EXPECT_EQ(r.rows[0][4].toInt(), 7);
    EXPECT_EQ(r.rows[0][5].toInt(), 32767);
    EXPECT_NEAR(r.rows[0][6].toDouble(), 0.15, 1e-6);
    EXPECT_FALSE(log.Contains(QStringLiteral("Нарушение уникальности")));
}

TEST_F(Store, StartUpPurgeDeletesRowsOlderThanTheAge)
{
    // A row a day, and two rows a second either side of the threshold.
    const TDateTime now = clock.Now();
    // Ten rows in all: now-8, now-7 minus and plus one second, now, and now-1 to now-6.
    std::vector<TDateTime> dts = {now - 8, IncSecondDT(now - 7, -1), IncSecondDT(now - 7, 1), now};
    for (int d = 1; d <= 6; ++d)
        dts.push_back(now - d);
    for (const TDateTime dt : dts)
        ASSERT_TRUE(InsertProdRow(dt));
    ASSERT_TRUE(db.Commit());

    struct Case {
        QString age;
        int64_t left;
        QString logged;  // empty: nothing logged
    } cases[] = {
        {QStringLiteral("0"), 10, QString()},
        {QStringLiteral("-3"), 10, QString()},
        {QStringLiteral("abc"), 10, QString()},
        {QStringLiteral("7"), 8, QStringLiteral("dmFb: Удалено 2 поминутных записей")},
        // What is left covers a second less than the age.
        {QStringLiteral("7"), 8, QStringLiteral("dmFb: Удалено 0 поминутных записей")},
    };
    // A deletion also names its threshold.
    const QString threshold = QStringLiteral("dmFb: Порог удаления поминутных записей: ") + DateTimeToText(now - 7);
    bool first = true;
    for (const Case& c : cases) {
        // The age is rewritten and the log cleared before each store is built, so each case sees
        // only its own purge.
        TSettingsFile(SettingsPath()).WriteString(settings::kPGraph, settings::kAge, c.age);
        log.lines.clear();
        auto fb = MakeStore();
        EXPECT_EQ(Count(QStringLiteral("CONV_PROD")), c.left) << c.age.toStdString();
        EXPECT_EQ(log.Contains(QStringLiteral("Удалено")), !c.logged.isEmpty()) << c.age.toStdString();
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.lines.join(u'|').toStdString();
            // The test expects the threshold line only with the first deletion.
            EXPECT_EQ(log.Contains(threshold), first) << log.lines.join(u'|').toStdString();
            first = false;
        }
        EXPECT_FALSE(db.InTransaction());  // the deletion was committed at once
    }
}

TEST_F(Store, AClockSetAheadStartedTwiceKeepsRecentRows)
{
    // Forty days of rows every six hours up to now; then the workstation
    // runs with its clock 90 days ahead, stores rows for three hours, and
    // starts again.
    const TDateTime now = clock.Now();
    // Rows every six hours for 40 days: 161 rows, of which h = 0, 6, ..., 168 (29 rows) are no
    // older than seven days.
    for (int h = 0; h <= 40 * 24; h += 6)
        ASSERT_TRUE(InsertProdRow(IncHourDT(now, -h)));
    ASSERT_TRUE(db.Commit());
    TSettingsFile(SettingsPath()).WriteString(settings::kPGraph, settings::kAge, QStringLiteral("7"));
    const auto rowsSince = [this](TDateTime from) {
        const TDbResult r = db.Select(QStringLiteral("t"), QStringLiteral("SELECT COUNT(*) FROM CONV_PROD WHERE DT >= :A"),
                                      TDbParams().Timestamp("A", from));
        return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
    };
    const int64_t recent = rowsSince(now - 7);  // younger than the age before the clock moved
    ASSERT_EQ(recent, 7 * 4 + 1);

    clock.Set(now + 90);
    // With the clock 90 days ahead the purge still keeps those 29 and removes the other 132, so
    // the threshold here does not follow the clock alone.
    MakeStore();
    EXPECT_EQ(rowsSince(now - 7), recent);
    EXPECT_EQ(Count(QStringLiteral("CONV_PROD")), recent);
    for (int h = 0; h <= 3; ++h)
        ASSERT_TRUE(InsertProdRow(IncHourDT(now + 90, h)));
    ASSERT_TRUE(db.Commit());
    clock.Set(IncHourDT(now + 90, 4));
    MakeStore();
    // The three hours stored under the wrong clock count as three hours of
    // the age, not as 90 days.
    EXPECT_EQ(rowsSince(IncHourDT(now - 7, 3)), recent + 4 - 1);
    EXPECT_TRUE(log.Contains(QStringLiteral("впереди хранимых записей"))) << log.lines.join(u'|').toStdString();

    // A clock at 1970 (a flat board battery) deletes nothing and says why.
    clock.Set(EncodeDateTime(1970, 1, 1, 0, 5));
    log.lines.clear();
    MakeStore();
    EXPECT_EQ(Count(QStringLiteral("CONV_PROD")), recent + 4 - 1);
    EXPECT_TRUE(log.Contains(QStringLiteral("поминутные записи не удаляются до исправления часов")));
}

TEST_F(Store, ATickDoesNotStartWhileOneIsRunning)
{
    TTestChannel ch(0, 1);
    auto fb = MakeStore();
    int inner = 0;
    // Inside the hook the store reports Busy, and a tick started there must return without storing
    // the hour closed just before it.
    fb->OnAfterCommit = [&](TdmFb& sender) {
        ++commits;
        EXPECT_TRUE(sender.Busy());
        // A tick arriving while the handler waits (a message box, say).
        ch.CloseHour(0, Hour(EncodeDateTime(2024, 3, 5, 11, 59, 59), 7));
        sender.StoreTimerTimer();
        ++inner;
    };
    ch.CloseHour(0, Hour(EncodeDateTime(2024, 3, 5, 10, 59, 59), 6));
    fb->StoreTimerTimer();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(fb->Busy());
    // The hour closed inside the hook is still flagged and only one row exists, so the nested tick
    // wrote nothing.
    EXPECT_TRUE(ch.channel.HourDone(0));  // the second hour waits for the next tick
    EXPECT_EQ(Count(QStringLiteral("CONV_HOURSTAT")), 1);
    // The hook is cleared so the next tick's commit does not start another nested tick.
    fb->OnAfterCommit = nullptr;
    fb->StoreTimerTimer();
    EXPECT_EQ(Count(QStringLiteral("CONV_HOURSTAT")), 2);
}
