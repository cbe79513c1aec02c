// The journal of records waiting for the database, alone and under the
// store: what it keeps across a reopen, what it makes of a torn, damaged or
// foreign file and of a folder it cannot write, its size limit, and the
// store's exactly-once writing through a lost commit answer, a restart and
// a change of database.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "storage/datamodulefb.h"
#include "storage/spool_journal.h"
#include "storage_test_util.h"

namespace {

TSpoolRecord HourRec(int usdev, int hour, int fiscsumm)
{
    TSpoolRecord r;
    r.kind = TSpoolRecord::Kind::Hour;
    r.channel = static_cast<uint8_t>(usdev >> 8);
    r.terminal = static_cast<uint8_t>(usdev & 3);
    r.begin = EncodeDateTime(2024, 3, 5, hour, 0, 1);
    r.hour.dt = EncodeDateTime(2024, 3, 5, hour, 59, 58);
    r.hour.fiscsumm = fiscsumm;
    r.hour.stopped = 1500;
    return r;
}

TSpoolRecord ProdRec(int usdev, int minute, uint32_t counter)
{
    TSpoolRecord r;
    r.kind = TSpoolRecord::Kind::Prod;
    r.channel = static_cast<uint8_t>(usdev >> 8);
    r.terminal = static_cast<uint8_t>(usdev & 3);
    r.prod = TProdEntry{EncodeDateTime(2024, 3, 5, 10, minute), EncodeDateTime(2024, 3, 5, 10, minute + 1), counter,
                        counter + 60};
    r.begin = r.prod.dtBegin;
    return r;
}

// What identifies a record's contents, for comparisons.
std::vector<std::pair<int, double>> Summary(const std::vector<TSpoolRecord>& records)
{
    std::vector<std::pair<int, double>> out;
    for (const TSpoolRecord& r : records)
        out.emplace_back(r.kind == TSpoolRecord::Kind::Hour ? r.hour.fiscsumm : -static_cast<int>(r.prod.counterBegin),
                         r.End());
    return out;
}

class Journal : public ::testing::Test {
protected:
    TSpoolJournal::TOptions Options(int64_t maxBytes = TSpoolJournal::kDefaultMaxBytes) const
    {
        TSpoolJournal::TOptions o;
        o.folder = dir.filePath(QStringLiteral("spool"));
        o.database = dir.filePath(QStringLiteral("conv.fdb"));
        o.maxBytes = maxBytes;
        return o;
    }
    QString FilePath() const
    {
        return QDir(dir.filePath(QStringLiteral("spool"))).filePath(TSpoolJournal::FileNameFor(Options().database));
    }
    QByteArray FileBytes() const
    {
        QFile f(FilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteFile(const QByteArray& bytes) const
    {
        QFile f(FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    TCaptureSink log;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(Journal, RecordsStayAcrossAReopenUntilRemoved)
{
    std::vector<std::pair<int, double>> written;
    {
        TSpoolJournal j(Options());
        ASSERT_TRUE(j.OnDisk());
        j.Append({HourRec(0, 8, 11), ProdRec(1, 5, 100), ProdRec(257, 6, 200)});
        j.Append({HourRec(3, 9, 12), ProdRec(2, 7, 300)});
        written = Summary(j.Front());
        EXPECT_EQ(j.PendingHours(), 2u);
        EXPECT_EQ(j.PendingProd(), 3u);
    }
    uint64_t id = 0;
    {
        TSpoolJournal j(Options());
        EXPECT_EQ(Summary(j.Front()), written);
        const TSpoolRecord p = j.Front()[2];
        EXPECT_EQ(p.channel, 1);
        EXPECT_EQ(p.terminal, 1);
        EXPECT_EQ(p.prod.counterEnd, 260u);
        EXPECT_EQ(j.Front()[0].hour.stopped, 1500);
        EXPECT_EQ(j.Front()[0].begin, EncodeDateTime(2024, 3, 5, 8, 0, 1));
        id = j.Id();
        j.RemoveThrough(j.Front()[1].seq);
        // New records are numbered after every one the file has seen.
        j.Append({HourRec(0, 10, 13)});
        EXPECT_GT(j.Front().back().seq, j.Front()[2].seq);
    }
    {
        TSpoolJournal j(Options());
        EXPECT_EQ(j.Id(), id);
        ASSERT_EQ(j.PendingCount(), 4u);
        EXPECT_EQ(j.Front()[0].prod.counterBegin, 200u);
        j.RemoveThrough(j.Front()[3].seq);
    }
    // Nothing waits: the file is back to its header alone, and still gives
    // no number twice (the database keeps the highest number it stored).
    EXPECT_LT(FileBytes().size(), 200);
    {
        TSpoolJournal j(Options());
        EXPECT_EQ(j.PendingCount(), 0u);
        j.Append({HourRec(0, 11, 14)});
        EXPECT_EQ(j.Front().front().seq, 7u);
    }
    EXPECT_FALSE(log.Contains(QStringLiteral("неполная"))) << log.lines.join(u'|').toStdString();
    EXPECT_FALSE(log.Contains(QStringLiteral("повреждённых"))) << log.lines.join(u'|').toStdString();
}

TEST_F(Journal, ATornLastEntryIsSkippedAndLogged)
{
    {
        TSpoolJournal j(Options());
        j.Append({HourRec(0, 8, 1), HourRec(0, 9, 2), ProdRec(0, 3, 7)});
    }
    const QByteArray whole = FileBytes();
    WriteFile(whole.left(whole.size() - 5));  // the last write cut short
    {
        TSpoolJournal j(Options());
        ASSERT_EQ(j.PendingCount(), 2u);
        EXPECT_TRUE(log.Contains(QStringLiteral("неполная последняя запись"))) << log.lines.join(u'|').toStdString();
        j.Append({HourRec(0, 10, 3)});  // follows the last whole entry
    }
    TSpoolJournal j(Options());
    EXPECT_EQ(Summary(j.Front()).size(), 3u);
    EXPECT_EQ(j.Front().back().hour.fiscsumm, 3);
}

TEST_F(Journal, GarbageAndDamageAreSkippedWithTheGoodEntriesKept)
{
    {
        TSpoolJournal j(Options());
        j.Append({HourRec(0, 8, 1), HourRec(0, 9, 2), HourRec(0, 10, 3), HourRec(0, 11, 4)});
    }
    const QByteArray good = FileBytes();
    const int entry = TSpoolJournal::EntryBytes(TSpoolRecord::Kind::Hour);
    const qsizetype header = good.size() - 4 * entry;
    QByteArray middle = good;
    middle[header + entry + 20] = static_cast<char>(middle[header + entry + 20] ^ 0x5A);  // the second entry's values
    QByteArray lengthLie = good;
    lengthLie[header + 2 * entry + 5] = static_cast<char>(250);  // the third entry claims 250 bytes
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) ^ (i >> 3));

    struct Case {
        const char* name;
        QByteArray file;
        std::vector<int> kept;  // fiscsumm of the records kept
        QString logged;
    } const cases[] = {
        {"a damaged entry in the middle", middle, {1, 3, 4}, QStringLiteral("повреждённых записей")},
        {"an entry whose length lies", lengthLie, {1, 2, 4}, QStringLiteral("повреждённых записей")},
        {"garbage after the entries", good + garbage, {1, 2, 3, 4}, QStringLiteral("повреждённых записей")},
        {"a file of garbage", garbage, {}, QStringLiteral("не распознан")},
        {"an empty file", QByteArray(), {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        QFile::remove(FilePath() + QStringLiteral(".bad"));
        WriteFile(c.file);
        {
            TSpoolJournal j(Options());
            std::vector<int> kept;
            for (const TSpoolRecord& r : j.Front())
                kept.push_back(r.hour.fiscsumm);
            EXPECT_EQ(kept, c.kept);
            if (!c.logged.isEmpty()) {
                EXPECT_TRUE(log.Contains(c.logged)) << log.lines.join(u'|').toStdString();
                // The damaged file is kept for a look, the journal goes on clean.
                EXPECT_TRUE(QFile::exists(FilePath() + QStringLiteral(".bad")));
            }
            EXPECT_TRUE(j.OnDisk());
            j.Append({HourRec(1, 12, 99)});
        }
        TSpoolJournal j(Options());
        ASSERT_EQ(j.PendingCount(), c.kept.size() + 1);
        EXPECT_EQ(j.Front().back().hour.fiscsumm, 99);
        log.lines.clear();
        j.RemoveThrough(UINT64_MAX);
    }
}

TEST_F(Journal, AFolderThatCannotBeWrittenKeepsTheRecordsInMemory)
{
    // A file where the folder should be: no journal file can exist there.
    QFile blocker(dir.filePath(QStringLiteral("spool")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TSpoolJournal j(Options());
    EXPECT_FALSE(j.OnDisk());
    EXPECT_TRUE(log.Contains(QStringLiteral("ожидающие записи хранятся только в памяти")));
    j.Append({HourRec(0, 8, 1), ProdRec(0, 1, 5)});
    EXPECT_EQ(j.PendingCount(), 2u);
    j.RemoveThrough(j.Front()[0].seq);
    EXPECT_EQ(j.PendingCount(), 1u);
}

TEST_F(Journal, ASecondWriterKeepsItsRecordsInMemory)
{
    TSpoolJournal first(Options());
    TSpoolJournal second(Options());
    EXPECT_TRUE(first.OnDisk());
    EXPECT_FALSE(second.OnDisk());
    EXPECT_TRUE(log.Contains(QStringLiteral("занят другим процессом")));
    second.Append({HourRec(0, 8, 1)});
    EXPECT_TRUE(TSpoolJournal::Read(FilePath()).pending.empty());  // nothing of it reached the file
}

TEST_F(Journal, AtTheLimitTheOldestProductionGoesFirstAndHoursLast)
{
    const int hour = TSpoolJournal::EntryBytes(TSpoolRecord::Kind::Hour);
    const int prod = TSpoolJournal::EntryBytes(TSpoolRecord::Kind::Prod);
    TSpoolJournal j(Options(2 * hour + 2 * prod));
    j.Append({HourRec(0, 8, 1), ProdRec(0, 1, 10), HourRec(0, 9, 2), ProdRec(0, 2, 20)});
    EXPECT_TRUE(log.lines.isEmpty());
    j.Append({ProdRec(0, 3, 30)});  // the oldest period makes room
    EXPECT_EQ(Summary(j.Front()), Summary(std::vector<TSpoolRecord>{HourRec(0, 8, 1), HourRec(0, 9, 2),
                                                                     ProdRec(0, 2, 20), ProdRec(0, 3, 30)}));
    EXPECT_TRUE(log.Contains(QStringLiteral("Журнал переполнен")));
    EXPECT_TRUE(log.Contains(QStringLiteral("отброшен период производства терминала 0 по 2024-03-05 10:02:00")));
    j.Append({HourRec(0, 10, 3), HourRec(0, 11, 4)});  // periods first, then the oldest hour
    EXPECT_EQ(Summary(j.Front()), Summary(std::vector<TSpoolRecord>{HourRec(0, 9, 2), HourRec(0, 10, 3),
                                                                     HourRec(0, 11, 4)}));
    EXPECT_TRUE(log.Contains(QStringLiteral("отброшен час терминала 0 по 2024-03-05 08:59:58")));
    // The drops are in the file too.
    EXPECT_EQ(TSpoolJournal::Read(FilePath()).pending.size(), 3u);
}

TEST_F(Journal, RecordsPutAsideByNumberStayOutAfterAReopen)
{
    {
        TSpoolJournal j(Options());
        j.Append({HourRec(0, 8, 1), ProdRec(0, 1, 10), HourRec(0, 9, 2), ProdRec(0, 2, 20)});
        const std::vector<TSpoolRecord> all = j.Front();
        // A number twice, one not waiting and one never given are ignored.
        j.Remove({all[1].seq, all[1].seq, all[3].seq + 100});
        j.Remove({all[2].seq});
        EXPECT_EQ(j.PendingHours(), 1u);
        EXPECT_EQ(j.PendingProd(), 1u);
        EXPECT_EQ(j.PendingBytes(), TSpoolJournal::EntryBytes(TSpoolRecord::Kind::Hour) +
                                        TSpoolJournal::EntryBytes(TSpoolRecord::Kind::Prod));
    }
    {
        TSpoolJournal j(Options());
        EXPECT_EQ(Summary(j.Front()), Summary(std::vector<TSpoolRecord>{HourRec(0, 8, 1), ProdRec(0, 2, 20)}));
        const std::vector<TSpoolRecord> left = j.Front();
        j.Remove({left[0].seq, left[1].seq});
        EXPECT_EQ(j.PendingCount(), 0u);
    }
    EXPECT_LT(FileBytes().size(), 200);  // emptied: back to the header
    TSpoolJournal j(Options());
    EXPECT_EQ(j.PendingCount(), 0u);
    j.Append({HourRec(0, 10, 3)});
    EXPECT_EQ(j.Front()[0].seq, 5u);  // no number given twice
}

// One thread fills the journal while another copies its front and removes
// what it copied by number, as the store's two sides do: every record is
// taken exactly once and the file agrees at the end.
TEST_F(Journal, AFillingAndAWritingThreadTakeEveryRecordOnce)
{
    constexpr int kRecords = 3000;
    TSpoolJournal::TOptions o = Options();
    o.sync = false;
    std::vector<int> taken;
    {
        TSpoolJournal j(o);
        std::thread filler([&j] {
            for (int i = 0; i < kRecords; i += 3)
                j.Append({HourRec(0, 8, i), HourRec(0, 9, i + 1), ProdRec(0, 1, static_cast<uint32_t>(i + 2))});
        });
        uint64_t lastSeq = 0;
        while (static_cast<int>(taken.size()) < kRecords) {
            const std::vector<TSpoolRecord> front = j.Front(7);
            for (const TSpoolRecord& r : front) {
                ASSERT_GT(r.seq, lastSeq);
                lastSeq = r.seq;
                taken.push_back(r.kind == TSpoolRecord::Kind::Hour ? r.hour.fiscsumm : static_cast<int>(r.prod.counterBegin));
            }
            if (!front.empty())
                j.RemoveThrough(front.back().seq);
        }
        filler.join();
        EXPECT_EQ(j.PendingCount(), 0u);
    }
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(taken[static_cast<size_t>(i)], i);
    EXPECT_TRUE(TSpoolJournal::Read(FilePath()).pending.empty());
}

namespace {

class SpoolStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("a/conv.fdb")), db, &error)) << error.toStdString();
    }

    std::unique_ptr<TdmFb> MakeStore()
    {
        TdmFb::TOptions o(dir.filePath(QStringLiteral("none.ini")), false);
        o.databaseDown = [this] { return down; };
        o.loseCommitAnswer = [this] { return loseAnswers > 0 && loseAnswers-- > 0; };
        auto fb = std::make_unique<TdmFb>(db, o);
        fb->OnAfterCommit = [this](TdmFb&) { ++commits; };
        return fb;
    }

    // One hour of terminal 0 and the two periods of its last ten minutes.
    void CloseHourAndPeriods(int hour, int fiscsumm)
    {
        TConvHourStat h{};
        h.dt = EncodeDateTime(2024, 3, 5, hour, 59, 58);
        h.fiscsumm = fiscsumm;
        h.fcounter = static_cast<uint32_t>(1000 * hour);
        ch.CloseHour(0, h);
        const TDateTime end = EncodeDateTime(2024, 3, 5, hour, 55);
        ch.CloseProd(0, TProdEntry{IncSecondDT(end, -300), end, 10u * hour, 10u * hour + 5});
        ch.CloseProd(0, TProdEntry{end, IncSecondDT(end, 300), 10u * hour + 5, 10u * hour + 9});
    }

    std::vector<std::vector<int>> Rows(const char* sql)
    {
        std::vector<std::vector<int>> out;
        for (const auto& row : db.Select(QStringLiteral("t"), QString::fromLatin1(sql)).rows) {
            out.emplace_back();
            for (const QVariant& v : row)
                out.back().push_back(v.toInt());
        }
        return out;
    }
    std::vector<std::vector<int>> HourRows() { return Rows("SELECT USDEV, FISCSUMM FROM CONV_HOURSTAT ORDER BY DT"); }
    std::vector<std::vector<int>> ProdRows() { return Rows("SELECT USDEV, PROD FROM CONV_PROD ORDER BY DT"); }

    TCaptureSink log;
    QTemporaryDir dir;
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 12, 0, 30)};
    TScopedClock useClock{&clock};
    TdmDB db{QStringLiteral("/nonexistent/conv_settings.ini")};
    TTestChannel ch{0, 1};
    bool down = false;
    int loseAnswers = 0;
    int commits = 0;
};

}  // namespace

TEST_F(SpoolStore, ALostCommitAnswerWritesNothingTwice)
{
    auto fb = MakeStore();
    CloseHourAndPeriods(8, 40);
    loseAnswers = 1;  // the commit goes through, its answer does not
    fb->StoreTimerTimer();
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(fb->Waiting(), 3u);
    EXPECT_FALSE(db.IsConnected());

    // The same hour once more (a clock set back), then the next tick: what
    // the lost commit stored is recognised and not written again.
    TConvHourStat again{};
    again.dt = EncodeDateTime(2024, 3, 5, 8, 59, 59);
    again.fiscsumm = 2;
    ch.CloseHour(0, again);
    fb->StoreTimerTimer();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(fb->Waiting(), 0u);
    EXPECT_TRUE(log.Contains(QStringLiteral("dmFb: Уже записаны в базу данных: 3 записей журнала")));
    EXPECT_EQ(HourRows(), (std::vector<std::vector<int>>{{0, 42}}));
    EXPECT_EQ(ProdRows(), (std::vector<std::vector<int>>{{0, 5}, {0, 4}}));
}

TEST_F(SpoolStore, AKilledStoreLeavesItsRecordsForTheNextStart)
{
    down = true;
    {
        auto fb = MakeStore();
        for (int h = 6; h < 12; ++h) {
            CloseHourAndPeriods(h, h);
            fb->StoreTimerTimer();
        }
        EXPECT_EQ(fb->Waiting(), 18u);
        // Gone without a word: the records were flushed as they came.
    }
    down = false;
    log.lines.clear();
    auto fb = MakeStore();
    EXPECT_TRUE(log.Contains(QStringLiteral("ожидают записи в базу данных 18 (часов 6, периодов 12)")))
        << log.lines.join(u'|').toStdString();
    CloseHourAndPeriods(12, 12);  // a new record waits behind the old ones
    fb->StoreTimerTimer();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(fb->Waiting(), 0u);
    std::vector<std::vector<int>> hours;
    for (int h = 6; h <= 12; ++h)
        hours.push_back({0, h});
    EXPECT_EQ(HourRows(), hours);
    EXPECT_EQ(ProdRows().size(), 14u);
}

TEST_F(SpoolStore, RecordsOfOneDatabaseNeverGoIntoAnother)
{
    auto fb = MakeStore();
    fb->StoreTimerTimer();
    const QString journalA = fb->Journal()->Path();
    down = true;
    CloseHourAndPeriods(8, 8);
    fb->StoreTimerTimer();
    ASSERT_EQ(fb->Waiting(), 3u);
    const QByteArray bytesA = [&] {
        QFile f(journalA);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // The settings now name another database, which is there.
    const TDbConnectionParams a = db.Params();
    TdmDB other{QStringLiteral("/nonexistent/conv_settings.ini")};
    QString error;
    ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("b/conv.fdb")), other, &error)) << error.toStdString();
    const TDbConnectionParams b = other.Params();
    other.Disconnect();
    db.Disconnect();
    db.SetParams(b);
    down = false;
    CloseHourAndPeriods(9, 9);
    fb->StoreTimerTimer();
    EXPECT_TRUE(log.Contains(QStringLiteral("База данных сменилась: 3 записей")));
    EXPECT_EQ(HourRows(), (std::vector<std::vector<int>>{{0, 9}}));  // only what came after the change
    QFile f(journalA);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytesA);  // the old journal untouched
    f.close();

    // Back to the first database: its records go where they belong.
    db.Disconnect();
    db.SetParams(a);
    log.lines.clear();
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->Waiting(), 0u);
    EXPECT_EQ(HourRows(), (std::vector<std::vector<int>>{{0, 8}}));
}

