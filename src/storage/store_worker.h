#pragma once
// The statistics store on two threads of its own, so that neither the main
// thread nor collection ever waits for the database:
// - the spool thread: every store interval, the completed records of the
//   devices into the journal (TdmFb::SpoolTick). Only the journal's file
//   work, never the database; the records are safe on the disk within a
//   tick also while the database hangs.
// - the database thread, with a connection of its own (a TdmDB made from
//   the given parameters, its time-outs included): the purge at start, the
//   journal into the database after every spool tick (at once again while
//   more waits and the database takes it), and the reading of the shift's
//   stored hours asked for by the main thread.
//
// The main thread asks and never waits: the answers (OnAfterCommit,
// ReloadShift's callback) come back queued to the application's thread, and
// Status is a copy taken under a short lock. Only the orderly stop waits for
// the database, and at most stopWaitMs: what it cannot write stays in the
// journal.
//
// Create, Start, Stop and destroy on the application's thread. Start after
// the acquisition channels exist (Globals().ConvChannels); Stop after their
// polling threads ended and before they are freed.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "storage/datamoduledb.h"
#include "storage/datamodulefb.h"
#include "storage/shift_reload.h"

class TStoreWorker {
public:
    struct TOptions {
        TDbConnectionParams params;  // the store's own connection
        // The store; its timer is never started and its purge runs on the
        // database thread.
        TdmFb::TOptions store;
        int intervalMs = TdmFb::kStoreIntervalMs;
        // How long the orderly stop waits for the database's last writes.
        int stopWaitMs = 15000;
    };

    // Opens the journal (file work) and starts the database thread, whose
    // first work is the purge.
    explicit TStoreWorker(TOptions options);
    // Stop(false) unless stopped.
    ~TStoreWorker();
    TStoreWorker(const TStoreWorker&) = delete;
    TStoreWorker& operator=(const TStoreWorker&) = delete;

    // Starts the spool thread (once).
    void Start();
    // The orderly stop: the spool thread ends; the completed records (with
    // partials: also the hour and period in progress) go into the journal;
    // the database thread writes what the database takes within stopWaitMs
    // and ends. A database that does not answer by then is left: its
    // connection is closed from this side and the records stay in the
    // journal for the next start.
    void Stop(bool partials);
    bool Stopped() const { return stopped_; }

    // Runs the next spool tick now instead of at the end of the interval.
    void TickNow();

    // Called on the application's thread after a commit of stored records.
    std::function<void()> OnAfterCommit;
    // Reads the stored hours of [begin, end) on the database thread; done
    // gets them on the application's thread. A request made while one
    // waits replaces it.
    void ReloadShift(TDateTime begin, TDateTime end, std::function<void(const TShiftHours&)> done);

    // What the operator is to be told; databaseOut also while a call to the
    // database runs past its time-out. Any thread.
    TStoreStatus Status() const;
    // Database ticks finished so far (for waiting in tests). Any thread.
    uint64_t DatabaseTicks() const;
    // The journal (read it through its thread-safe accessors).
    const TSpoolJournal* Journal() const;

private:
    struct TShared;
    struct TCallbacks;

    void SpoolLoop();
    static void DatabaseLoop(const std::shared_ptr<TShared>& shared);

    // What the database thread uses: kept alive by that thread too, so that
    // a thread left behind in a call that never returns touches nothing
    // freed.
    std::shared_ptr<TShared> shared_;
    // Main-thread side of the answers; the queued answers check it is alive.
    std::shared_ptr<TCallbacks> callbacks_;
    std::thread dbThread_;
    std::thread spoolThread_;
    std::mutex spoolMutex_;
    std::condition_variable spoolCv_;
    bool spoolStop_ = false;
    bool spoolNow_ = false;
    bool stopped_ = false;
    int intervalMs_;
    int stopWaitMs_;
};

// The text of the status line for the store's state: empty when all is
// well; the outage, records kept only in memory, quarantined records,
// another installation storing these terminals, records held for the clock
// and the records waiting, in that order, joined by "; ".
QString StoreStatusText(const TStoreStatus& status);
// True when the state calls for the operator's attention (red).
bool StoreStatusAlarm(const TStoreStatus& status);
