/*
 * Moves statistics from the acquisition channels into the database by way of a journal. Each spool
 * tick opens or keeps the journal bound to the configured database, takes finished hour and
 * production records (plus those still in progress) from every device of every channel, appends
 * them to the journal and only then acknowledges them to the channel. Each database tick connects
 * and writes what the journal holds in batches, bounded per tick unless all is asked for, then
 * reports how much still waits. busy_ keeps a timer tick and the stop from writing at once;
 * stopped_ makes harvests after SpoolAtStop leave no in-progress checkpoint. The query builders
 * turn records into parameterised statements.
 */
#include "storage/datamodulefb.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "acquisition/global_data.h"
#include "acquisition/requester.h"
#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/eventsink.h"
#include "storage/db_schema.h"
#include "storage/settings_file.h"

namespace {
// The source name of every log entry this store writes.
const QString kSource = QStringLiteral("dmFb");

// The period's length in seconds from begin to end, passed through Clamp16, as stored in SPAN and
// tested by KeepSpan.
int SpanOf(const TProdEntry& e) { return Clamp16(SecondsBetween(e.dtBegin, e.dtEnd)); }
// Bounds are inclusive; a period outside them is dropped at harvest and in StoreProduction and
// never reaches the journal.
bool KeepSpan(int span) { return span >= TdmFb::kMinSpan && span <= TdmFb::kMaxSpan; }

// Channel and terminal are cut to a byte here, so both must be below 256 to survive into the
// journal.
TSpoolRecord HourRecord(int channel, int terminal, const TConvHourStat& h, TDateTime begin, bool partial)
{
    TSpoolRecord r;
    r.kind = TSpoolRecord::Kind::Hour;
    r.channel = static_cast<uint8_t>(channel);
    r.terminal = static_cast<uint8_t>(terminal);
    r.partial = partial;
    r.begin = begin;
    r.hour = h;
    return r;
}

// The record's begin is the period's begin; the statements later store its end as DT.
TSpoolRecord ProdRecord(int channel, int terminal, const TProdEntry& e, bool partial)
{
    TSpoolRecord r;
    r.kind = TSpoolRecord::Kind::Prod;
    r.channel = static_cast<uint8_t>(channel);
    r.terminal = static_cast<uint8_t>(terminal);
    r.partial = partial;
    r.begin = e.dtBegin;
    r.prod = e;
    return r;
}

// The name the journal of a database goes by: the file of the embedded
// engine made absolute, a server database as given.
QString JournalDatabaseName(const TDbConnectionParams& params) { return DbLocationOf(params.database).name; }
}  // namespace

// HOURKEY and USDEV both derive from channel and terminal, HOURKEY also from the hour. The counts
// are clamped to SMALLINT, and STOPPED is divided by 1000 with truncation first: 5999 gives 5.
TdmFb::TQuery TdmFb::InsertHour(int channel, int terminal, const TConvHourStat& h)
{
    TQuery q;
    q.name = QStringLiteral("dmFb.queryInsertHour");
    q.sql = QStringLiteral(
        "INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM, FCOUNTER, HOURSUMM, LINKERR, SPEEDERR, STOPPED) "
        "VALUES (:HOURKEY, :DT, :USDEV, :FISCSUMM, :FCOUNTER, :HOURSUMM, :LINKERR, :SPEEDERR, :STOPPED)");
    q.params.Int("HOURKEY", static_cast<int32_t>(MakeHOURKEY(h.dt, channel, terminal)))
        .Timestamp("DT", h.dt)
        .SmallInt("USDEV", static_cast<int16_t>(MakeUSDEV(channel, terminal)))
        .Int("FISCSUMM", h.fiscsumm)
        .Int("FCOUNTER", static_cast<int32_t>(h.fcounter))
        .Double("HOURSUMM", static_cast<double>(h.hoursumm))
        .SmallInt("LINKERR", static_cast<int16_t>(Clamp16(h.linkerr)))
        .SmallInt("SPEEDERR", static_cast<int16_t>(Clamp16(h.speederr)))
        .SmallInt("STOPPED", static_cast<int16_t>(Clamp16(h.stopped / 1000)));
    return q;
}

