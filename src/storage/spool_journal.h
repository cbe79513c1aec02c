#pragma once
// The journal of completed records on their way to the statistics database.
//
// The store moves every completed hour record and production period out of
// the devices' rings into this journal before anything else happens to it,
// and removes it only after the commit that wrote it into the database
// succeeded. The journal lives in a file beside the database it belongs to
// (folder spool/), named after that database, so that records pending for
// one database never reach another.
//
// The file: a header (marker, version, the journal's identity, the database
// name, a checksum), the next record number to give and a copy of the
// identity, then entries appended one after another, each with a marker, its
// kind, its length, its contents and a checksum. Kinds: an hour record, a
// production period, "done up to number n", "dropped number n", "next
// number n", the identity, "number n is now m", "numbers up to n are
// confirmed" and the checkpoint (below). Appends go out with one write and,
// unless told otherwise, a data flush, so a killed process or a power cut
// loses at most the entry being written; a torn last entry is found by its
// length or checksum and skipped. A reader checks every length and count
// against the file before trusting it; a damaged stretch in the middle is
// skipped up to the next entry that checks out, and the damaged file is kept
// beside the new one. A damaged header costs no record: the entries are read
// without it and the identity is taken from its copy.
//
// Numbers never go back. The database keeps the highest number the store
// wrote (its mark), and a record at or below the mark counts as stored. A
// journal whose file fell behind (it went on in memory, its number floor was
// damaged) could give a number again; so every record numbered before this
// process learnt the mark is provisional, and ApplyMark renumbers the
// provisional records at or below the mark instead of taking them for
// stored. The store learns the mark before it writes anything.
//
// The checkpoint: each store tick also journals every terminal's hour and
// production period in progress, superseding the previous checkpoint; a
// record of a terminal appended later supersedes that terminal's part of it
// (the completed hour contains what was in progress). An orderly stop stores
// the records in progress and clears it; a start after a crash turns the
// last checkpoint into partial records, so a crash loses at most one tick.
//
// Only one process writes a journal (a lock file); a second one keeps its
// records in memory, as does a process whose folder cannot be written or
// whose journal is not a regular file. A journal in memory tries its file
// again at every RetryFile and then writes what it holds.
//
// Any thread: the side that fills the journal and the side that writes it
// into the database may run on different threads. Every member takes the
// journal's lock for as long as it needs it and holds it across nothing but
// the journal's own file I/O; readers get copies, and records are removed by
// number, so an append or a compaction between a copy and a removal is
// harmless. Log lines are handed out after the lock is released (from a
// thread other than the main one through PostEventLine).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/records.h"
#include "config/datetime.h"

namespace spool_detail {
struct TParsed;
}

struct TSpoolRecord {
    enum class Kind : uint8_t { Hour = 1, Prod = 2 };

    Kind kind = Kind::Hour;
    uint64_t seq = 0;       // given by the journal, increasing
    uint8_t channel = 0;
    uint8_t terminal = 0;
    bool partial = false;   // the record in progress (an orderly stop, a checkpoint)
    bool provisional = false;  // numbered before the database's mark was known
    TDateTime begin = 0;    // first poll of the record
    TConvHourStat hour{};   // Kind::Hour
    TProdEntry prod{};      // Kind::Prod

    // The record's last poll.
    TDateTime End() const { return kind == Kind::Hour ? hour.dt : prod.dtEnd; }
    // "K-<usdev> час <end>" and the like, for log lines.
    QString Describe() const;
};

class TSpoolJournal {
public:
    // Room for 31 days of 16 terminals at one-minute periods, with their hours.
    static constexpr int64_t kDefaultMaxBytes = 40LL << 20;
    static constexpr int kHeaderFixedBytes = 8 + 4 + 8 + 2 + 4;
    static constexpr int kMaxDatabaseNameBytes = 1024;

    struct TOptions {
        QString folder;            // created when missing
        QString database;          // the database the records are for, as configured
        int64_t maxBytes = kDefaultMaxBytes;
        bool sync = true;          // flush the data to the disk after each append
    };

    // Opens or creates the journal of the database in the folder, reads what
    // it holds (a checkpoint left by a crash becomes partial records) and
    // takes its lock. Problems are logged (source "dmFb"); the journal then
    // keeps its records in memory.
    explicit TSpoolJournal(TOptions options);
    ~TSpoolJournal();
    TSpoolJournal(const TSpoolJournal&) = delete;
    TSpoolJournal& operator=(const TSpoolJournal&) = delete;

    // The folder of a database's journal: spool/ beside an embedded database
    // file; spool/ of the working directory for a server database.
    static QString FolderFor(const QString& database);
    // "conv-<16 hex digits of the database name's hash>.journal".
    static QString FileNameFor(const QString& database);
    // Bytes a record takes in the file.
    static int EntryBytes(TSpoolRecord::Kind kind);

