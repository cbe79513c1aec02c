// The store's write path: the journal into the database, one batch at a
// time, with the records the database refuses or that carry a wrong time set
// aside, terminals claimed against a second writer, and the start-up purge.
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <algorithm>
#include <ibase.h>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/eventsink.h"
#include "storage/datamodulefb.h"
#include "storage/db_schema.h"
#include "storage/settings_file.h"

namespace {

// Every log line written by this write path, including the repeating log in Exec, carries this
// source name.
const QString kSource = QStringLiteral("dmFb");

// A refusal of this record (the next one may well go in), as against a
// failure of the database itself (no connection, a full disk, a time-out).
bool RefusesRecord(const TDbResult& r)
{
    // The error kind the database layer assigned is checked first. Only when it is none of these
    // four does the raw Firebird status code decide. Deadlocks and lock or update conflicts count
    // as refusals too. Any other code gives false, which callers treat as a failure of the
    // database: the batch stops and the records stay in the journal.
    switch (r.errorKind) {
    case TDbErrorKind::UniqueViolation:
    case TDbErrorKind::ForeignKey:
    case TDbErrorKind::Check:
    case TDbErrorKind::Exception: return true;
    default: break;
    }
    switch (r.errorCode) {
    case isc_arith_except:
    case isc_convert_error:
    case isc_not_valid:
    case isc_no_dup:
    case isc_unique_key_violation:
    case isc_foreign_key:
    case isc_check_constraint:
    case isc_except:
    case isc_deadlock:
    case isc_lock_conflict:
    case isc_update_conflict:
    case isc_numeric_out_of_range:
    case isc_string_truncation:
    case isc_exception_integer_overflow:
    case isc_exception_float_overflow: return true;
    default: return false;
    }
}

// Both the purge (for the current time) and ClockProblem (for a record's end) use this check. A
// year outside the range cannot be put into the hour key. For example, a clock showing 1999 gives
// false.
bool InKeyYears(TDateTime dt)
{
    const int year = DecodeDateTime(dt).year;
    return year >= 2000 && year <= 2255;  // the hour key holds the year less 2000 in eight bits
}

// This one key combines channel and terminal. It indexes claims_, newest_ and the skip set, and it
// matches the USDEV column of CONV_HOURSTAT and CONV_CLAIM.
int UsdevOf(const TSpoolRecord& r) { return MakeUSDEV(r.channel, r.terminal); }

// SkipStored looks up the journal's own id with this query. RetryAside looks up the per-record
// keys from TQuarantine::MarkKey. An empty result means nothing was stored under that key.
TdmFb::TQuery MarkOf(uint64_t key)
{
    return {QStringLiteral("dmFb.queryMark"),
            QStringLiteral("SELECT LASTSEQ FROM CONV_SPOOLMARK WHERE JOURNAL = :JOURNAL"),
            TDbParams().BigInt("JOURNAL", static_cast<int64_t>(key))};
}

TDbResult Ask(TdmDB& db, const TdmFb::TQuery& q) { return db.Select(q.name, q.sql, q.params); }

// A result counts as an answer only when it ran without error and no error was suppressed. The
// simulated failure in EnsureMarks sets errorSuppressed, so it reads as no answer.
bool Answered(const TDbResult& r) { return r.ok() && !r.errorSuppressed; }

}  // namespace

// ---------------------------------------------------------------------------
// Statements

TdmFb::TOutcome TdmFb::Exec(TdmDB& db, const TQuery& query, int64_t* rowsAffected, QString* message)
{
    // Without a connection nothing is sent. The outcome is Failed, never Refused, so callers stop
    // instead of setting records aside.
    if (!db.IsConnected())
        return TOutcome::Failed;
    const TDbResult r = db.Execute(query.name, query.sql, query.params);
    if (r.ok() && !r.errorSuppressed) {
        if (rowsAffected)
            *rowsAffected = r.rowsAffected;
        return TOutcome::Done;
    }
    // The log entry holds the statement's text line by line with CRLF endings, then the database's
    // message.
    QString text = QStringLiteral("ошибка выполнения запроса\n");
    for (const QString& line : query.sql.split(u'\n'))
        text += line + QStringLiteral("\r\n");
    db.LogRepeating(kSource, text + u'\n' + r.errorMessage);
    if (message)
        *message = r.errorMessage;
    // Execution reaches here when the result is not ok or its error was suppressed. Refused
    // therefore needs r.ok() (only the suppressed case), a connection that is still up and a
    // refusal kind or code. Every other error is Failed.
    return r.ok() && db.IsConnected() && RefusesRecord(r) ? TOutcome::Refused : TOutcome::Failed;
}

// The object's own connection is used. Refused and Failed both give false.
bool TdmFb::RunQuery(const TQuery& query, int64_t* rowsAffected)
{
    return Exec(db_, query, rowsAffected) == TOutcome::Done;
}