TEST_F(SpoolStore, ADatabaseOfAnOlderReleaseIsBroughtUpToDate)
{
    ASSERT_TRUE(db.Execute(QStringLiteral("t"), QStringLiteral("DROP TABLE CONV_SPOOLMARK")).ok());
    ASSERT_TRUE(db.Commit());
    auto fb = MakeStore();
    CloseHourAndPeriods(8, 1);
    fb->StoreTimerTimer();
    EXPECT_TRUE(log.Contains(QStringLiteral("dmFb: Структура базы данных дополнена: CONV_SPOOLMARK")))
        << log.lines.join(u'|').toStdString();
    EXPECT_EQ(fb->Waiting(), 0u);
    EXPECT_EQ(HourRows(), (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM CONV_SPOOLMARK"), (std::vector<std::vector<int>>{{1}}));
}

// The journal file falls behind the numbers the database holds: it went on in
// memory while the store wrote (a full disk during an outage), or its
// number floor was damaged. The next start numbers its first records before
// it reads the database's mark; they must be stored, not taken for stored.
TEST_F(SpoolStore, NumbersGivenAgainAfterTheFileFellBehindAreNotTakenForStored)
{
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray& early, const QByteArray& late)> file;
    } const cases[] = {
        {"the file stopped following", [](const QByteArray& early, const QByteArray&) { return early; }},
        {"a flipped bit in the number floor",
         [](const QByteArray&, const QByteArray& late) {
             QByteArray b = late;
             const qsizetype floor = late.size() - 18 - 26 + 8;  // the header alone: floor, then identity copy
             b[floor] = static_cast<char>(b[floor] ^ 0x01);
             return b;
         }},
        {"a flipped bit in the header's database name",
         [](const QByteArray&, const QByteArray& late) {
             QByteArray b = late;
             b[30] = static_cast<char>(b[30] ^ 0x01);
             return b;
         }},
    };
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) {  // a new database of its own, its journal beside it
            db.Disconnect();
            QString error;
            ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("case%1/conv.fdb").arg(i)), db, &error))
                << error.toStdString();
        }
        QString path;
        QByteArray early;
        {
            auto fb = MakeStore();
            CloseHourAndPeriods(6, 6);
            fb->StoreTimerTimer();
            path = fb->Journal()->Path();
            early = ReadBytes(path);
            for (int h = 7; h <= 8; ++h) {
                CloseHourAndPeriods(h, h);
                fb->StoreTimerTimer();
            }
            ASSERT_EQ(fb->Waiting(), 0u);
        }
        const QByteArray late = ReadBytes(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file(early, late));
        f.close();

        down = true;  // the new records are journaled before the mark is read
        auto fb = MakeStore();
        for (int h = 9; h <= 10; ++h) {
            CloseHourAndPeriods(h, h);
            fb->StoreTimerTimer();
        }
        down = false;
        log.lines.clear();
        fb->StoreTimerTimer();
        EXPECT_EQ(fb->Waiting(), 0u);
        EXPECT_FALSE(log.Contains(QStringLiteral("Уже записаны в базу данных"))) << log.lines.join(u'|').toStdString();
        EXPECT_EQ(HourRows(), (std::vector<std::vector<int>>{{0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}}));
        EXPECT_EQ(ProdRows().size(), 10u);
    }
}

