// The journal of records waiting for the database, alone and under the
// store: what it keeps across a reopen, what it makes of a torn, damaged or
// foreign file and of a folder it cannot write, its size limit, and the
// store's exactly-once writing through a lost commit answer, a restart and
// a change of database.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