// A production period is one insert, with its length in seconds clamped by Clamp16. An hour is
// first merged into an existing row. Only when the merge succeeds and changes no row is the hour
// inserted. A refused or failed merge returns its outcome without trying the insert.
TdmFb::TOutcome TdmFb::WriteRecord(TdmDB& db, const TSpoolRecord& r, QString* message)
{
    if (r.kind == TSpoolRecord::Kind::Prod)
        return Exec(db, InsertProd(r.channel, r.terminal, r.prod, Clamp16(SecondsBetween(r.prod.dtBegin, r.prod.dtEnd))),
                    nullptr, message);
    int64_t merged = 0;
    const TOutcome merge = Exec(db, MergeHour(r.channel, r.terminal, r.hour), &merged, message);
    if (merge != TOutcome::Done || merged > 0)
        return merge;
    return Exec(db, InsertHour(r.channel, r.terminal, r.hour), nullptr, message);
}

// ---------------------------------------------------------------------------
// Times

QString TdmFb::ClockProblem(const TSpoolRecord& r, TDateTime newest)
{
    // An empty string means the time is acceptable. A newest of 0 (no stored hour for the
    // terminal) skips the back-step check. Example: with the newest stored hour ending on day D, a
    // record ending before D minus kClockBackDays days gets a reason text.
    const TDateTime end = r.End();
    if (!InKeyYears(end))
        return QStringLiteral("время записи %1 вне 2000..2255 года").arg(DateTimeToText(end));
    if (newest > 0 && end < newest - kClockBackDays)
        return QStringLiteral("время записи %1 раньше последней записи терминала (%2) более чем на %3 сут")
            .arg(DateTimeToText(end), DateTimeToText(newest))
            .arg(kClockBackDays);
    return QString();
}

// The map holds one entry per USDEV with its latest hour, and rows without exactly two columns are
// skipped. *ok tells the caller whether the map may be trusted. EnsureMarks discards the map when
// it is false.
std::map<int, TDateTime> TdmFb::NewestHours(TdmDB& db, bool* ok)
{
    std::map<int, TDateTime> newest;
    const TDbResult r = db.Select(QStringLiteral("dmFb.queryNewestHours"),
                                  QStringLiteral("SELECT USDEV, MAX(DT) FROM CONV_HOURSTAT GROUP BY USDEV"));
    *ok = Answered(r);
    for (const auto& row : r.rows)
        if (row.size() == 2)
            newest[row[0].toInt()] = DbDateTime(row[1]);
    return newest;
}

// The purge does nothing when the database is reported down, the connection fails, the configured
// age (in days) is zero or less, or the clock is outside the key years.
void TdmFb::Purge()
{
    if (options_.databaseDown && options_.databaseDown())
        return;
    if (!db_.Connect(false))
        return;
    const int age = TSettingsFile(options_.settingsPath).ReadInteger(settings::kPGraph, settings::kAge, settings::kDefaultAge);
    if (age <= 0)
        return;
    const TDateTime now = Clock().Now();
    if (!InKeyYears(now)) {
        LogAdd(kSource, QStringLiteral("Часы компьютера показывают %1: поминутные записи не удаляются до исправления часов")
                            .arg(DateTimeToText(now)));
        return;
    }
    // The age counts over the time the stored rows cover, back from the
    // newest, and back from now, whichever keeps more: a stretch of more than
    // a day without rows (a clock set ahead, the plant at rest) does not
    // count, so neither a clock set ahead (also at the second start after the
    // step, when the newest rows carry the wrong date) nor one set back makes
    // recent history look old.
    const auto first = [this](const QString& where, bool newestFirst, TDateTime a, TDateTime b, bool* found) {
        // The lambda returns the DT of the first row in the requested order. It returns -1.0 when
        // there is no answer and 0 when no row matched. `found` tells an empty result from a row.
        // A and B are always bound, even when `where` does not use them.
        const TDbResult r = db_.Select(
            QStringLiteral("dmFb.queryPurgeWalk"),
            QStringLiteral("SELECT FIRST 1 DT FROM CONV_PROD") + where +
                (newestFirst ? QStringLiteral(" ORDER BY DT DESC") : QStringLiteral(" ORDER BY DT")),
            TDbParams().Timestamp("A", a).Timestamp("B", b));
        *found = Answered(r) && !r.rows.empty();
        return Answered(r) ? (r.rows.empty() ? 0.0 : DbDateTime(r.rows[0][0])) : -1.0;
    };
    bool found = false;
    // The walk starts at the newest production row. With no answer or an empty table nothing is
    // deleted.
    const TDateTime newest = first(QString(), true, 0, 0, &found);
    if (newest < 0 || !found)
        return;
    TDateTime cursor = newest;
    double remaining = age;
    TDateTime walked = 0;
    // Each step looks at the day before cursor. Only the span from the oldest row in that window
    // up to cursor is taken off `remaining`, and days without rows jump to the next earlier row at
    // no cost. Example, age 3, newest 100.5: the oldest row in the window is 99.6, so remaining is
    // 2.1. The window before it is empty, so the walk jumps to 90.2. Then 89.2 (remaining 1.1),
    // then 88.3 (remaining 0.2). The next window reaches 87.4, so walked is 88.1. Gap jumps also
    // count toward the step cap.
    for (int step = 0; step < 4 * age + 64 && walked == 0; ++step) {
        const TDateTime oldest = first(QStringLiteral(" WHERE DT >= :A AND DT < :B"), false, cursor - 1, cursor, &found);
        if (oldest < 0)
            return;
        if (!found) {
            // A stretch without rows: the walk goes on at the next row before it.
            const TDateTime before = first(QStringLiteral(" WHERE DT < :B"), true, 0, cursor, &found);
            if (before < 0)
                return;
            if (!found) {
                LogAdd(kSource, QStringLiteral("Поминутные записи охватывают менее %1 сут: удалять нечего").arg(age));
                LogAdd(kSource, QStringLiteral("Удалено 0 поминутных записей"));
                return;
            }
            cursor = before;
            continue;
        }
        // Once the span in this window covers the rest, the cut lands exactly `remaining` before
        // cursor, inside the window.
        if (cursor - oldest >= remaining)
            walked = cursor - remaining;
        remaining -= cursor - oldest;
        cursor = oldest;
    }
    if (walked == 0)
        return;
    // The earlier of the two thresholds keeps more rows. Example: now 200 with age 3 gives 197,
    // and walked 88.1 wins, so the clock-ahead notice is logged.
    const TDateTime threshold = std::min(now - age, walked);
    if (walked < now - age)
        LogAdd(kSource, QStringLiteral("Часы компьютера (%1) впереди хранимых записей: порог удаления считается по "
                                       "времени, которое записи охватывают")
                            .arg(DateTimeToText(now)));
    LogAdd(kSource, QStringLiteral("Порог удаления поминутных записей: %1").arg(DateTimeToText(threshold)));
    int64_t deleted = 0;
    // Only a successful delete is committed. A failed one is rolled back and not retried until the
    // next start's purge.
    if (RunQuery(DeleteOldProd(threshold), &deleted)) {
        db_.Commit();  // the deletion is committed at once
        LogAdd(kSource, QStringLiteral("Удалено %1 поминутных записей").arg(deleted));
    } else {
        db_.Rollback();
    }
}