// ---- Numbers that never go back, a damaged header, a checkpoint, a file that is none ----

namespace {

// Closes the journal's file to writes: a directory where the compaction
// writes its new file, and (when bytes >= 0) a limit on file sizes that a
// write beyond fails, as on a full disk. Root is not stopped by a
// read-only folder, so neither relies on permissions.
class TWriteFault {
public:
    TWriteFault(const QString& journalPath, int64_t bytes) : blocker_(journalPath + QStringLiteral(".new"))
    {
        QDir().mkpath(blocker_);
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        if (bytes >= 0) {
            rlimit limit = saved_;
            limit.rlim_cur = static_cast<rlim_t>(bytes);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
    }
    ~TWriteFault() { Lift(); }
    void Lift()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        QDir(blocker_).removeRecursively();
    }

private:
    QString blocker_;
    rlimit saved_{};
};

std::vector<int> Fiscsumms(const std::vector<TSpoolRecord>& records)
{
    std::vector<int> out;
    for (const TSpoolRecord& r : records)
        out.push_back(r.hour.fiscsumm);
    return out;
}

}  // namespace

TEST_F(Journal, AMarkRenumbersOnlyWhatWasNumberedBeforeItWasKnown)
{
    TSpoolJournal::TOptions o = Options();
    {
        // Records 1..3, confirmed against an empty database; 4..5 come after.
        TSpoolJournal j(o);
        j.Append({HourRec(0, 8, 1), HourRec(0, 9, 2), HourRec(0, 10, 3)});
        for (const TSpoolRecord& r : j.Front())
            EXPECT_TRUE(r.provisional);
        EXPECT_EQ(j.ApplyMark(0).removed, 0u);
        j.Append({HourRec(0, 11, 4), HourRec(0, 12, 5)});
        for (const TSpoolRecord& r : j.Front())
            EXPECT_FALSE(r.provisional);
    }
    {
        // The next start: records 6..7 are numbered before the mark is
        // known. The database has 1..2 (a lost commit answer).
        TSpoolJournal j(o);
        j.Append({HourRec(0, 13, 6), HourRec(0, 14, 7)});
        const TSpoolJournal::TMarkResult r = j.ApplyMark(2);
        EXPECT_EQ(r.removed, 2u);
        EXPECT_EQ(r.renumbered, 0u);
        EXPECT_EQ(Fiscsumms(j.Front()), (std::vector<int>{3, 4, 5, 6, 7}));
    }
    {
        // The database holds numbers up to 40, given by this journal while
        // its file could not follow: the provisional ones at or below 40 get
        // new numbers; what was confirmed before stays as it is.
        TSpoolJournal j(o);
        j.Append({HourRec(0, 15, 8)});  // number 8, provisional
        const TSpoolJournal::TMarkResult r = j.ApplyMark(40);
        EXPECT_EQ(r.renumbered, 1u);
        EXPECT_EQ(r.removed, 5u);  // 3..7 were numbered and confirmed below 40
        const std::vector<TSpoolRecord> left = j.Front();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].hour.fiscsumm, 8);
        EXPECT_EQ(left[0].seq, 41u);
        EXPECT_FALSE(left[0].provisional);
        j.Append({HourRec(0, 16, 9)});
        EXPECT_EQ(j.Front().back().seq, 42u);
        EXPECT_TRUE(log.Contains(QStringLiteral("записи получили новые номера")));
    }
    // All of it holds after a reopen: the renumbering and confirmation are
    // in the file.
    TSpoolJournal j(o);
    const std::vector<TSpoolRecord> left = j.Front();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].seq, 41u);
    EXPECT_FALSE(left[0].provisional);
    EXPECT_EQ(left[1].seq, 42u);
    EXPECT_EQ(j.NextSeq(), 43u);

    // Numbers up to 50 are also in use elsewhere (records set aside): a
    // provisional record does not take them either, while a confirmed one
    // above the mark stays as it is.
    j.Append({HourRec(0, 17, 10)});  // number 43, provisional
    const TSpoolJournal::TMarkResult r = j.ApplyMark(41, 50);
    EXPECT_EQ(r.removed, 1u);
    EXPECT_EQ(r.renumbered, 1u);
    const std::vector<TSpoolRecord> now = j.Front();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].seq, 42u);
    EXPECT_EQ(now[1].seq, 51u);
    EXPECT_EQ(now[1].hour.fiscsumm, 10);
}

