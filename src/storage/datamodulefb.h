#pragma once
// The statistics store: on a timer it writes every completed hour record and
// production period of every terminal into the database, commits, and then
// tells its owner (which reloads the shift table). At creation it deletes
// old per-minute rows.
//
// Nothing completed is lost on the way:
// - Each tick first moves every completed record out of the devices' rings
//   into the journal beside the database (TSpoolJournal), flushed to the
//   disk; only then are the rings told the records are taken. Periods
//   discarded for their length never enter the journal.
// - Then it writes what the journal holds, oldest first, in transactions of
//   a bounded size, and removes the records of a transaction from the
//   journal only after its commit succeeded. Collection never waits for the
//   database: while it is away, records gather in the journal (up to its
//   size limit) and are written when it is back, also after a restart.
// - Every record is written once: the journal numbers its records, and each
//   transaction also stores the highest number it wrote (CONV_SPOOLMARK, one
//   row per journal). Records at or below that number are known to be in
//   the database, so a commit whose answer was lost is not written again.
// - Two records of one terminal and hour (a clock set back across the hour,
//   a restart in mid-hour) add up into the hour's row.
// - Each tick also journals a checkpoint of every terminal's hour and
//   production period in progress, taken with the completed records at one
//   instant; a start after a crash stores the last one as partial records,
//   so a crash loses at most the counts of one tick.
// - At an orderly stop the hour and the production period in progress are
//   stored as partial records (StoreAtStop), and the checkpoint is cleared.
//
// The tick has two sides: the spool side (SpoolTick: rings into the
// journal, no database) and the database side (DatabaseTick: the journal
// into the database). StoreTimerTimer runs both in turn on the calling
// thread; the workstation and collect run them on two threads of their own
// (TStoreWorker), so that collection and the main thread never wait for the
// database. SpoolTick and DatabaseTick may run at the same time on two
// threads (they share only the journal, which is safe for that); each of
// them runs on one thread at a time. Everything else is for one thread.
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "acquisition/records.h"
#include "storage/datamoduledb.h"
#include "storage/quarantine.h"
#include "storage/spool_journal.h"

class QTimer;
class TRequestChannel;

// What the operator is to be told about the store. The store fills it; the
// main window shows it (status line, one message box per episode).
struct TStoreStatus {
    size_t waiting = 0;             // records waiting for the database
    bool journalInMemory = false;   // the journal file cannot be written: records exist only in memory
    size_t quarantined = 0;         // records the database refused again and again (quarantine file)
    bool databaseOut = false;       // the database cannot be reached or does not answer
    QString foreignWriter;          // another installation stores these terminals (empty: none)
    size_t heldForClock = 0;        // records kept back because their time looks wrong
};

class TdmFb {
public:
    static constexpr int kStoreIntervalMs = 11111;
    // Production periods shorter or longer than these are not stored.
    static constexpr int kMinSpan = 30;
    static constexpr int kMaxSpan = 2000;
    // Records written in one transaction.
    static constexpr int kBatchRecords = 5000;
    // While records wait, the log says how many every this many ticks (an hour).
    static constexpr int kWaitingLogTicks = 324;

    // A statement of the store: its name for the error entries, its text and
    // its parameters.
    struct TQuery {
        QString name;
        QString sql;
        TDbParams params;
    };

    struct TOptions {
        explicit TOptions(QString settings = QString(), bool timer = true)
            : settingsPath(std::move(settings)), startTimer(timer)
        {
        }
        QString settingsPath;     // empty: conv_settings.ini of the working directory
        bool startTimer = true;   // false: the owner calls StoreTimerTimer itself
        // Records one tick writes at most (0: all); the timer runs the next
        // tick at once while more wait.
        int recordsPerTick = 4 * kBatchRecords;
        // The journal's folder; empty: beside the database (TSpoolJournal::FolderFor).
        QString spoolFolder;
        // Flush each journal append to the disk (a power cut loses nothing
        // journaled). A simulation that runs hours in seconds turns it off:
        // a killed process still keeps what it wrote.
        bool journalSync = true;
        // Faults of the database for the simulation and tests: while
        // databaseDown answers true the store cannot connect; when
        // loseCommitAnswer answers true after a commit that succeeded, the
        // store sees it fail with a lost connection.
        std::function<bool()> databaseDown;
        std::function<bool()> loseCommitAnswer;
        // When this answers true for the name of a statement of the store
        // ("dmFb.queryMarkTable"), the statement fails as on a database error.
        std::function<bool(const QString& statement)> failStatement;
        // false: the creation neither connects nor purges; the owner calls
        // Purge on the thread that does the database work.
        bool purgeAtStart = true;
    };

    // Opens the journal, connects (no message box) and purges old per-minute
    // rows; starts the store timer unless told not to.
    explicit TdmFb(TdmDB& db);
    TdmFb(TdmDB& db, TOptions options);
    ~TdmFb();
    TdmFb(const TdmFb&) = delete;
    TdmFb& operator=(const TdmFb&) = delete;

