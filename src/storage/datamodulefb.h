#pragma once
// The statistics store: on a timer it writes every completed hour record and
// production period of every terminal into the database, commits, and then
// tells its owner (which reloads the shift table). At creation it deletes
// per-minute rows older than the configured age.
//
// Every completed record a device's rings still hold is written, oldest
// first, so an outage of up to three hours (three production periods) loses
// nothing. The records a tick writes are acknowledged to the devices only
// after its commit succeeded: a tick that loses its connection or fails to
// commit leaves them pending for the next tick. Periods discarded for their
// length are acknowledged at once.
//
// Main thread only.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "acquisition/records.h"
#include "storage/datamoduledb.h"

class QTimer;
class TRequestChannel;

class TdmFb {
public:
    static constexpr int kStoreIntervalMs = 11111;
    // Production periods shorter or longer than these are not stored.
    static constexpr int kMinSpan = 30;
    static constexpr int kMaxSpan = 2000;

    // A statement of the store: its name for the error entries, its text and
    // its parameters.
    struct TQuery {
        QString name;
        QString sql;
        TDbParams params;
    };

    struct TOptions {
        QString settingsPath;     // empty: conv_settings.ini of the working directory
        bool startTimer = true;   // false: the owner calls StoreTimerTimer itself
    };

    // Connects (no message box) and purges old per-minute rows; starts the
    // store timer unless told not to.
    explicit TdmFb(TdmDB& db);
    TdmFb(TdmDB& db, TOptions options);
    ~TdmFb();
    TdmFb(const TdmFb&) = delete;
    TdmFb& operator=(const TdmFb&) = delete;

    // One store tick: statistics, commit, OnAfterCommit. Does nothing while
    // a tick is running (Busy).
    void StoreTimerTimer();
    // Writes every pending hour record and production period of every
    // terminal of Globals().ConvChannels into the write transaction.
    void StoreStatistics();
    // The terminal's pending production periods: stored or (outside 30..2000 s)
    // discarded. False when one of them could not be written.
    bool StoreProduction(int channel, int terminal);
    // Runs a statement in the write transaction; false when there is no
    // connection or the statement was abandoned (logged from "dmFb").
    bool RunQuery(const TQuery& query, int64_t* rowsAffected = nullptr);

    bool Busy() const { return busy_; }
    // Called after each commit of stored statistics.
    std::function<void(TdmFb& sender)> OnAfterCommit;

    // The statements (their SQL texts are fixed; only the values vary).
    static TQuery InsertHour(int channel, int terminal, const TConvHourStat& hour);
    static TQuery InsertProd(int channel, int terminal, const TProdEntry& entry, int span);
    static TQuery DeleteOldProd(TDateTime threshold);

private:
    struct TAck {
        TRequestChannel* channel;
        int terminal;
        bool hours;
        uint32_t seq;
    };

    void Purge();
    // Acknowledges at once, or after the tick's commit when the records went
    // into the transaction.
    void Acknowledge(const TAck& ack, bool afterCommit);
    bool StoreHours(TRequestChannel& ch, int channel, int terminal);

    TdmDB& db_;
    TOptions options_;
    bool busy_ = false;
    std::vector<TAck> acks_;  // of the tick in progress, applied after its commit
    std::unique_ptr<QTimer> timer_;
};