// ---------------------------------------------------------------------------
// Before writing

bool TdmFb::EnsureMarks()
{
    // The check is cached per journal database. Once it has completed for that database, the
    // cached marksOk_ is returned without asking again.
    const QString database = journal_->Database();
    if (marksCheckedFor_ == database)
        return marksOk_;
    // A database of an older release gets what it lacks, as init-db does;
    // the marks need only their table (a user without the right to create
    // an index still gets them).
    QStringList created;
    QString error;
    // ApplySchema's result is not checked. Its error text only shows in the missing-table log
    // lines below.
    ApplySchema(db_, &created, &error);
    const QString name = QStringLiteral("dmFb.queryMarkTable");
    TDbResult table;
    // When failStatement names this query, an unanswered statement is simulated: the result is
    // marked as run with a suppressed error.
    if (options_.failStatement && options_.failStatement(name)) {
        table.ran = true;
        table.errorSuppressed = true;
        LogAdd(kSource, QStringLiteral("Ошибка запроса %1 (имитация)").arg(name));
    } else {
        table = db_.Select(name, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                                "WHERE RDB$RELATION_NAME IN ('CONV_SPOOLMARK', 'CONV_CLAIM')"));
    }
    // Not answered: asked again at the next tick, and nothing is written
    // until it is (writing without the marks could write a record twice).
    if (!db_.IsConnected() || !Answered(table))
        return false;
    // The newest hours are loaded before the cache is marked as done. If they cannot be read,
    // marksCheckedFor_ stays as it was and the whole check repeats at the next tick.
    bool newestOk = false;
    std::map<int, TDateTime> newest = NewestHours(db_, &newestOk);
    if (!newestOk)
        return false;
    newest_ = std::move(newest);
    marksCheckedFor_ = database;
    // Claims remembered for an earlier database do not hold for this one. They are cleared
    // together with the fresh table flags.
    marksOk_ = false;
    claimsOk_ = false;
    for (const auto& row : table.rows) {
        marksOk_ = marksOk_ || row[0].toString() == QStringLiteral("CONV_SPOOLMARK");
        claimsOk_ = claimsOk_ || row[0].toString() == QStringLiteral("CONV_CLAIM");
    }
    claims_.clear();
    if (!created.isEmpty())
        LogAdd(kSource, QStringLiteral("Структура базы данных дополнена: %1").arg(created.join(QStringLiteral(", "))));
    if (!marksOk_)
        LogAdd(kSource, QStringLiteral("Нет таблицы отметок записанного (%1): повтор записи после потерянного "
                                       "подтверждения не распознаётся")
                            .arg(error));
    if (!claimsOk_)
        LogAdd(kSource, QStringLiteral("Нет таблицы закрепления терминалов (%1): запись тех же терминалов второй "
                                       "установкой не распознаётся")
                            .arg(error));
    // PrepareWrite looks only at whether the check completed, not at this value. A database
    // without CONV_SPOOLMARK is still written, just without recognising a lost commit answer.
    return marksOk_;
}

bool TdmFb::PrepareWrite()
{
    // EnsureMarks' result is ignored on purpose. What gates the tick is whether the check
    // completed for the journal's current database.
    EnsureMarks();
    if (marksCheckedFor_ != journal_->Database())
        return false;
    // The per-tick refusal count is reset here. The set-aside file is then reread and its due
    // entries retried before any new batch.
    asideThisTick_ = 0;
    ReloadAside();
    RetryAsideTick();
    return db_.IsConnected();
}