TEST_F(Journal, ADamagedNumberFloorOrHeaderCostsNoRecord)
{
    uint64_t id = 0;
    {
        TSpoolJournal j(Options());
        id = j.Id();
        j.Append({HourRec(0, 8, 1), HourRec(0, 9, 2)});
        j.ApplyMark(0);
        j.RemoveThrough(j.Front()[0].seq);
        j.Append({HourRec(0, 10, 3)});
    }
    const QByteArray good = FileBytes();
    const qsizetype header = 22 + Options().database.toUtf8().size() + 4;
    const auto flip = [&good](qsizetype at) {
        QByteArray b = good;
        b[at] = static_cast<char>(b[at] ^ 0x10);
        return b;
    };
    struct Case {
        const char* name;
        QByteArray file;
        bool sameId;
    } const cases[] = {
        {"a flipped bit in the marker", flip(3), true},
        {"a flipped bit in the database name", flip(30), true},
        {"a flipped bit in the number floor", flip(header + 8), true},
        {"the header and its identity copy damaged", [&] {
             QByteArray b = flip(14);
             b[header + 18 + 6 + 2] = static_cast<char>(b[header + 18 + 6 + 2] ^ 0x10);
             return b;
         }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        WriteFile(c.file);
        {
            TSpoolJournal j(Options());
            EXPECT_TRUE(j.OnDisk());
            EXPECT_EQ(Fiscsumms(j.Front()), (std::vector<int>{2, 3}));
            EXPECT_EQ(j.Id() == id, c.sameId);
            EXPECT_TRUE(QFile::exists(FilePath() + QStringLiteral(".bad")));
            EXPECT_FALSE(log.Contains(QStringLiteral("не распознан"))) << log.lines.join(u'|').toStdString();
            // Numbers go on above every one the entries show.
            j.Append({HourRec(0, 11, 4)});
            EXPECT_GT(j.Front().back().seq, 3u);
        }
        TSpoolJournal j(Options());
        EXPECT_EQ(Fiscsumms(j.Front()), (std::vector<int>{2, 3, 4}));
        EXPECT_EQ(TSpoolJournal::Read(FilePath()).problems, QStringList());  // laid out anew
    }
}

TEST_F(Journal, AWriteFailureKeepsRecordsInMemoryUntilTheFileTakesThemAgain)
{
    TSpoolJournal::TOptions o = Options();
    o.sync = false;  // thousands of appends below
    TSpoolJournal j(o);
    j.Append({HourRec(0, 8, 1)});
    ASSERT_TRUE(j.OnDisk());
    const int64_t size = FileBytes().size();
    for (const int64_t limit : {size, int64_t{-1}}) {
        SCOPED_TRACE(limit < 0 ? "the compaction cannot write its new file" : "the disk is full");
        log.lines.clear();
        {
            TWriteFault fault(FilePath(), limit);
            if (limit < 0) {
                // Appends and removals grow the file until it is compacted.
                for (int k = 0; k < 40000 && j.OnDisk(); ++k) {
                    j.Append({ProdRec(0, 1, 1)});
                    j.Remove({j.Front().back().seq});
                }
            }
            j.Append({HourRec(0, 9, 2), HourRec(0, 10, 3)});
            EXPECT_FALSE(j.OnDisk());
            EXPECT_TRUE(j.OnlyInMemory());
            EXPECT_FALSE(j.RetryFile());  // still not writable: no new log line
            j.Append({HourRec(0, 11, 4)});
            EXPECT_EQ(log.Count(QStringLiteral("хранятся только в памяти")), 1) << log.lines.join(u'|').toStdString();
        }
        EXPECT_TRUE(j.RetryFile());
        EXPECT_FALSE(j.OnlyInMemory());
        EXPECT_TRUE(log.Contains(QStringLiteral("снова записывается на диск")));
        const TSpoolJournal::TContents c = TSpoolJournal::Read(FilePath());
        EXPECT_EQ(Fiscsumms(c.pending), Fiscsumms(j.Front()));
        EXPECT_EQ(c.nextSeq, j.NextSeq());
        j.RemoveThrough(UINT64_MAX);
        j.Append({HourRec(0, 8, 1)});
    }
}

TEST_F(Journal, AJournalThatIsNoRegularFileIsNeitherReadNorWaitedFor)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("spool"))));
    ASSERT_EQ(mkfifo(QFile::encodeName(FilePath()).constData(), 0644), 0);
    {
        TSpoolJournal j(Options());  // would hang on opening a pipe for reading
        EXPECT_FALSE(j.OnDisk());
        EXPECT_TRUE(log.Contains(QStringLiteral("не является обычным файлом"))) << log.lines.join(u'|').toStdString();
        j.Append({HourRec(0, 8, 1)});
        EXPECT_TRUE(j.OnlyInMemory());
        EXPECT_FALSE(j.RetryFile());
        const TSpoolJournal::TContents c = TSpoolJournal::Read(FilePath());
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.problems, QStringList{QStringLiteral("not a regular file")});
        // The pipe gone, the journal writes what it holds.
        QFile::remove(FilePath());
        EXPECT_TRUE(j.RetryFile());
    }
    EXPECT_EQ(Fiscsumms(TSpoolJournal::Read(FilePath()).pending), std::vector<int>{1});
}

