// The store's write path against an embedded database: records the database
// refuses, a transient error before a lost commit answer, times that look
// wrong, and two installations storing the same terminals.
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "storage/datamodulefb.h"
#include "storage/quarantine.h"
#include "storage_test_util.h"

namespace {

TDateTime At(int day, int hour, int minute = 0) { return EncodeDateTime(2024, 3, day, hour, minute, 0); }

TSpoolRecord Hour(int terminal, TDateTime end, int fiscsumm)
{
    TSpoolRecord r;
    r.kind = TSpoolRecord::Kind::Hour;
    r.terminal = static_cast<uint8_t>(terminal);
    r.begin = StartOfHour(end);
    r.hour.dt = end;
    r.hour.fiscsumm = fiscsumm;
    r.hour.fcounter = static_cast<uint32_t>(1000 + fiscsumm);
    return r;
}

TSpoolRecord Prod(int terminal, TDateTime end, uint32_t prod)
{
    TSpoolRecord r;
    r.kind = TSpoolRecord::Kind::Prod;
    r.terminal = static_cast<uint8_t>(terminal);
    r.prod = TProdEntry{IncSecondDT(end, -60), end, 5000, 5000 + prod};
    r.begin = r.prod.dtBegin;
    return r;
}

class StoreWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("db/conv.fdb")), db, &error)) << error.toStdString();
    }

    // The journal in folder (default: beside the database) gets the records
    // as a store's earlier run would have left them.
    void Journal(std::vector<TSpoolRecord> records, const QString& folder = QString())
    {
        TSpoolJournal::TOptions o;
        o.folder = folder.isEmpty() ? TSpoolJournal::FolderFor(db.Params().database) : folder;
        o.database = DbLocationOf(db.Params().database).name;
        TSpoolJournal journal(o);
        journal.Append(std::move(records));
    }

    std::unique_ptr<TdmFb> MakeStore(TdmFb::TOptions o = TdmFb::TOptions())
    {
        o.settingsPath = dir.filePath(QStringLiteral("conv_settings.ini"));
        o.startTimer = false;
        return std::make_unique<TdmFb>(db, o);
    }

    std::vector<std::vector<qlonglong>> Rows(const QString& sql)
    {
        std::vector<std::vector<qlonglong>> out;
        for (const auto& row : db.Select(QStringLiteral("t"), sql).rows) {
            std::vector<qlonglong> cells;
            for (const QVariant& v : row)
                cells.push_back(v.toLongLong());
            out.push_back(cells);
        }
        return out;
    }
    void Run(const QString& sql)
    {
        ASSERT_TRUE(db.Execute(QStringLiteral("t"), sql).ok());
        ASSERT_TRUE(db.Commit());
    }

    TCaptureSink log;
    QTemporaryDir dir;
    TVirtualClock clock{At(5, 12, 0)};
    TScopedClock useClock{&clock};
    TdmDB db{QStringLiteral("/nonexistent/conv_settings.ini")};
};

}  // namespace