bool TdmFb::SkipStored()
{
    // Without the marks table nothing can be recognised as stored, so the batch goes ahead
    // unfiltered.
    if (!marksOk_)
        return true;
    // What an earlier commit stored, though its answer never came.
    const TDbResult mark = Ask(db_, MarkOf(journal_->Id()));
    if (!Answered(mark))
        return false;
    // stored stays 0 when there is no mark row or LASTSEQ is null.
    uint64_t stored = 0;
    if (!mark.rows.empty() && !mark.rows[0].empty() && !mark.rows[0][0].isNull())
        stored = static_cast<uint64_t>(mark.rows[0][0].toLongLong());
    // The journal learns here what the database holds of it: it numbers
    // above the mark (and the records set aside) from now on, and a number
    // it gave again after its file fell behind is replaced, not taken for
    // stored or set aside.
    const uint64_t aside = asideSeqs_.empty() ? 0 : *asideSeqs_.rbegin();
    // ApplyMark reports how many journal records it dropped as already stored. That count is
    // logged only when it is non-zero.
    if (const size_t skipped = journal_->ApplyMark(stored, aside).removed)
        LogAdd(kSource, QStringLiteral("Уже записаны в базу данных: %1 записей журнала").arg(skipped));
    return true;
}

// The result says whether this installation may write usdev now. Without the claims table every
// terminal counts as its own.
bool TdmFb::OwnTerminal(int usdev)
{
    if (!claimsOk_)
        return true;
    const TDateTime now = Clock().Now();
    // A claim is checked again when it was never checked, when the clock went back past its check
    // time, or when kClaimRenewSeconds have passed.
    const auto due = [now](const TClaim& c) {
        return c.checked == 0 || now < c.checked || SecondsBetween(c.checked, now) >= kClaimRenewSeconds;
    };
    const auto owner = static_cast<int64_t>(journal_->Id());
    // operator[] adds an entry for a terminal not seen before. A due claim of ours triggers
    // renewing all of ours at once.
    if (claims_[usdev].ours && due(claims_[usdev])) {
        // The claims of this installation are renewed together, in one
        // statement; when fewer rows answer than it holds, each is asked.
        size_t ours = 0;
        for (const auto& [other, c] : claims_)
            ours += c.ours ? 1 : 0;
        int64_t renewed = 0;
        // All rows owned by this journal id get a fresh heartbeat in one statement and one commit.
        // If the updated count equals the number held as ours, all of them count as checked now.
        // Otherwise each gets 0 and is asked one by one below. Example: three held as ours with
        // two rows updated resets all three.
        const bool done = Exec(db_,
                               {QStringLiteral("dmFb.queryRenewClaims"),
                                QStringLiteral("UPDATE CONV_CLAIM SET HEARTBEAT = CURRENT_TIMESTAMP WHERE OWNER = :OWNER"),
                                TDbParams().BigInt("OWNER", owner)},
                               &renewed) == TOutcome::Done &&
                          db_.IsConnected() && db_.Commit();
        if (!done) {
            db_.Rollback();
            return false;
        }
        for (auto& [other, c] : claims_)
            if (c.ours)
                c.checked = static_cast<size_t>(renewed) == ours ? now : 0;
    }
    // After the bulk renewal this terminal's claim may be fresh, and then the cached answer is
    // returned without a query.
    TClaim& claim = claims_[usdev];
    if (!due(claim))
        return claim.ours;
    // The host name and working folder tell other installations who holds a terminal. They are cut
    // to 255 and 1024 characters for the columns.
    const QString host = QSysInfo::machineHostName();
    const QString folder = QDir::currentPath();
    const auto params = [&] {
        return TDbParams()
            .SmallInt("USDEV", static_cast<int16_t>(usdev))
            .BigInt("OWNER", owner)
            .Text("HOST", host.left(255))
            .Text("FOLDER", folder.left(1024));
    };
    // finish commits the claim work. On failure it rolls back and returns false, whatever `ours`
    // was. On success it stores the answer and recomputes foreignWriter_ as the holder of the
    // first checked foreign claim in the map's order.
    const auto finish = [this, &claim, now](bool ours) {
        if (!db_.IsConnected() || !db_.Commit()) {
            db_.Rollback();
            return false;  // asked again at the next batch
        }
        claim.ours = ours;
        claim.checked = now;
        foreignWriter_.clear();
        for (const auto& [other, c] : claims_)
            if (!c.ours && c.checked != 0 && foreignWriter_.isEmpty())
                foreignWriter_ = c.holder;
        return ours;
    };
    int64_t renewed = 0;
    // The first step renews a row this installation already owns, also refreshing host and folder.
    // Any updated row means the terminal is ours.
    if (Exec(db_,
             {QStringLiteral("dmFb.queryRenewClaim"),
              QStringLiteral("UPDATE CONV_CLAIM SET HEARTBEAT = CURRENT_TIMESTAMP, HOST = :HOST, FOLDER = :FOLDER "
                             "WHERE USDEV = :USDEV AND OWNER = :OWNER"),
              params()},
             &renewed) != TOutcome::Done) {
        db_.Rollback();
        return false;
    }
    if (renewed > 0)
        return finish(true);
    // Otherwise the current holder is read. The heartbeat's age is worked out by the database's
    // clock, not this computer's.
    const TDbResult other = db_.Select(
        QStringLiteral("dmFb.queryClaim"),
        QStringLiteral("SELECT OWNER, HOST, FOLDER, DATEDIFF(SECOND FROM HEARTBEAT TO CURRENT_TIMESTAMP) "
                       "FROM CONV_CLAIM WHERE USDEV = :USDEV"),
        TDbParams().SmallInt("USDEV", static_cast<int16_t>(usdev)));
    if (!Answered(other)) {
        db_.Rollback();
        return false;
    }
    // With no row the terminal is claimed by insert. An insert that fails, for example because
    // another installation inserted first, rolls back. The terminal's records then wait.
    if (other.rows.empty()) {
        const TOutcome made = Exec(db_,
                                   {QStringLiteral("dmFb.queryClaimTerminal"),
                                    QStringLiteral("INSERT INTO CONV_CLAIM (USDEV, OWNER, HOST, FOLDER, HEARTBEAT) "
                                                   "VALUES (:USDEV, :OWNER, :HOST, :FOLDER, CURRENT_TIMESTAMP)"),
                                    params()});
        if (made != TOutcome::Done) {
            db_.Rollback();  // another installation was quicker: asked again at the next batch
            return false;
        }
        if (!claim.holder.isEmpty())
            LogAdd(kSource, QStringLiteral("Терминал %1 снова записывает эта установка").arg(usdev));
        claim.holder.clear();
        return finish(true);
    }
    const auto& row = other.rows[0];
    const QString holder = QStringLiteral("%1, %2").arg(row[1].toString(), row[2].toString());
    const int64_t age = row[3].toLongLong();
    // A heartbeat older than kClaimStaleSeconds lets this installation take the row over. The
    // OWNER = :OLD condition makes the takeover update no row (taken 0) if the holder renewed or
    // someone else took it in between.
    if (age > kClaimStaleSeconds) {
        int64_t taken = 0;
        TDbParams p = params();
        p.BigInt("OLD", row[0].toLongLong());
        if (Exec(db_,
                 {QStringLiteral("dmFb.queryTakeClaim"),
                  QStringLiteral("UPDATE CONV_CLAIM SET OWNER = :OWNER, HOST = :HOST, FOLDER = :FOLDER, "
                                 "HEARTBEAT = CURRENT_TIMESTAMP WHERE USDEV = :USDEV AND OWNER = :OLD"),
                  p},
                 &taken) != TOutcome::Done ||
            taken == 0) {
            db_.Rollback();
            return false;
        }
        LogAdd(kSource, QStringLiteral("Терминал %1 принят от установки %2, не отвечавшей %3 с").arg(usdev).arg(holder).arg(age));
        // What this installation kept while the other one stored the
        // terminal is in the database already, up to the other's last renewal.
        if (!claim.holder.isEmpty())
            claim.foreignUntil = IncSecondDT(now, -age);
        claim.holder.clear();
        return finish(true);
    }
    // The message is logged only when the holder changes, so each new holder is reported once.
    if (claim.holder != holder)
        LogAdd(kSource, QStringLiteral("Терминал %1 записывает в эту базу данных другая установка (%2); его записи "
                                       "остаются в журнале, пока она его не отпустит")
                            .arg(usdev)
                            .arg(holder));
    claim.holder = holder;
    // finish(false) commits and stamps the foreign claim as checked now, so no query runs until it
    // is due again. The answer is false either way.
    finish(false);
    return false;
}