TEST_F(Journal, ARecordsHolderThatLeftItsFileIsTakenOverByTheNextRetry)
{
    TSpoolJournal::TOptions o = Options();
    auto first = std::make_unique<TSpoolJournal>(o);
    first->Append({HourRec(0, 8, 1)});
    TSpoolJournal second(o);
    second.Append({HourRec(1, 9, 2)});
    EXPECT_FALSE(second.RetryFile());  // still held
    first.reset();
    EXPECT_TRUE(second.RetryFile());
    EXPECT_EQ(Fiscsumms(second.Front()), (std::vector<int>{2, 1}));
    EXPECT_EQ(Fiscsumms(TSpoolJournal::Read(FilePath()).pending), (std::vector<int>{2, 1}));
}

TEST_F(Journal, TheLastCheckpointBecomesPartialRecordsAfterACrash)
{
    TSpoolRecord hour0 = HourRec(0, 10, 50);
    TSpoolRecord hour1 = HourRec(1, 10, 70);
    TSpoolRecord prod0 = ProdRec(0, 30, 500);
    {
        TSpoolJournal j(Options());
        const std::vector<TSpoolRecord> first{hour0, prod0, hour1};
        j.Append({}, &first);
        hour0.hour.fiscsumm = 55;
        hour1.hour.fiscsumm = 75;
        const std::vector<TSpoolRecord> second{hour0, prod0, hour1};
        j.Append({HourRec(2, 9, 9)}, &second);  // supersedes the first
        EXPECT_EQ(Fiscsumms(j.Checkpoint()), (std::vector<int>{55, 0, 75}));
        // Gone without a stop.
    }
    {
        TSpoolJournal j(Options());
        const std::vector<TSpoolRecord> got = j.Front();
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(Fiscsumms(got), (std::vector<int>{9, 55, 0, 75}));
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_TRUE(got[i].partial);
        EXPECT_EQ(got[2].prod.counterBegin, 500u);
        EXPECT_TRUE(j.Checkpoint().empty());
        EXPECT_TRUE(log.Contains(QStringLiteral("работа прервана без остановки")));
    }
    // Recovered once, not at every start.
    TSpoolJournal j(Options());
    EXPECT_EQ(j.PendingCount(), 4u);
}