TEST_F(StoreWrite, ARefusedRecordIsSetAsideTheRestCommitsAndARetryStoresItOnce)
{
    // Terminal 1's hour meets a row of another terminal under its key; one
    // production period in the middle of a block of rows breaks a check.
    const TDateTime hour = At(5, 10, 59);
    Run(QStringLiteral("INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM) VALUES (%1, '2024-03-05 10:00:00', 999, 1)")
            .arg(static_cast<int32_t>(MakeHOURKEY(hour, 0, 1))));
    Run(QStringLiteral("ALTER TABLE CONV_PROD ADD CONSTRAINT CK_TEST_PROD CHECK (PROD <> 777)"));
    std::vector<TSpoolRecord> records = {Hour(0, hour, 10), Hour(1, hour, 11), Hour(2, hour, 12)};
    for (int k = 0; k < 9; ++k)
        records.push_back(Prod(k % 3, IncMinuteDT(hour, -k), k == 4 ? 777 : 100 + k));
    Journal(records);

    auto fb = MakeStore();
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->Waiting(), 0u);
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY USDEV")),
              (std::vector<std::vector<qlonglong>>{{0, 10}, {2, 12}, {999, 1}}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*), SUM(PROD) FROM CONV_PROD")),
              (std::vector<std::vector<qlonglong>>{{8, 9 * 100 + 36 - 104}}));
    EXPECT_EQ(log.Count(QStringLiteral("dmFb: База данных не приняла запись")), 2);
    const QString asidePath = fb->Aside()->Path();
    EXPECT_TRUE(QFile::exists(asidePath));
    EXPECT_EQ(fb->Quarantined(), 0u);

    // Refused at the next two ticks too: quarantined, and left alone after.
    fb->StoreTimerTimer();
    fb->StoreTimerTimer();
    TStoreStatus status;
    fb->FillWriteStatus(status);
    EXPECT_EQ(status.quarantined, 2u);
    EXPECT_EQ(log.Count(QStringLiteral("помещена в карантин")), 2);
    fb->StoreTimerTimer();
    for (const TQuarantine::TEntry& e : TQuarantine(asidePath).Read()) {
        EXPECT_EQ(e.attempts, TQuarantine::kAttempts);
        EXPECT_FALSE(e.message.isEmpty());
    }

    // The causes mended, the retry stores both, once, even when a copy of
    // the file (a stop before it was rewritten) is retried again.
    const QByteArray before = ReadBytes(asidePath);
    Run(QStringLiteral("DELETE FROM CONV_HOURSTAT WHERE USDEV = 999"));
    Run(QStringLiteral("ALTER TABLE CONV_PROD DROP CONSTRAINT CK_TEST_PROD"));
    TQuarantine aside(asidePath);
    EXPECT_EQ(TdmFb::RetryAside(db, aside, true, {}, {}).written, 2);
    EXPECT_FALSE(QFile::exists(asidePath));
    WriteCp1251(asidePath, QString::fromUtf8(before));
    const TdmFb::TRetried again = TdmFb::RetryAside(db, aside, true, {}, {});
    EXPECT_EQ(again.written, 0);
    EXPECT_FALSE(again.failed);
    EXPECT_FALSE(QFile::exists(asidePath));
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY USDEV")),
              (std::vector<std::vector<qlonglong>>{{0, 10}, {1, 11}, {2, 12}}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*), SUM(PROD) FROM CONV_PROD")),
              (std::vector<std::vector<qlonglong>>{{9, 9 * 100 + 36 - 104 + 777}}));
}

TEST_F(StoreWrite, ADatabaseThatFailsAsAWholeSetsNothingAside)
{
    // Not the record's fault: a column is gone. Everything waits.
    Run(QStringLiteral("ALTER TABLE CONV_PROD ALTER COLUMN SPAN TO SPAN2"));
    Journal({Prod(0, At(5, 10), 100), Prod(1, At(5, 10), 100)});
    TdmFb::TOptions o;
    auto fb = MakeStore(o);
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->Waiting(), 2u);
    EXPECT_FALSE(QFile::exists(TQuarantine::PathFor(fb->Journal()->Path())));
}

TEST_F(StoreWrite, ATransientErrorAtTheFirstTickThenALostCommitAnswerDoublesNothing)
{
    Journal({Hour(0, At(5, 10, 59), 40), Hour(1, At(5, 10, 59), 41), Prod(0, At(5, 10, 30), 300)});
    bool failing = true;
    bool lose = false;
    TdmFb::TOptions o;
    o.failStatement = [&failing](const QString& name) { return failing && name == QStringLiteral("dmFb.queryMarkTable"); };
    o.loseCommitAnswer = [&lose] { return lose; };
    auto fb = MakeStore(o);
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->Waiting(), 3u);  // not known whether the marks are there: nothing written
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM CONV_HOURSTAT")), (std::vector<std::vector<qlonglong>>{{0}}));

    failing = false;
    lose = true;
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->Waiting(), 3u);  // committed, but the answer never came
    lose = false;
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->Waiting(), 0u);
    EXPECT_TRUE(log.Contains(QStringLiteral("dmFb: Уже записаны в базу данных: 3 записей журнала")));
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY USDEV")),
              (std::vector<std::vector<qlonglong>>{{0, 40}, {1, 41}}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM CONV_PROD")), (std::vector<std::vector<qlonglong>>{{1}}));
}

TEST(StoreClock, WhichTimesLookWrong)
{
    const TDateTime newest = At(20, 12);
    struct Case {
        TDateTime end;
        TDateTime newest;
        bool wrong;
    } cases[] = {
        {EncodeDateTime(1970, 1, 1, 3, 0, 0), 0, true},  // a flat board battery
        {EncodeDateTime(1999, 12, 31, 23, 59, 59), 0, true},
        {EncodeDateTime(2000, 1, 1, 0, 0, 0), 0, false},
        {EncodeDateTime(2256, 1, 1, 0, 0, 0), 0, true},  // beyond the hour key's years
        {At(20, 11), newest, false},
        {At(19, 12), newest, false},                     // a clock set back a day
        {At(13, 12), newest, false},                     // exactly the limit
        {At(13, 11), newest, true},                      // a week and an hour back
        {At(25, 12), newest, false},                     // ahead of the newest row
    };
    for (const Case& c : cases) {
        TSpoolRecord r = Hour(0, c.end, 1);
        EXPECT_EQ(!TdmFb::ClockProblem(r, c.newest).isEmpty(), c.wrong) << DateTimeToText(c.end).toStdString();
        r = Prod(0, c.end, 1);
        EXPECT_EQ(!TdmFb::ClockProblem(r, c.newest).isEmpty(), c.wrong) << DateTimeToText(c.end).toStdString();
    }
}