// ---------------------------------------------------------------------------
// Batches

struct TdmFb::TRange {
    // A range that is not Done names the first statement that did not end Done.
    TOutcome outcome = TOutcome::Done;
    size_t at = 0;      // the failing statement's first record
    size_t length = 0;  // and its records
    QString message;
};

// Records [0, end) are written in order within the open transaction, without a commit. Production
// records before singlesFrom go as multi-row inserts: a run of at least kMaxBlockRows takes
// kMaxBlockRows rows, a run of 8 or more takes 8, and shorter runs go one by one. Example: a run
// of 12 below kMaxBlockRows gives one block of 8, then 4 single inserts. A singlesFrom equal to a
// position forces singles from there on.
TdmFb::TRange TdmFb::WriteRange(const std::vector<TSpoolRecord>& records, size_t end, size_t singlesFrom)
{
    TRange result;
    for (size_t i = 0; i < end;) {
        // Runs of production periods go in blocks of rows, before singlesFrom.
        size_t run = 0;
        const size_t blockEnd = std::min(end, singlesFrom);
        while (run < static_cast<size_t>(kMaxBlockRows) && i + run < blockEnd &&
               records[i + run].kind == TSpoolRecord::Kind::Prod)
            ++run;
        const size_t block = run >= static_cast<size_t>(kMaxBlockRows) ? kMaxBlockRows : run >= 8 ? 8 : 0;
        const TOutcome o = block > 0 ? Exec(db_, InsertProdBlock(&records[i], static_cast<int>(block)), nullptr,
                                            &result.message)
                                     : WriteRecord(db_, records[i], &result.message);
        if (o != TOutcome::Done) {
            result.outcome = o;
            result.at = i;
            result.length = block > 0 ? block : 1;
            return result;
        }
        i += block > 0 ? block : 1;
    }
    return result;
}