TEST_F(Journal, ARecordOfATerminalSupersedesItsPartOfTheCheckpoint)
{
    const TSpoolRecord hour0 = HourRec(0, 10, 50);
    const TSpoolRecord hour1 = HourRec(1, 10, 70);
    const TSpoolRecord prod0 = ProdRec(0, 30, 500);
    {
        TSpoolJournal j(Options());
        const std::vector<TSpoolRecord> checkpoint{hour0, prod0, hour1};
        j.Append({}, &checkpoint);
        // Terminal 0's hour closes; the tick's new checkpoint is cut short
        // by a power cut (below).
        TSpoolRecord closed = HourRec(0, 10, 60);
        const std::vector<TSpoolRecord> next{prod0, hour1};
        j.Append({closed}, &next);
    }
    const QByteArray whole = FileBytes();
    WriteFile(whole.left(whole.size() - TSpoolJournal::EntryBytes(TSpoolRecord::Kind::Hour) - 3));
    TSpoolJournal j(Options());
    // The completed hour, and of the older checkpoint only what it did not
    // supersede: no hour of terminal 0 twice.
    EXPECT_EQ(Fiscsumms(j.Front()), (std::vector<int>{60, 0, 70}));
}

TEST_F(Journal, AnOrderlyStopLeavesNoCheckpoint)
{
    {
        TSpoolJournal j(Options());
        const std::vector<TSpoolRecord> checkpoint{HourRec(0, 10, 50)};
        j.Append({}, &checkpoint);
        const std::vector<TSpoolRecord> none;
        TSpoolRecord partial = HourRec(0, 10, 52);
        partial.partial = true;
        j.Append({partial}, &none);
        j.RemoveThrough(UINT64_MAX);
    }
    EXPECT_LT(FileBytes().size(), 200);  // back to its header
    TSpoolJournal j(Options());
    EXPECT_EQ(j.PendingCount(), 0u);
    EXPECT_FALSE(log.Contains(QStringLiteral("работа прервана без остановки")));
}