TEST_F(StoreWrite, RecordsOfAClockAt1970AreHeldAndTheRestStored)
{
    // Five terminals polled under a clock at 1970 would all get the hour key
    // 0; then the clock is set, and one terminal's hour is stored.
    std::vector<TSpoolRecord> records;
    for (int t = 0; t < 5; ++t) {
        records.push_back(Hour(t % 4, EncodeDateTime(1970, 1, 1, 2, 59, 59), 50 + t));
        records.back().channel = static_cast<uint8_t>(t / 4);
    }
    records.push_back(Prod(2, EncodeDateTime(1970, 1, 1, 2, 30, 0), 60));
    records.push_back(Hour(3, At(5, 11, 59), 70));
    Journal(records);
    auto fb = MakeStore();
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->Waiting(), 0u);
    TStoreStatus status;
    fb->FillWriteStatus(status);
    EXPECT_EQ(status.heldForClock, 6u);
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT")), (std::vector<std::vector<qlonglong>>{{3, 70}}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM CONV_PROD")), (std::vector<std::vector<qlonglong>>{{0}}));
    EXPECT_TRUE(log.Contains(QStringLiteral("Отложены до исправления часов компьютера: 6 записей")));
    EXPECT_FALSE(log.Contains(QStringLiteral("Нарушение уникальности")));
    // Held, not refused: ticks do not wear them out, and a retry on request
    // leaves them too (no key can take them).
    for (int i = 0; i < 4; ++i)
        fb->StoreTimerTimer();
    EXPECT_EQ(fb->HeldForClock(), 6u);
    EXPECT_EQ(fb->Quarantined(), 0u);
    TQuarantine aside(fb->Aside()->Path());
    EXPECT_EQ(TdmFb::RetryAside(db, aside, true, {}, {}).written, 0);
    EXPECT_EQ(aside.Read().size(), 6u);
}

TEST_F(StoreWrite, ARecordFarBeforeItsTerminalsNewestRowWaitsUntilItLooksRight)
{
    // Rows of the terminal a month ahead (stored under a clock set ahead);
    // an hour of now would merge into nothing of its own time but is taken
    // for a clock set back. Once the rows ahead are gone, it goes in.
    Run(QStringLiteral("INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM) VALUES (1, '2024-04-05 10:00:00', 0, 5)"));
    Journal({Hour(0, At(5, 10, 59), 80), Hour(1, At(5, 10, 59), 81)});
    auto fb = MakeStore();
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->HeldForClock(), 1u);
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY USDEV, DT")),
              (std::vector<std::vector<qlonglong>>{{0, 5}, {1, 81}}));

    Run(QStringLiteral("DELETE FROM CONV_HOURSTAT WHERE HOURKEY = 1"));
    auto next = MakeStore();  // a new start reads the newest rows again
    next->StoreTimerTimer();
    EXPECT_EQ(next->HeldForClock(), 0u);
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY USDEV")),
              (std::vector<std::vector<qlonglong>>{{0, 80}, {1, 81}}));
}

