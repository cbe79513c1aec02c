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
// - At an orderly stop the hour and the production period in progress are
//   stored as partial records (StoreAtStop).
//
// Main thread only.
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "acquisition/records.h"
#include "storage/datamoduledb.h"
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
        // Faults of the database for the simulation and tests: while
        // databaseDown answers true the store cannot connect; when
        // loseCommitAnswer answers true after a commit that succeeded, the
        // store sees it fail with a lost connection.
        std::function<bool()> databaseDown;
        std::function<bool()> loseCommitAnswer;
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

private:
    void Purge();
    void OpenJournal();
    // Rings into the journal; partials: also the records in progress.
    void Harvest(bool partials);
    void HarvestChannel(TRequestChannel& ch, int channel, bool partials, std::vector<TSpoolRecord>& out);
    // Writes up to n records of the journal in one transaction; false when
    // it failed (nothing removed).
    bool WriteBatch(size_t n);
    bool WriteRecord(const TSpoolRecord& r);
    bool EnsureMarks();
    void ReportWaiting();

    TdmDB& db_;
    TOptions options_;
    bool busy_ = false;
    std::unique_ptr<TSpoolJournal> journal_;
    std::unique_ptr<QTimer> timer_;
    // The database the mark table was checked in (empty: not yet).
    QString marksCheckedFor_;
    bool marksOk_ = false;
    size_t waitingLogged_ = 0;  // waiting count of the last log line (0: none waited)
    int ticksSinceWaitingLog_ = 0;
    size_t writtenSinceWaiting_ = 0;
};