// Uses InsertHour's parameters unchanged, so both share names and values. NULL columns count as 0
// and sums stop at the column maxima: LINKERR 32000 plus 1000 gives 32767. HOURSUMM has no cap.
TdmFb::TQuery TdmFb::MergeHour(int channel, int terminal, const TConvHourStat& h)
{
    // The later record gives the time and the counter; the counts add up,
    // clamped as a single record's are.
    TQuery q = InsertHour(channel, terminal, h);
    q.name = QStringLiteral("dmFb.queryMergeHour");
    q.sql = QStringLiteral(
        "UPDATE CONV_HOURSTAT SET DT = :DT, FCOUNTER = :FCOUNTER, "
        "FISCSUMM = MINVALUE(COALESCE(FISCSUMM, 0) + :FISCSUMM, 2147483647), "
        "HOURSUMM = COALESCE(HOURSUMM, 0) + :HOURSUMM, "
        "LINKERR = MINVALUE(COALESCE(LINKERR, 0) + :LINKERR, 32767), "
        "SPEEDERR = MINVALUE(COALESCE(SPEEDERR, 0) + :SPEEDERR, 32767), "
        "STOPPED = MINVALUE(COALESCE(STOPPED, 0) + :STOPPED, 32767) "
        "WHERE HOURKEY = :HOURKEY AND USDEV = :USDEV");
    return q;
}

// DT is the period's end and PROD the counter difference from CounterDelta; span comes from the
// caller, which has already checked it with KeepSpan.
TdmFb::TQuery TdmFb::InsertProd(int channel, int terminal, const TProdEntry& e, int span)
{
    TQuery q;
    q.name = QStringLiteral("dmFb.queryInsertProd");
    q.sql = QStringLiteral("INSERT INTO CONV_PROD (DT, USDEV, PROD, SPAN) VALUES (:DT, :USDEV, :PROD, :SPAN)");
    q.params.Timestamp("DT", e.dtEnd)
        .SmallInt("USDEV", static_cast<int16_t>(MakeUSDEV(channel, terminal)))
        .Int("PROD", static_cast<int32_t>(CounterDelta(e.counterBegin, e.counterEnd)))
        .SmallInt("SPAN", static_cast<int16_t>(span));
    return q;
}

// The SQL texts are built once per process, one for every row count from 1 to kMaxBlockRows (index
// 0 unused). n is clamped to pick a text; records beyond kMaxBlockRows are not in this statement.
TdmFb::TQuery TdmFb::InsertProdBlock(const TSpoolRecord* records, int n)
{
    // One statement for n rows: a union of n rows of parameters.
    struct TBlockText {
        QString sql;
        std::vector<QString> names;  // D0, U0, P0, S0, D1, ...
    };
    // The lambda runs on the first call only; later calls reuse the texts.
    static const std::vector<TBlockText> texts = [] {
        std::vector<TBlockText> all(kMaxBlockRows + 1);
        for (int rows = 1; rows <= kMaxBlockRows; ++rows) {
            TBlockText& t = all[static_cast<size_t>(rows)];
            QStringList selects;
            for (int i = 0; i < rows; ++i) {
                const QString d = QStringLiteral("D%1").arg(i), u = QStringLiteral("U%1").arg(i),
                              p = QStringLiteral("P%1").arg(i), sp = QStringLiteral("S%1").arg(i);
                t.names.insert(t.names.end(), {d, u, p, sp});
                // Each SELECT from the one-row RDB$DATABASE gives one row; the CASTs type the
                // parameters. For 2 rows the names are D0 U0 P0 S0 D1 U1 P1 S1 and the two SELECTs
                // are joined by UNION ALL.
                selects << QStringLiteral("SELECT CAST(:%1 AS TIMESTAMP), CAST(:%2 AS SMALLINT), CAST(:%3 AS INTEGER), "
                                          "CAST(:%4 AS SMALLINT) FROM RDB$DATABASE")
                               .arg(d, u, p, sp);
            }
            t.sql = QStringLiteral("INSERT INTO CONV_PROD (DT, USDEV, PROD, SPAN) ") +
                    selects.join(QStringLiteral(" UNION ALL "));
        }
        return all;
    }();
    const TBlockText& t = texts[static_cast<size_t>(std::clamp(n, 1, kMaxBlockRows))];
    TQuery q;
    q.name = QStringLiteral("dmFb.queryInsertProd");
    q.sql = t.sql;
    for (int i = 0; i < n && i < kMaxBlockRows; ++i) {
        const TSpoolRecord& r = records[i];
        // Record i's four names start at 4*i: record 2 binds D2 from names[8].
        const size_t k = static_cast<size_t>(4 * i);
        q.params.Timestamp(t.names[k], r.prod.dtEnd)
            .SmallInt(t.names[k + 1], static_cast<int16_t>(MakeUSDEV(r.channel, r.terminal)))
            .Int(t.names[k + 2], static_cast<int32_t>(CounterDelta(r.prod.counterBegin, r.prod.counterEnd)))
            .SmallInt(t.names[k + 3], static_cast<int16_t>(SpanOf(r.prod)));
    }
    return q;
}