    // Fixed from the construction on.
    const QString& Path() const { return path_; }
    const QString& Database() const { return options_.database; }
    uint64_t Id() const { return id_; }
    int64_t MaxBytes() const { return options_.maxBytes; }

    // The records go into the file (false: they are kept in memory only).
    bool OnDisk() const;
    // Records or a checkpoint exist in memory only (the operator is told).
    bool OnlyInMemory() const;
    // A journal in memory tries its file again: takes the lock, takes over
    // what the file holds and writes everything into it. True when on disk.
    bool RetryFile();

    // Numbers the records and appends them, oldest first, with one write and
    // one flush; with a checkpoint (the records in progress, possibly none)
    // that replaces the previous one in the same write. When the limit would
    // be passed, the oldest production periods are dropped first and the
    // oldest hour records last, each drop logged. A failed write is logged
    // and the journal goes on in memory.
    void Append(std::vector<TSpoolRecord> records, const std::vector<TSpoolRecord>* checkpoint = nullptr);
    // The checkpoint in force (records in progress: partial, numbered 0).
    std::vector<TSpoolRecord> Checkpoint() const;

    // What waits: counts, and copies of the oldest n records (oldest first).
    size_t PendingCount() const;
    size_t PendingHours() const;
    size_t PendingProd() const;
    int64_t PendingBytes() const;
    std::vector<TSpoolRecord> Front(size_t n = SIZE_MAX) const;
    // Every waiting record numbered up to seq is in the database; how many
    // were removed.
    size_t RemoveThrough(uint64_t seq);
    // These waiting records leave the journal (put aside elsewhere); numbers
    // no longer waiting are ignored.
    void Remove(const std::vector<uint64_t>& seqs);

    // The database's mark for this journal (0: none): the provisional records
    // at or below it get numbers above it, the others at or below it are
    // stored and leave; numbers go on above it, and every waiting record is
    // confirmed. Call it before writing records into the database. given:
    // the highest number known to be in use elsewhere (records set aside),
    // which the provisional records must not take either.
    struct TMarkResult {
        size_t removed = 0;     // already in the database
        size_t renumbered = 0;  // their numbers had been given before
    };
    TMarkResult ApplyMark(uint64_t mark, uint64_t given = 0);
    // The next number to give.
    uint64_t NextSeq() const;

    // A journal file read without taking it over (conv-tool spool).
    struct TContents {
        bool ok = false;          // a journal was found (its header, or entries behind a damaged one)
        bool headerDamaged = false;
        QString database;         // empty when the header is damaged
        uint64_t id = 0;
        std::vector<TSpoolRecord> pending;
        std::vector<TSpoolRecord> checkpoint;  // numbered 0
        uint64_t nextSeq = 1;
        int64_t fileBytes = 0;
        QStringList problems;     // torn or damaged stretches
    };
    static TContents Read(const QString& path);

private:
    class TLock;
    void Log(const QString& text) const;
    void Forget(std::deque<TSpoolRecord>::iterator it);
    // Writes the marks of removed records (or empties the file when nothing waits).
    void WriteRemoval(const QByteArray& marks, bool sync);
    void Open();
    bool TakeLock();
    // The journal file's bytes (none: empty); false when it is no regular
    // file or cannot be read.
    bool ReadOwnFile(QByteArray& bytes);
    // The parse is a journal of this database.
    bool Recognised(const spool_detail::TParsed& parsed) const;
    // A file that is no journal of this database is moved aside.
    void Shelve(qsizetype bytes);
    void KeepDamagedCopy(const QString& what);
    bool WriteAll(const QByteArray& bytes);
    void GoMemoryOnly(const QString& why);
    void Compact();
    void CompactIfLarge();
    void DropFront(size_t index, QByteArray& out);
    void AppendLocked(std::vector<TSpoolRecord> records, const std::vector<TSpoolRecord>* checkpoint);
    // Partial records from a checkpoint a crash left behind.
    void Recover(std::vector<TSpoolRecord> checkpoint);

    mutable std::mutex mutex_;
    mutable QStringList logs_;  // lines to log once the lock is released
    TOptions options_;
    QString path_;
    uint64_t id_ = 0;
    uint64_t nextSeq_ = 1;
    bool markKnown_ = false;  // ApplyMark was called: new numbers are above the mark
    bool anyProvisional_ = false;  // a waiting record may be provisional
    bool attached_ = false;   // the file's contents are in memory (the file may be rewritten)
    bool memoryLogged_ = false;  // the episode in memory is logged
    int fd_ = -1;
    int lockFd_ = -1;
    int64_t fileBytes_ = 0;
    int64_t headerBytes_ = 0;  // the header, the number floor and the identity copy after it
    int64_t seqOffset_ = 0;    // where the number floor starts
    std::deque<TSpoolRecord> pending_;
    size_t pendingHours_ = 0;
    int64_t pendingBytes_ = 0;
    std::vector<TSpoolRecord> checkpoint_;
    uint64_t checkGen_ = 0;  // generation of the last checkpoint written
};