    // One store tick: the completed records into the journal, the journal
    // into the database, OnAfterCommit after the commits. Does nothing while
    // a tick is running (Busy).
    void StoreTimerTimer();
    // The spool side of a tick: the completed records of every terminal
    // (with partials: also the records in progress) into the journal.
    void SpoolTick(bool partials = false);
    // The database side of a tick: what the journal holds into the database
    // (all: every waiting record, else at most recordsPerTick), the waiting
    // count reported, OnAfterCommit after a commit. True when something was
    // committed.
    bool DatabaseTick(bool all = false);
    // Deletes the per-minute rows older than PGRAPH/Age (the creation does
    // it unless told not to).
    void Purge();
    // What the operator is to be told, as far as the store knows it. The
    // thread of DatabaseTick.
    TStoreStatus Status() const;
    // The spool side of the orderly stop, after the polling threads ended:
    // the completed records (with partials: also those in progress) into the
    // journal; no checkpoints after it.
    void SpoolAtStop(bool partials);
    // Logs what is left in the journal at an orderly stop.
    void LogLeftAtStop() const;
    // The completed records of every terminal of Globals().ConvChannels into
    // the journal, then what the journal holds into the database; commits
    // every kBatchRecords. True when something was committed.
    bool StoreStatistics();
    // The terminal's completed production periods into the journal, or
    // (outside 30..2000 s) discarded. False for a terminal that is not there.
    bool StoreProduction(int channel, int terminal);
    // Runs a statement in the write transaction; false when there is no
    // connection or the statement was abandoned (logged from "dmFb").
    bool RunQuery(const TQuery& query, int64_t* rowsAffected = nullptr);
    // At an orderly stop, after the polling threads ended and before the
    // devices are freed: the completed records and (with partials) the hour
    // and production period in progress into the journal, then a last tick.
    // The checkpoint is cleared: without partials the records in progress
    // are dropped.
    void StoreAtStop(bool partials);

    bool Busy() const { return busy_; }
    // Called after the commits of a tick that stored statistics.
    std::function<void(TdmFb& sender)> OnAfterCommit;
    // Called after each tick with the number of records waiting for the database.
    std::function<void(size_t waiting)> OnWaitingChanged;

    // Records waiting for the database.
    size_t Waiting() const;
    // The journal of the database in use (null before the first tick of a
    // store without one).
    const TSpoolJournal* Journal() const { return journal_.get(); }
    // Records (or the checkpoint) exist only in memory: the journal file
    // cannot be written.
    bool JournalInMemory() const { return journal_ && journal_->OnlyInMemory(); }
    // "Ожидают записи в БД: N" or empty.
    static QString WaitingText(size_t waiting);

    // The statements (their SQL texts are fixed; only the values vary).
    static TQuery InsertHour(int channel, int terminal, const TConvHourStat& hour);
    // Adds a record to the hour's row; no row changed when there is none yet.
    static TQuery MergeHour(int channel, int terminal, const TConvHourStat& hour);
    static TQuery InsertProd(int channel, int terminal, const TProdEntry& entry, int span);
    // n production rows (1..kMaxBlockRows) in one statement.
    static constexpr int kMaxBlockRows = 64;
    static TQuery InsertProdBlock(const TSpoolRecord* records, int n);
    static TQuery DeleteOldProd(TDateTime threshold);
    static TQuery SaveMark(uint64_t journal, uint64_t seq, TDateTime now);

    // Records dated more than this before the newest hour row of their
    // terminal are held for the clock (a clock set back far would merge them
    // into the rows of another time); the days an operator's correction of a
    // day or two keeps are well inside it.
    static constexpr int kClockBackDays = 7;
    // Why a record's time looks wrong (empty: it looks right). newest: the
    // newest hour row stored for its terminal (0: none).
    static QString ClockProblem(const TSpoolRecord& record, TDateTime newest);
    // A claim on a terminal older than this (by the database's clock) may be
    // taken over; a claim is renewed every kClaimRenewSeconds.
    static constexpr int kClaimStaleSeconds = 300;
    static constexpr int kClaimRenewSeconds = 60;
    // Records set aside in one tick at most; beyond that the database is
    // taken to refuse more than single records, and the rest wait.
    static constexpr int kAsidePerTick = 16;