// Deletes production rows whose end lies before threshold.
TdmFb::TQuery TdmFb::DeleteOldProd(TDateTime threshold)
{
    TQuery q;
    q.name = QStringLiteral("dmFb.queryDeleteOldProd");
    q.sql = QStringLiteral("delete from CONV_PROD where DT < :DT");
    q.params.Timestamp("DT", threshold);
    return q;
}

// One row per journal: UPDATE OR INSERT MATCHING (JOURNAL) replaces the last stored sequence and
// its time.
TdmFb::TQuery TdmFb::SaveMark(uint64_t journal, uint64_t seq, TDateTime now)
{
    TQuery q;
    q.name = QStringLiteral("dmFb.querySaveMark");
    q.sql = QStringLiteral(
        "UPDATE OR INSERT INTO CONV_SPOOLMARK (JOURNAL, LASTSEQ, DT) VALUES (:JOURNAL, :LASTSEQ, :DT) "
        "MATCHING (JOURNAL)");
    q.params.BigInt("JOURNAL", static_cast<int64_t>(journal))
        .BigInt("LASTSEQ", static_cast<int64_t>(seq))
        .Timestamp("DT", now);
    return q;
}

// Empty when nothing waits, so a caller can show the text as is.
QString TdmFb::WaitingText(size_t waiting)
{
    return waiting == 0 ? QString() : QStringLiteral("Ожидают записи в БД: %1").arg(waiting);
}

TdmFb::TdmFb(TdmDB& db) : TdmFb(db, TOptions()) {}

// The journal is opened before Purge and before the timer starts. Without startTimer no tick runs
// and the caller drives the store itself.
TdmFb::TdmFb(TdmDB& db, TOptions options) : db_(db), options_(std::move(options))
{
    if (options_.settingsPath.isEmpty())
        options_.settingsPath = TSettingsFile::DefaultPath();
    OpenJournal();
    if (options_.purgeAtStart)
        Purge();
    if (options_.startTimer) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(kStoreIntervalMs);
        timer_->callOnTimeout([this] { StoreTimerTimer(); });
        timer_->start();
    }
}

TdmFb::~TdmFb() = default;

// Zero while no journal is open.
size_t TdmFb::Waiting() const { return journal_ ? journal_->PendingCount() : 0; }