// The journal's disk fills during an outage: the records wait in memory (the
// operator is told), the file takes them all once there is room again, and
// the database gets each once when it is back.
TEST_F(SpoolStore, AFullDiskDuringAnOutageLosesNothingOnceThereIsRoomAgain)
{
    auto fb = MakeStore();
    CloseHourAndPeriods(6, 6);
    fb->StoreTimerTimer();
    const QString path = fb->Journal()->Path();
    down = true;
    {
        TWriteFault full(path, QFileInfo(path).size());
        for (int h = 7; h <= 8; ++h) {
            CloseHourAndPeriods(h, h);
            fb->StoreTimerTimer();
        }
        EXPECT_TRUE(fb->JournalInMemory());
        EXPECT_EQ(fb->Waiting(), 6u);
        EXPECT_TRUE(TSpoolJournal::Read(path).pending.empty());
    }
    CloseHourAndPeriods(9, 9);
    fb->StoreTimerTimer();
    EXPECT_FALSE(fb->JournalInMemory());
    EXPECT_EQ(TSpoolJournal::Read(path).pending.size(), 9u);
    down = false;
    fb->StoreTimerTimer();
    EXPECT_EQ(fb->Waiting(), 0u);
    EXPECT_EQ(HourRows(), (std::vector<std::vector<int>>{{0, 6}, {0, 7}, {0, 8}, {0, 9}}));
    EXPECT_EQ(ProdRows().size(), 8u);
}