    // What happened to a statement of the store.
    enum class TOutcome { Done, Refused, Failed };
    // Runs a statement in the write transaction: Refused when the database
    // refused this record (a key, a check, an overflow, a conflict), Failed
    // when the database itself could not take it (no connection, a full
    // disk, a time-out). Logged either way; message: the database's.
    static TOutcome Exec(TdmDB& db, const TQuery& query, int64_t* rowsAffected = nullptr, QString* message = nullptr);
    // One record's statements in the write transaction.
    static TOutcome WriteRecord(TdmDB& db, const TSpoolRecord& r, QString* message = nullptr);
    // Writes the set-aside records that are due, each in a transaction of its
    // own with its own mark; everything: also the quarantined ones and those
    // held for the clock whatever the newest rows say (conv-tool spool
    // --retry-quarantine; records outside the key's years never go).
    // Records written or found written leave the file; refusals are counted.
    // newest: by terminal, as ClockProblem takes it.
    struct TRetried {
        int written = 0;
        int refused = 0;
        bool failed = false;  // the database could not be used; the rest was left
        std::vector<TQuarantine::TEntry> quarantined;  // newly quarantined
    };
    static TRetried RetryAside(TdmDB& db, TQuarantine& aside, bool everything, const std::map<int, TDateTime>& newest,
                               const std::set<int>& skip);
    // The newest hour row of every terminal.
    static std::map<int, TDateTime> NewestHours(TdmDB& db, bool* ok);

    // Records kept out of the database: quarantined, held for the clock,
    // and the installation that stores terminals of ours ("host, folder"; empty: none).
    size_t Quarantined() const;
    size_t HeldForClock() const;
    const QString& ForeignWriter() const { return foreignWriter_; }
    const TQuarantine* Aside() const { return aside_.get(); }
    // The write path's part of what the operator is to be told: the
    // quarantined records, those held for the clock, the other installation.
    void FillWriteStatus(TStoreStatus& status) const;

private:
    void OpenJournal();
    // The journal into the database (the write loop); limit 0: all.
    bool WriteJournal(size_t limit);
    // Rings into the journal with the checkpoint of the records in
    // progress (after the orderly stop: none); partials: the records in
    // progress as partial records too.
    void Harvest(bool partials);
    // What was taken from a terminal, to be acknowledged once journaled.
    struct TTaken {
        TRequestChannel* channel;
        int terminal;
        bool hours;
        uint32_t hoursSeq;
        uint32_t prodSeq;
    };
    void HarvestChannel(TRequestChannel& ch, int channel, std::vector<TSpoolRecord>& out,
                        std::vector<TSpoolRecord>& inProgress, std::vector<TTaken>& taken);
    // The write path (store_write.cpp).
    // Writes up to n records of the journal in one transaction. Committed:
    // the records are in; SetAside: a record was set aside, nothing else
    // changed (write again); Stopped: nothing more this tick.
    enum class TBatch { Committed, SetAside, Stopped };
    TBatch WriteBatch(size_t n);
    struct TRange;
    TRange WriteRange(const std::vector<TSpoolRecord>& records, size_t end, size_t singlesFrom);
    bool CommitRange(const std::vector<TSpoolRecord>& records, size_t end);
    // Before a tick writes: the mark table, the newest rows, what is stored
    // already. False: nothing is written this tick.
    bool PrepareWrite();
    bool EnsureMarks();
    bool SkipStored();
    // True when the terminal is ours to store (claimed, renewed); false
    // when another installation holds it or the claim could not be checked.
    bool OwnTerminal(int usdev);
    // Puts records aside (file first, then out of the journal); false when
    // the file could not be written (they stay in the journal).
    bool PutAside(std::vector<TQuarantine::TEntry> entries);
    void ReloadAside();
    void RetryAsideTick();
    void ReportWaiting();

    TdmDB& db_;
    TOptions options_;
    bool busy_ = false;
    bool stopped_ = false;  // the orderly stop took the records in progress: no more checkpoints
    std::unique_ptr<TSpoolJournal> journal_;
    std::unique_ptr<QTimer> timer_;
    // The database the mark table was checked in (empty: not yet).
    QString marksCheckedFor_;
    bool marksOk_ = false;
    // Records set aside (the file beside the journal) and a copy of it.
    std::unique_ptr<TQuarantine> aside_;
    std::vector<TQuarantine::TEntry> asideEntries_;
    std::set<uint64_t> asideSeqs_;  // numbers of this journal's records among them
    int asideThisTick_ = 0;
    // The newest hour row of each terminal (read with the mark table).
    std::map<int, TDateTime> newest_;
    // Claims on terminals: whether ours, and when last checked (Clock).
    struct TClaim {
        bool ours = false;
        TDateTime checked = 0;
        QString holder;  // the other installation when not ours
        // Records of the terminal up to this time (Clock) were stored by the
        // installation it was taken over from.
        TDateTime foreignUntil = 0;
    };
    std::map<int, TClaim> claims_;
    bool claimsOk_ = false;  // the claim table is there
    QString foreignWriter_;
    size_t waitingLogged_ = 0;  // waiting count of the last log line (0: none waited)
    int ticksSinceWaitingLog_ = 0;
    size_t writtenSinceWaiting_ = 0;
    bool databaseOut_ = false;  // the last database tick could not reach the database
};