void TdmFb::OpenJournal()
{
    const QString database = JournalDatabaseName(db_.Params());
    // Compared with the trimmed name, so a change of surrounding spaces alone keeps the journal.
    if (journal_ && journal_->Database() == database.trimmed())
        return;
    // Before replacing it, logs what stays behind: an on-disk journal keeps it for a return to
    // that database, a memory-only one loses it.
    if (journal_) {
        const size_t left = journal_->PendingCount();
        if (left > 0) {
            LogAdd(kSource, journal_->OnDisk()
                                ? QStringLiteral("База данных сменилась: %1 записей для %2 остаются в журнале %3 "
                                                 "до возврата к этой базе данных")
                                      .arg(left)
                                      .arg(journal_->Database(), journal_->Path())
                                : QStringLiteral("База данных сменилась: %1 записей для %2 не сохранены (журнал "
                                                 "был только в памяти)")
                                      .arg(left)
                                      .arg(journal_->Database()));
        }
        // The records in progress go on into the new database: the old
        // journal keeps no checkpoint to store them into this one later.
        const std::vector<TSpoolRecord> none;
        journal_->Append({}, &none);
        journal_.reset();
    }
    TSpoolJournal::TOptions o;
    o.database = database;
    o.folder = options_.spoolFolder.isEmpty() ? TSpoolJournal::FolderFor(db_.Params().database) : options_.spoolFolder;
    // The limit is read in MiB, its default kDefaultMaxBytes >> 20. Zero or a negative value falls
    // back to the default bytes, and 64 gives 64 << 20 = 67108864 bytes.
    const int maxMb = TSettingsFile(options_.settingsPath)
                          .ReadInteger(settings::kSpool, settings::kSpoolMaxMB,
                                       static_cast<int>(TSpoolJournal::kDefaultMaxBytes >> 20));
    o.maxBytes = maxMb > 0 ? static_cast<int64_t>(maxMb) << 20 : TSpoolJournal::kDefaultMaxBytes;
    o.sync = options_.journalSync;
    journal_ = std::make_unique<TSpoolJournal>(o);
    marksCheckedFor_.clear();
    // The count starts from what the new journal already holds, so ReportWaiting logs it again
    // only after kWaitingLogTicks ticks.
    waitingLogged_ = journal_->PendingCount();
    ticksSinceWaitingLog_ = 0;

    // Journals of other databases in the folder are left as they are.
    const QString own = QFileInfo(journal_->Path()).fileName();
    const QDir folder(o.folder);
    // Only files named conv-*.journal other than this one are read; unreadable or empty ones pass
    // without an entry.
    for (const QString& name : folder.entryList({QStringLiteral("conv-*.journal")}, QDir::Files)) {
        if (name == own)
            continue;
        const TSpoolJournal::TContents other = TSpoolJournal::Read(folder.filePath(name));
        if (other.ok && !other.pending.empty())
            LogAdd(kSource, QStringLiteral("Журнал %1 другой базы данных (%2) хранит %3 записей; оставлен без изменений")
                                .arg(folder.filePath(name), other.database)
                                .arg(other.pending.size()));
    }
}

// For each device Take gives the records to store. A device with nothing taken is neither stored
// nor acknowledged. Finished hours all go to out, production periods only within the span bounds.
// In-progress ones go to inProgress, and TTaken keeps the sequences to acknowledge after the
// append.
void TdmFb::HarvestChannel(TRequestChannel& ch, int c, std::vector<TSpoolRecord>& out,
                           std::vector<TSpoolRecord>& inProgress, std::vector<TTaken>& taken)
{
    for (int t = 0; t < ch.DeviceCount(); ++t) {
        const std::optional<TDeviceTake> take = ch.Take(t);
        if (!take)
            continue;
        // The device's ring went round before the records were taken: say
        // so, as nothing else shows that they never reached the journal.
        if (take->hours.overwritten > 0 || take->prod.overwritten > 0)
            LogAdd(kSource, QStringLiteral("Терминал %1: перезаписаны в памяти до записи в журнал: часов %2, "
                                           "периодов производства %3")
                                .arg(MakeUSDEV(c, t))
                                .arg(take->hours.overwritten)
                                .arg(take->prod.overwritten));
        for (int k = 0; k < take->hours.count; ++k)
            out.push_back(HourRecord(c, t, take->hours.records[static_cast<size_t>(k)],
                                     take->hours.begins[static_cast<size_t>(k)], false));
        for (int k = 0; k < take->prod.count; ++k) {
            const TProdEntry& e = take->prod.entries[static_cast<size_t>(k)];
            if (KeepSpan(SpanOf(e)))
                out.push_back(ProdRecord(c, t, e, false));
        }
        if (take->hourInProgress)
            inProgress.push_back(HourRecord(c, t, take->hourInProgress->first, take->hourInProgress->second, true));
        if (take->prodInProgress && KeepSpan(SpanOf(*take->prodInProgress)))
            inProgress.push_back(ProdRecord(c, t, *take->prodInProgress, true));
        taken.push_back(TTaken{&ch, t, take->hours.count > 0, take->hours.seq, take->prod.seq});
    }
}