bool TdmFb::CommitRange(const std::vector<TSpoolRecord>& records, size_t end)
{
    // The mark with the range's last sequence goes into the same transaction as the rows. A commit
    // whose answer is lost still leaves the mark, so SkipStored drops those records at the next
    // try.
    const uint64_t last = records[end - 1].seq;
    if (marksOk_ && Exec(db_, SaveMark(journal_->Id(), last, Clock().Now())) != TOutcome::Done) {
        db_.Rollback();
        return false;
    }
    // A failed commit leaves every record in the journal, to be written again.
    if (!db_.InTransaction() || !db_.IsConnected() || !db_.Commit())
        return false;
    // When loseCommitAnswer asks for it, a lost answer is simulated: the commit has happened, but
    // the connection is dropped and the journal keeps the records until the mark removes them.
    if (options_.loseCommitAnswer && options_.loseCommitAnswer()) {
        LogAdd(kSource, QStringLiteral("Нет ответа на подтверждение транзакции (имитация)"));
        db_.Disconnect();
        return false;
    }
    // Only after a confirmed commit does the journal drop the range. Each terminal's newest hour
    // then rises, so ClockProblem judges later records against it.
    journal_->RemoveThrough(last);
    for (size_t i = 0; i < end; ++i)
        if (records[i].kind == TSpoolRecord::Kind::Hour) {
            TDateTime& newest = newest_[UsdevOf(records[i])];
            newest = std::max(newest, records[i].End());
        }
    writtenSinceWaiting_ += end;
    return true;
}

TdmFb::TBatch TdmFb::WriteBatch(size_t n)
{
    // Records an earlier unanswered commit already stored are dropped first, so none is written
    // twice. No answer from the mark query stops the batch.
    if (!SkipStored())
        return TBatch::Stopped;
    const std::vector<TSpoolRecord> records = journal_->Front(n);
    if (records.empty())
        return TBatch::Stopped;

    // What becomes of each record now. The batch is the run of records at
    // the front that share the fate of the first.
    enum class TFate { Write, AlreadyAside, Duplicate, Clock, Wait };
    std::vector<QString> why(records.size());
    // The checks run in order: already set aside, terminal held elsewhere, measured while held
    // elsewhere, clock. OwnTerminal may run and commit claim statements.
    const auto fate = [this, &records, &why](size_t i) {
        const TSpoolRecord& r = records[i];
        const int usdev = UsdevOf(r);
        if (asideSeqs_.count(r.seq))
            return TFate::AlreadyAside;  // a stop between the file and the journal
        if (!OwnTerminal(usdev))
            return TFate::Wait;  // another installation stores this terminal
        if (r.End() <= claims_[usdev].foreignUntil)
            return TFate::Duplicate;  // measured while another installation stored it
        why[i] = ClockProblem(r, newest_[usdev]);
        return why[i].isEmpty() ? TFate::Write : TFate::Clock;
    };
    // The journal is taken from its front. A front record whose terminal another installation
    // stores therefore holds back everything behind it.
    const TFate front = fate(0);
    if (front == TFate::Wait)
        return TBatch::Stopped;
    // The batch grows while the next records share the first record's fate. Example: fates Write,
    // Write, Clock give end 2.
    size_t end = 1;
    while (end < records.size() && fate(end) == front)
        ++end;
    switch (front) {
    case TFate::Wait: break;
    // A record already in the set-aside file is simply dropped from the journal. That happens when
    // a stop came between writing the file and removing it from the journal.
    case TFate::AlreadyAside: journal_->RemoveThrough(records[end - 1].seq); return TBatch::SetAside;
    case TFate::Duplicate:
        journal_->RemoveThrough(records[end - 1].seq);
        LogAdd(kSource, QStringLiteral("Не записаны %1 записей терминала %2 до %3: их записывала другая установка")
                            .arg(end)
                            .arg(UsdevOf(records[0]))
                            .arg(DateTimeToText(claims_[UsdevOf(records[0])].foreignUntil)));
        return TBatch::SetAside;
    // The records are held with reason Clock, 0 attempts and their ClockProblem text. PutAside
    // moves them from the journal to the file.
    case TFate::Clock: {
        std::vector<TQuarantine::TEntry> held;
        for (size_t i = 0; i < end; ++i)
            held.push_back({journal_->Id(), records[i], TQuarantine::Reason::Clock, 0, why[i]});
        return PutAside(std::move(held)) ? TBatch::SetAside : TBatch::Stopped;
    }
    case TFate::Write: break;
    }

    // The whole batch is written in one transaction. With singlesFrom equal to end, runs of
    // production records may go as blocks.
    TRange run = WriteRange(records, end, end);
    if (run.outcome == TOutcome::Done)
        return CommitRange(records, end) ? TBatch::Committed : TBatch::Stopped;
    // Any outcome other than Done undoes all the batch's statements. Failed stops with everything
    // still in the journal.
    db_.Rollback();
    if (run.outcome == TOutcome::Failed)
        return TBatch::Stopped;
    // A statement was refused: its records one by one find the one that is.
    if (run.length > 1) {
        const size_t blockEnd = run.at + run.length;
        const TRange exact = WriteRange(records, blockEnd, run.at);
        if (exact.outcome == TOutcome::Done)
            return CommitRange(records, blockEnd) ? TBatch::Committed : TBatch::Stopped;
        db_.Rollback();
        if (exact.outcome == TOutcome::Failed)
            return TBatch::Stopped;
        run = exact;
    }
    // The records before the refused one are committed by themselves. The refused record is then
    // at the front for the next batch.
    if (run.at > 0) {
        // What came before it goes in; the refused record is then in front.
        if (WriteRange(records, run.at, run.at).outcome != TOutcome::Done) {
            db_.Rollback();
            return TBatch::Stopped;
        }
        return CommitRange(records, run.at) ? TBatch::Committed : TBatch::Stopped;
    }
    // At most kAsidePerTick refusals are set aside in one tick. After that the tick stops and the
    // rest wait.
    if (asideThisTick_ >= kAsidePerTick) {
        LogAdd(kSource, QStringLiteral("База данных отказала в %1 записях за один цикл; остальные ждут следующего")
                            .arg(asideThisTick_));
        return TBatch::Stopped;
    }
    ++asideThisTick_;
    // The refused record goes aside with 1 attempt and the database's message.
    return PutAside({{journal_->Id(), records[0], TQuarantine::Reason::Refused, 1, run.message}}) ? TBatch::SetAside
                                                                                                  : TBatch::Stopped;
}