TEST_F(StoreWrite, ASecondInstallationKeepsTheRecordsOfTerminalsAnotherStores)
{
    // Two installations, each with its own journal, both storing terminal 0.
    const QString folderA = dir.filePath(QStringLiteral("a/spool"));
    const QString folderB = dir.filePath(QStringLiteral("b/spool"));
    Journal({Hour(0, At(5, 9, 59), 10), Hour(1, At(5, 9, 59), 11)}, folderA);
    Journal({Hour(0, At(5, 9, 59), 10), Hour(0, At(5, 12, 5), 20), Hour(2, At(5, 10, 59), 22)}, folderB);
    TdmFb::TOptions oa;
    oa.spoolFolder = folderA;
    TdmFb::TOptions ob;
    ob.spoolFolder = folderB;
    auto a = MakeStore(oa);
    auto b = MakeStore(ob);
    a->StoreTimerTimer();
    b->StoreTimerTimer();
    EXPECT_EQ(a->Waiting(), 0u);
    EXPECT_EQ(b->Waiting(), 3u);
    EXPECT_TRUE(a->ForeignWriter().isEmpty());
    TStoreStatus status;
    b->FillWriteStatus(status);
    EXPECT_EQ(status.foreignWriter, QSysInfo::machineHostName() + QStringLiteral(", ") + QDir::currentPath());
    EXPECT_EQ(log.Count(QStringLiteral("Терминал 0 записывает в эту базу данных другая установка")), 1);
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY USDEV")),
              (std::vector<std::vector<qlonglong>>{{0, 10}, {1, 11}}));

    // A minute on, A renews its claims and goes on storing.
    clock.Set(At(5, 12, 2));
    {
        TTestChannel ch(0, 2);
        TConvHourStat h{};
        h.dt = At(5, 11, 59);
        h.fiscsumm = 13;
        ch.CloseHour(1, h);
        a->StoreTimerTimer();
    }
    EXPECT_EQ(a->Waiting(), 0u);
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV FROM CONV_CLAIM ORDER BY USDEV")),
              (std::vector<std::vector<qlonglong>>{{0}, {1}}));

    // A goes quiet; after a few minutes by the database's clock B takes the
    // terminal over. What B kept from before A's last renewal is A's to
    // have stored; what came after is B's.
    clock.Set(At(5, 12, 10));
    Run(QStringLiteral("UPDATE CONV_CLAIM SET HEARTBEAT = DATEADD(-400 SECOND TO CURRENT_TIMESTAMP) WHERE USDEV = 0"));
    b->StoreTimerTimer();
    EXPECT_TRUE(log.Contains(QStringLiteral("Терминал 0 принят от установки"))) << log.lines.join(u'|').toStdString();
    EXPECT_TRUE(log.Contains(QStringLiteral("Не записаны 1 записей терминала 0")));
    EXPECT_EQ(b->Waiting(), 0u);
    EXPECT_TRUE(b->ForeignWriter().isEmpty());
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY USDEV, DT")),
              (std::vector<std::vector<qlonglong>>{{0, 10}, {0, 20}, {1, 11}, {1, 13}, {2, 22}}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT USDEV FROM CONV_CLAIM ORDER BY USDEV")),
              (std::vector<std::vector<qlonglong>>{{0}, {1}, {2}}));
}

TEST(Quarantine, EntriesSurviveTheFileAndDamagedLinesAreRefused)
{
    TQuarantine::TEntry hour{0xFEDCBA9876543210ull, Hour(3, At(5, 10, 59), -7), TQuarantine::Reason::Refused, 2,
                             QStringLiteral("violation of PRIMARY or UNIQUE KEY\nПроблемный ключ \\ (\"HOURKEY\" = 5)")};
    hour.record.seq = 123456789012ull;
    hour.record.channel = 3;
    hour.record.hour.stopped = 3599999;
    hour.record.hour.hoursumm = 0.1f;
    hour.record.hour.fcounter = 4294967295u;
    TQuarantine::TEntry prod{1, Prod(15, At(5, 10, 30), 999999), TQuarantine::Reason::Clock, 0, QString()};
    prod.record.partial = true;
    for (const TQuarantine::TEntry& e : {hour, prod}) {
        TQuarantine::TEntry back;
        ASSERT_TRUE(TQuarantine::ParseLine(TQuarantine::EntryLine(e), back));
        EXPECT_EQ(TQuarantine::EntryLine(back), TQuarantine::EntryLine(e));
        EXPECT_EQ(back.message, e.message);
        EXPECT_EQ(back.record.hour.hoursumm, e.record.hour.hoursumm);
        EXPECT_EQ(back.record.Describe(), e.record.Describe());
    }
    const QByteArray good = TQuarantine::EntryLine(hour);
    for (const QByteArray& bad : {good.left(20), QByteArray("x") + good, QByteArray(good).replace(" H ", " Z "), QByteArray()}) {
        TQuarantine::TEntry back;
        EXPECT_FALSE(TQuarantine::ParseLine(bad, back)) << bad.toStdString();
    }

    QTemporaryDir dir;
    TQuarantine file(dir.filePath(QStringLiteral("conv-1.aside")));
    ASSERT_TRUE(file.Write({hour, prod}));
    QFile f(file.Path());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("damaged line\n");
    f.close();
    QString error;
    EXPECT_EQ(file.Read(&error).size(), 2u);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(file.Readable());
    // A folder where the file should be is neither read nor replaced.
    TQuarantine folder(dir.path());
    EXPECT_FALSE(folder.Readable());
    EXPECT_TRUE(folder.Read(&error).empty());
    // One process at a time changes it.
    ASSERT_TRUE(file.Lock(false));
    TQuarantine other(file.Path());
    EXPECT_FALSE(other.Lock(false));
    file.Unlock();
    EXPECT_TRUE(other.Lock(false));
}