// Acknowledgement follows Append, so a channel releases only records the journal has taken.
// partials moves the records in progress into the stored ones.
void TdmFb::Harvest(bool partials)
{
    // A journal that went on in memory tries its file again.
    journal_->RetryFile();
    std::vector<TSpoolRecord> records;
    std::vector<TSpoolRecord> inProgress;
    std::vector<TTaken> taken;
    for (int c = 0; c < kMaxChannels; ++c)
        if (TRequestChannel* ch = Globals().ConvChannels[static_cast<size_t>(c)])
            HarvestChannel(*ch, c, records, inProgress, taken);
    // The orderly stop: the records in progress are stored as partial ones,
    // or not at all; either way no checkpoint stays to be stored at the next
    // start.
    if (partials)
        records.insert(records.end(), inProgress.begin(), inProgress.end());
    const std::vector<TSpoolRecord> none;
    // After SpoolAtStop an empty list is passed, so no in-progress checkpoint remains; otherwise
    // the records in progress go as the checkpoint.
    journal_->Append(std::move(records), stopped_ ? &none : &inProgress);
    for (const TTaken& t : taken) {
        if (t.hours)
            t.channel->AckHours(t.terminal, t.hoursSeq);
        t.channel->AckProd(t.terminal, t.prodSeq);  // also a closed period without data clears its flag
    }
}

// False for a channel out of range, absent, or a terminal that is no device. Otherwise the pending
// periods within the span bounds are journalled and acknowledged, and the result is true even when
// none were pending. Nothing is written to the database here.
bool TdmFb::StoreProduction(int channel, int terminal)
{
    if (channel < 0 || channel >= kMaxChannels)
        return false;
    TRequestChannel* ch = Globals().ConvChannels[static_cast<size_t>(channel)];
    if (!ch || !ch->IsDevice(terminal))
        return false;
    OpenJournal();
    const std::optional<TPendingProd> p = ch->PendingProd(terminal);
    std::vector<TSpoolRecord> records;
    for (int k = 0; p && k < p->count; ++k) {
        const TProdEntry& e = p->entries[static_cast<size_t>(k)];
        if (KeepSpan(SpanOf(e)))
            records.push_back(ProdRecord(channel, terminal, e, false));
    }
    journal_->Append(std::move(records));
    if (p)
        ch->AckProd(terminal, p->seq);
    return true;
}

bool TdmFb::StoreStatistics()
{
    SpoolTick(false);
    // recordsPerTick of zero or below means no limit (0 is turned into SIZE_MAX by WriteJournal).
    const size_t limit = options_.recordsPerTick > 0 ? static_cast<size_t>(options_.recordsPerTick) : 0;
    return WriteJournal(limit);
}

// Returns true when any batch committed. The databaseDown hook forces a disconnect and marks the
// database out without trying. A failed connect or PrepareWrite ends the tick, and databaseOut_
// then follows the connection state alone.
bool TdmFb::WriteJournal(size_t limit)
{
    if (options_.databaseDown && options_.databaseDown()) {
        db_.Disconnect();
        databaseOut_ = true;
        return false;
    }
    databaseOut_ = !db_.Connect(false);
    if (databaseOut_ || !PrepareWrite()) {
        databaseOut_ = !db_.IsConnected();
        return false;
    }
    if (limit == 0)
        limit = SIZE_MAX;
    size_t written = 0;
    bool committed = false;
    while (Waiting() > 0 && written < limit && db_.IsConnected()) {
        const size_t before = Waiting();
        // A batch never exceeds what the limit leaves: with limit 250 and 240 written, it holds at
        // most 10.
        const size_t n = std::min<size_t>(kBatchRecords, limit - written);
        const TBatch batch = WriteBatch(n);
        if (batch == TBatch::Stopped)
            break;
        committed = committed || batch == TBatch::Committed;
        // The spool side may append meanwhile: what left counts, and every
        // batch at least one, so the loop ends.
        const size_t after = Waiting();
        written += std::max<size_t>(before > after ? before - after : 0, 1);
    }
    databaseOut_ = !db_.IsConnected();
    return committed;
}