// ---------------------------------------------------------------------------
// Records set aside

void TdmFb::ReloadAside()
{
    // The set-aside file sits next to the journal and is reopened when that path changes. The file
    // may hold entries of other journals, so only this journal's sequences go into asideSeqs_.
    const QString path = TQuarantine::PathFor(journal_->Path());
    if (!aside_ || aside_->Path() != path)
        aside_ = std::make_unique<TQuarantine>(path);
    // The file is replaced whole, so it reads consistently without the lock.
    QString error;
    asideEntries_ = aside_->Read(&error);
    asideSeqs_.clear();
    for (const TQuarantine::TEntry& e : asideEntries_)
        if (e.journal == journal_->Id())
            asideSeqs_.insert(e.record.seq);
}

// The file is locked, read, extended with entries not already present (same journal and sequence),
// written whole and unlocked. The journal loses the records only after the write succeeded. A stop
// in between leaves a record in both places, which WriteBatch resolves as AlreadyAside.
bool TdmFb::PutAside(std::vector<TQuarantine::TEntry> entries)
{
    ReloadAside();
    if (!aside_->Lock(true)) {
        LogAdd(kSource, QStringLiteral("Файл отложенных записей %1 недоступен: записи остаются в журнале").arg(aside_->Path()));
        return false;
    }
    if (!aside_->Readable()) {
        aside_->Unlock();
        LogAdd(kSource, QStringLiteral("Файл отложенных записей %1 не читается: записи остаются в журнале").arg(aside_->Path()));
        return false;
    }
    QString error;
    std::vector<TQuarantine::TEntry> all = aside_->Read(&error);
    // The .damaged copy is replaced each time. It keeps the file as it was before the rewrite
    // below.
    if (!error.isEmpty()) {
        // Lines that did not check out are kept in a copy for a person to see.
        const QString copy = aside_->Path() + QStringLiteral(".damaged");
        QFile::remove(copy);
        QFile::copy(aside_->Path(), copy);
        LogAdd(kSource, error + QStringLiteral("; копия: ") + copy);
    }
    for (const TQuarantine::TEntry& e : entries) {
        const auto same = std::find_if(all.begin(), all.end(), [&e](const TQuarantine::TEntry& a) {
            return a.journal == e.journal && a.record.seq == e.record.seq;
        });
        if (same == all.end())
            all.push_back(e);
    }
    const bool written = aside_->Write(all, &error);
    aside_->Unlock();
    if (!written) {
        LogAdd(kSource, error + QStringLiteral(": записи остаются в журнале"));
        return false;
    }
    std::vector<uint64_t> seqs;
    for (const TQuarantine::TEntry& e : entries)
        seqs.push_back(e.record.seq);
    journal_->Remove(seqs);
    for (const TQuarantine::TEntry& e : entries) {
        if (e.reason == TQuarantine::Reason::Refused)
            LogAdd(kSource, QStringLiteral("База данных не приняла запись %1 (попытка %2 из %3): %4")
                                .arg(e.record.Describe())
                                .arg(e.attempts)
                                .arg(TQuarantine::kAttempts)
                                .arg(e.message));
    }
    // WriteBatch passes entries of one reason per call, so clock holds are summed up in one line
    // built from the first entry.
    if (entries.front().reason == TQuarantine::Reason::Clock)
        LogAdd(kSource, QStringLiteral("Отложены до исправления часов компьютера: %1 записей (%2: %3); файл %4")
                            .arg(entries.size())
                            .arg(entries.front().record.Describe(), entries.front().message, aside_->Path()));
    ReloadAside();
    return true;
}

