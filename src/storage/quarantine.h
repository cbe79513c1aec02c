#pragma once
// Records set aside from the journal: those the database refused (a broken
// key, an overflow, a conflict) and those whose time looks wrong. They live
// in a small file beside the journal ("conv-<hash>.aside"), so that one bad
// record never holds up the ones behind it and nothing is dropped silently.
//
// A refused record is tried again at the next ticks; after kAttempts
// refusals it is quarantined: logged with the database's message, counted
// for the operator, and written again only by `conv-tool spool
// --retry-quarantine` once the cause is mended. A record held for the clock
// goes in by itself once its time no longer looks wrong.
//
// Each entry keeps its journal's identity and its number there. A record set
// aside is written into the file (flushed, replaced whole through a new file
// and a rename) before it leaves the journal, and a record written from here
// stores a mark of its own in CONV_SPOOLMARK (MarkKey) in the same
// transaction, so a crash between the two steps neither loses nor doubles it.
//
// The store and conv-tool may use one file at the same time: every change
// takes the file's lock (Lock) and reads the file anew under it. Not shared
// between threads: each user has its own object.
#include <QString>
#include <cstdint>
#include <vector>

#include "storage/spool_journal.h"

class TQuarantine {
public:
    // Refusals after which a record is quarantined.
    static constexpr int kAttempts = 3;

    enum class Reason : uint8_t { Refused = 1, Clock = 2 };

    struct TEntry {
        uint64_t journal = 0;    // identity of the journal the record came from
        TSpoolRecord record;     // with its number in that journal
        Reason reason = Reason::Refused;
        int attempts = 0;        // refusals so far
        QString message;         // the database's message, or why the time looks wrong

        bool Quarantined() const { return reason == Reason::Refused && attempts >= kAttempts; }
    };

    explicit TQuarantine(QString path);
    ~TQuarantine();
    TQuarantine(const TQuarantine&) = delete;
    TQuarantine& operator=(const TQuarantine&) = delete;

    // The file beside a journal: its name with ".aside" for ".journal".
    static QString PathFor(const QString& journalPath);
    // The key of a record's own mark in CONV_SPOOLMARK: a 64-bit hash of the
    // journal's identity and the number (journals draw their identities at
    // random from the same range, so a clash is as unlikely as between two
    // journals), the same for the same record whichever process asks.
    static uint64_t MarkKey(uint64_t journal, uint64_t seq);

    const QString& Path() const { return path_; }

    // Takes the lock between processes (wait: until it is free); false when
    // it is held elsewhere or cannot be taken. Unlock gives it back; the
    // destructor too.
    bool Lock(bool wait);
    void Unlock();

    // False when the file is there but cannot be read whole (no regular
    // file, unreadable, far too large): it must then not be replaced.
    bool Readable() const;
    // What the file holds (empty when there is none); error set when it
    // cannot be read or a line is damaged (the lines that check out are kept).
    std::vector<TEntry> Read(QString* error = nullptr) const;
    // Replaces the file's contents (an empty list removes it). False, with
    // the reason, when it could not be written: nothing may then leave the
    // journal.
    bool Write(const std::vector<TEntry>& entries, QString* error = nullptr);

    // One line of a file, and back (false for a damaged line).
    static QByteArray EntryLine(const TEntry& entry);
    static bool ParseLine(const QByteArray& line, TEntry& entry);

private:
    QString path_;
    int lockFd_ = -1;
};