void TdmFb::SpoolTick(bool partials)
{
    OpenJournal();
    Harvest(partials);
}

bool TdmFb::DatabaseTick(bool all)
{
    // all ignores recordsPerTick; OnAfterCommit runs only when some batch committed.
    const size_t limit = !all && options_.recordsPerTick > 0 ? static_cast<size_t>(options_.recordsPerTick) : 0;
    const bool committed = WriteJournal(limit);
    ReportWaiting();
    if (committed && OnAfterCommit)
        OnAfterCommit(*this);
    return committed;
}

void TdmFb::StoreTimerTimer()
{
    // A tick arriving while another or StoreAtStop writes returns at once.
    if (busy_)
        return;
    busy_ = true;
    SpoolTick(false);
    const bool committed = DatabaseTick();
    // More waits and the database takes it: the next tick at once.
    if (timer_ && Waiting() > 0 && committed && db_.IsConnected())
        QTimer::singleShot(0, timer_.get(), [this] { StoreTimerTimer(); });
    busy_ = false;
}

// Harvests for the last time with stopped_ set, writes everything the database takes unless a tick
// is writing, then logs what is left.
void TdmFb::StoreAtStop(bool partials)
{
    SpoolAtStop(partials);
    if (!busy_) {
        busy_ = true;
        DatabaseTick(true);  // all that the database takes
        busy_ = false;
    }
    LogLeftAtStop();
}

void TdmFb::SpoolAtStop(bool partials)
{
    OpenJournal();
    stopped_ = true;
    Harvest(partials);
}

void TdmFb::LogLeftAtStop() const
{
    if (const size_t left = Waiting())
        LogAdd(kSource, journal_->OnDisk()
                            ? QStringLiteral("При остановке не записаны в базу данных %1 записей; они в журнале %2")
                                  .arg(left)
                                  .arg(journal_->Path())
                            : QStringLiteral("При остановке не записаны в базу данных %1 записей; журнал недоступен, "
                                             "они потеряны")
                                  .arg(left));
}

TStoreStatus TdmFb::Status() const
{
    TStoreStatus status;
    status.waiting = Waiting();
    // Reported as memory-only only when records actually wait in it.
    status.journalInMemory = journal_ && !journal_->OnDisk() && status.waiting > 0;
    status.databaseOut = databaseOut_;
    FillWriteStatus(status);
    return status;
}

void TdmFb::ReportWaiting()
{
    const size_t waiting = Waiting();
    if (waiting > 0) {
        // Logs on the first tick that finds records waiting, then every kWaitingLogTicks ticks.
        // When the journal empties it logs once how many were written since. OnWaitingChanged gets
        // the count on every call.
        if (waitingLogged_ == 0 || ++ticksSinceWaitingLog_ >= kWaitingLogTicks) {
            if (waitingLogged_ == 0)
                writtenSinceWaiting_ = 0;
            LogAdd(kSource, QStringLiteral("Ожидают записи в базу данных: %1 (часов %2, периодов производства %3)")
                                .arg(waiting)
                                .arg(journal_->PendingHours())
                                .arg(journal_->PendingProd()));
            waitingLogged_ = waiting;
            ticksSinceWaitingLog_ = 0;
        }
    } else if (waitingLogged_ > 0) {
        LogAdd(kSource, QStringLiteral("Ожидавшие записи сохранены в базе данных (%1)").arg(writtenSinceWaiting_));
        waitingLogged_ = 0;
        writtenSinceWaiting_ = 0;
    }
    if (OnWaitingChanged)
        OnWaitingChanged(waiting);
}