// Each due entry is tried in its own transaction under its own mark key. Refused entries are due
// in a full retry or until quarantined. Clock entries are due once their end is in the key years
// (full retry) or once ClockProblem finds nothing against the terminal's newest hour. Terminals in
// `skip` are kept untried.
TdmFb::TRetried TdmFb::RetryAside(TdmDB& db, TQuarantine& aside, bool everything,
                                  const std::map<int, TDateTime>& newest, const std::set<int>& skip)
{
    TRetried out;
    // If the lock cannot be taken, the result is empty and failed is not set.
    if (!aside.Lock(everything))
        return out;  // conv-tool has it: the next tick
    if (!aside.Readable()) {
        aside.Unlock();
        out.failed = true;
        return out;
    }
    std::vector<TQuarantine::TEntry> entries = aside.Read();
    std::vector<TQuarantine::TEntry> keep;
    bool changed = false;
    for (TQuarantine::TEntry& e : entries) {
        const int usdev = UsdevOf(e.record);
        const auto n = newest.find(usdev);
        bool due = false;
        if (e.reason == TQuarantine::Reason::Refused)
            due = everything || !e.Quarantined();
        else
            due = everything ? InKeyYears(e.record.End())
                             : ClockProblem(e.record, n == newest.end() ? 0 : n->second).isEmpty();
        if (out.failed || !due || skip.count(usdev)) {
            keep.push_back(e);
            continue;
        }
        // Its own mark says whether an earlier try went in after all.
        const uint64_t key = TQuarantine::MarkKey(e.journal, e.record.seq);
        const TDbResult mark = Ask(db, MarkOf(key));
        if (!Answered(mark)) {
            out.failed = true;
            keep.push_back(e);
            continue;
        }
        // A mark means an earlier try committed. The entry leaves the file without being written
        // again.
        if (!mark.rows.empty()) {
            changed = true;
            continue;
        }
        QString message;
        // The record and its mark commit together, so a later retry can tell whether it went in.
        TOutcome o = WriteRecord(db, e.record, &message);
        if (o == TOutcome::Done)
            o = Exec(db, SaveMark(key, e.record.seq, Clock().Now()), nullptr, &message);
        if (o == TOutcome::Done && db.IsConnected() && db.Commit()) {
            ++out.written;
            changed = true;
            continue;
        }
        db.Rollback();
        // A refused clock entry becomes a refused entry starting from 0 attempts. It is reported
        // only on the refusal that makes Quarantined() become true.
        if (o == TOutcome::Refused) {
            if (e.reason == TQuarantine::Reason::Clock)
                e = TQuarantine::TEntry{e.journal, e.record, TQuarantine::Reason::Refused, 0, QString()};
            const bool was = e.Quarantined();
            ++e.attempts;
            e.message = message;
            ++out.refused;
            changed = true;
            if (!was && e.Quarantined())
                out.quarantined.push_back(e);
        } else {
            // Any other failure sets failed. The rest of the entries are then kept without being
            // tried.
            out.failed = true;
        }
        keep.push_back(e);
    }
    // The file is rewritten only when something changed. A failed write is only logged; entries
    // already written stay in the file, and their marks drop them at the next retry.
    if (changed) {
        QString error;
        if (!aside.Write(keep, &error))
            LogAdd(kSource, error);
    }
    aside.Unlock();
    return out;
}

// Only new (not quarantined) refusals and clock holds are retried, never a full retry. Terminals
// checked and held by another installation are skipped.
void TdmFb::RetryAsideTick()
{
    // Without the marks a retry could not tell whether an earlier one went in.
    if (asideEntries_.empty() || !marksOk_)
        return;
    std::set<int> foreign;
    for (const auto& [usdev, claim] : claims_)
        if (!claim.ours && claim.checked != 0)
            foreign.insert(usdev);
    const TRetried r = RetryAside(db_, *aside_, false, newest_, foreign);
    for (const TQuarantine::TEntry& e : r.quarantined)
        LogAdd(kSource, QStringLiteral("Запись %1 помещена в карантин после %2 отказов базы данных: %3; файл %4, "
                                       "повтор: conv-tool spool --retry-quarantine")
                            .arg(e.record.Describe())
                            .arg(e.attempts)
                            .arg(e.message, aside_->Path()));
    if (r.written > 0)
        LogAdd(kSource, QStringLiteral("Отложенные записи сохранены в базе данных: %1").arg(r.written));
    // Rereading keeps asideSeqs_ and the status counts in step with the rewritten file.
    ReloadAside();
}

// The count comes from the entries cached at the last ReloadAside, other journals' entries
// included.
size_t TdmFb::Quarantined() const
{
    return static_cast<size_t>(std::count_if(asideEntries_.begin(), asideEntries_.end(),
                                             [](const TQuarantine::TEntry& e) { return e.Quarantined(); }));
}

// Entries still held for the clock are counted from the same cache. Clock entries refused on retry
// have become refused entries and no longer count here.
size_t TdmFb::HeldForClock() const
{
    return static_cast<size_t>(std::count_if(asideEntries_.begin(), asideEntries_.end(), [](const TQuarantine::TEntry& e) {
        return e.reason == TQuarantine::Reason::Clock;
    }));
}

// The status is filled only from cached state, so no call to the database is made.
void TdmFb::FillWriteStatus(TStoreStatus& status) const
{
    status.quarantined = Quarantined();
    status.heldForClock = HeldForClock();
    status.foreignWriter = foreignWriter_;
}
