/*
 * Keeps records that wait for the database in an append-only file so they outlive a crash, with a
 * copy in memory that callers read with Front and drop with RemoveThrough, Remove or ApplyMark.
 * Every entry carries a marker, kind, length and CRC-32. Parse replays the entries to rebuild the
 * waiting records, the highest number given and the last whole checkpoint of records in progress,
 * skipping damaged bytes and stopping at a torn tail. Compact rewrites the file through a
 * temporary copy and a rename. A file failure leaves the records in memory until RetryFile
 * succeeds, and an flock on a side file keeps other processes out.
 */
#include "storage/spool_journal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "config/conv_utils.h"
#include "config/eventsink.h"
#include "storage/datamoduledb.h"

namespace {

// The prefix Emit puts before lines it posts from another thread, and the source LogAdd gets on
// the main thread.
const QString kSource = QStringLiteral("dmFb");
constexpr char kHeaderMarker[8] = {'C', 'O', 'N', 'V', 'S', 'P', 'L', '1'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kEntryMarker = 0x4C50534Bu;  // "KSPL"
// An entry is the 4-byte marker, a kind byte, a length byte, the payload and a CRC-32 over kind,
// length and payload (not the marker). Because the length takes one byte, a payload can be at most
// 255 bytes.
constexpr int kEntryOverhead = 4 + 1 + 1 + 4;    // marker, kind, length, checksum

// Kinds 1 and 2 are records. Kinds 3, 4, 7 and 8 change the standing of records written earlier,
// and 9 to 11 make up a checkpoint. Each mark acts on what precedes it in the file, so the order
// of entries matters.
enum EntryKind : uint8_t {
    kHourEntry = 1,
    kProdEntry = 2,
    kDoneThrough = 3,
    kDropped = 4,
    kNextSeq = 5,      // the next number to give: numbers stay unique after a compaction
    kIdentity = 6,     // the journal's identity and its database's hash (the header's copy)
    kRenumbered = 7,   // a provisional record's number n is now m
    kConfirmed = 8,    // the records numbered up to n are no longer provisional
    kCheckHour = 9,    // the checkpoint: an hour in progress (seq: the checkpoint's generation)
    kCheckProd = 10,   // the checkpoint: a production period in progress
    kCheckEnd = 11,    // the checkpoint of a generation is whole (generation, count)
};

constexpr uint8_t kFlagPartial = 1;
constexpr uint8_t kFlagProvisional = 2;

constexpr int kRecordHead = 8 + 1 + 1 + 1;  // seq, channel, terminal, flags
// The sizes work out as 11 + 8 + 32 = 51 bytes for an hour and 11 + 24 = 35 for a production
// period. With the 10-byte overhead, an hour entry takes 61 bytes and a production entry 45.
constexpr int kHourPayload = kRecordHead + 8 + 32;
constexpr int kProdPayload = kRecordHead + 24;
constexpr int kSeqPayload = 8;
constexpr int kPairPayload = 16;

// Beyond this a number read back is taken for damage, not for a number given.
constexpr uint64_t kSaneSeq = UINT64_MAX / 2;

// An unknown kind gives -1, which no length byte (0 to 255) can equal, so Parse treats such bytes
// as damage.
int PayloadBytes(uint8_t kind)
{
    switch (kind) {
    case kHourEntry:
    case kCheckHour: return kHourPayload;
    case kProdEntry:
    case kCheckProd: return kProdPayload;
    case kDoneThrough:
    case kDropped:
    case kNextSeq:
    case kConfirmed:
    case kCheckEnd: return kSeqPayload;
    case kIdentity:
    case kRenumbered: return kPairPayload;
    default: return -1;
    }
}

uint32_t Crc(const char* data, size_t n)
{
    // zlib's standard CRC-32, started from 0.
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

// Put and Get copy values byte for byte in host order and layout. Get goes through memcpy, so
// reading at any offset in the buffer is allowed.
template <typename T>
void Put(QByteArray& out, const T& v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
T Get(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void PutEntry(QByteArray& out, uint8_t kind, const QByteArray& payload)
{
    // The buffer may already hold other entries, so start marks where this one begins. The
    // checksum covers the kind byte, the length byte and the payload, starting 4 bytes after
    // start.
    const qsizetype start = out.size();
    Put(out, kEntryMarker);
    out.append(static_cast<char>(kind));
    out.append(static_cast<char>(payload.size()));
    out.append(payload);
    Put(out, Crc(out.constData() + start + 4, static_cast<size_t>(2 + payload.size())));
}

// A record, or with checkpoint a part of the checkpoint of generation r.seq.
void PutRecord(QByteArray& out, const TSpoolRecord& r, bool checkpoint = false)
{
    // The payload is the number, channel, terminal and flags, followed by begin and the hour
    // struct for an hour, or by the four period fields for a production period.
    QByteArray p;
    Put(p, r.seq);
    p.append(static_cast<char>(r.channel));
    p.append(static_cast<char>(r.terminal));
    p.append(static_cast<char>((r.partial ? kFlagPartial : 0) | (r.provisional ? kFlagProvisional : 0)));
    if (r.kind == TSpoolRecord::Kind::Hour) {
        Put(p, r.begin);
        Put(p, r.hour);
        PutEntry(out, checkpoint ? kCheckHour : kHourEntry, p);
    } else {
        Put(p, r.prod.dtBegin);
        Put(p, r.prod.dtEnd);
        Put(p, r.prod.counterBegin);
        Put(p, r.prod.counterEnd);
        PutEntry(out, checkpoint ? kCheckProd : kProdEntry, p);
    }
}

void PutSeq(QByteArray& out, uint8_t kind, uint64_t seq)
{
    QByteArray p;
    Put(p, seq);
    PutEntry(out, kind, p);
}

void PutPair(QByteArray& out, uint8_t kind, uint64_t a, uint64_t b)
{
    QByteArray p;
    Put(p, a);
    Put(p, b);
    PutEntry(out, kind, p);
}

// The end entry packs the generation into the low 32 bits and the part count into the high ones.
// For example, generation 5 with 2 parts gives 5 + 2·2^32.
void PutCheckpoint(QByteArray& out, const std::vector<TSpoolRecord>& parts, uint64_t generation)
{
    for (const TSpoolRecord& r : parts)
        PutRecord(out, r, true);
    PutSeq(out, kCheckEnd, (generation & 0xFFFFFFFFu) | (static_cast<uint64_t>(parts.size()) << 32));
}

// The first 8 bytes of the SHA-256 of the trimmed UTF-8 name, taken in host order. The identity
// entry stores it so that a journal whose header is damaged can still be matched to its database.
uint64_t DatabaseHash(const QString& database)
{
    return Get<uint64_t>(QCryptographicHash::hash(database.trimmed().toUtf8(), QCryptographicHash::Sha256).constData());
}

QByteArray Header(uint64_t id, const QString& database)
{
    // The header is the 8-byte marker, version at offset 8, id at 12, name length at 20, the name
    // at 22, and a CRC-32 over all of that. The name is cut to kMaxDatabaseNameBytes bytes.
    const QByteArray name = database.toUtf8().left(TSpoolJournal::kMaxDatabaseNameBytes);
    QByteArray h(kHeaderMarker, sizeof kHeaderMarker);
    Put(h, kVersion);
    Put(h, id);
    Put(h, static_cast<uint16_t>(name.size()));
    h.append(name);
    Put(h, Crc(h.constData(), static_cast<size_t>(h.size())));
    return h;
}

// A record read back from an entry; false when the values cannot be a record.
bool ParseRecord(uint8_t kind, const char* p, TSpoolRecord& r)
{
    r.seq = Get<uint64_t>(p);
    r.channel = static_cast<uint8_t>(p[8]);
    r.terminal = static_cast<uint8_t>(p[9]);
    r.partial = (p[10] & kFlagPartial) != 0;
    r.provisional = (p[10] & kFlagProvisional) != 0;
    p += kRecordHead;
    // Channel and terminal must be 0 to 3, and a number of 0 or one above kSaneSeq is refused.
    // Checkpoint parts pass this check because they carry their generation, which is at least 1,
    // as their number.
    if (r.channel > 3 || r.terminal > 3 || r.seq == 0 || r.seq > kSaneSeq)
        return false;
    if (kind == kHourEntry || kind == kCheckHour) {
        r.kind = TSpoolRecord::Kind::Hour;
        r.begin = Get<double>(p);
        std::memcpy(&r.hour, p + 8, sizeof r.hour);
        // NaN or infinite times and sums can come from bytes that happen to pass the checksum, so
        // they mark the entry as damaged.
        return std::isfinite(r.begin) && std::isfinite(r.hour.dt) && std::isfinite(r.hour.hoursumm);
    }
    r.kind = TSpoolRecord::Kind::Prod;
    r.prod.dtBegin = Get<double>(p);
    r.prod.dtEnd = Get<double>(p + 8);
    r.prod.counterBegin = Get<uint32_t>(p + 16);
    r.prod.counterEnd = Get<uint32_t>(p + 20);
    // begin mirrors dtBegin so that both kinds keep their start time in begin.
    r.begin = r.prod.dtBegin;
    return std::isfinite(r.prod.dtBegin) && std::isfinite(r.prod.dtEnd);
}

bool SameSlot(const TSpoolRecord& a, const TSpoolRecord& b)
{
    // The number is not compared: a slot is a kind at one channel and terminal.
    return a.kind == b.kind && a.channel == b.channel && a.terminal == b.terminal;
}

// A record of a terminal supersedes the terminal's part of the checkpoint.
void Supersede(std::vector<TSpoolRecord>& checkpoint, const TSpoolRecord& r)
{
    std::erase_if(checkpoint, [&r](const TSpoolRecord& c) { return SameSlot(c, r); });
}

}  // namespace

// The parse of a whole file.
struct spool_detail::TParsed {
    bool headerOk = false;
    bool salvaged = false;      // the header is damaged; entries were read without it
    bool identityFound = false;
    uint64_t id = 0;
    uint64_t databaseHash = 0;  // from the identity copy
    QString database;
    int64_t headerBytes = 0;
    int64_t prefixEnd = 0;      // end of the number floor and identity copy right after the header (0: not there)
    // Keyed by number, so the waiting records come out in ascending order.
    std::map<uint64_t, TSpoolRecord> live;
    std::vector<TSpoolRecord> checkpoint;
    // The generation of the checkpoint accepted last. 0 when none was accepted.
    uint64_t checkGen = 0;
    // The highest number at or below kSaneSeq seen in any entry. nextSeq starts right after it.
    uint64_t maxSeq = 0;
    int64_t goodEnd = 0;       // end of the last entry that checked out
    int64_t tornBytes = 0;     // an incomplete last entry
    int64_t damagedBytes = 0;  // skipped in the middle
    int goodEntries = 0;
};

namespace {

using spool_detail::TParsed;

bool ParseHeader(const char* d, int64_t size, TParsed& out)
{
    // A version field other than kVersion, or a name length that reaches past the data, makes the
    // header count as missing. Parse then salvages the entries.
    if (size < TSpoolJournal::kHeaderFixedBytes || std::memcmp(d, kHeaderMarker, sizeof kHeaderMarker) != 0)
        return false;
    if (Get<uint32_t>(d + 8) != kVersion)
        return false;
    const int nameBytes = Get<uint16_t>(d + 20);
    if (nameBytes > TSpoolJournal::kMaxDatabaseNameBytes || 22 + nameBytes + 4 > size)
        return false;
    if (Get<uint32_t>(d + 22 + nameBytes) != Crc(d, static_cast<size_t>(22 + nameBytes)))
        return false;
    out.id = Get<uint64_t>(d + 12);
    out.database = QString::fromUtf8(d + 22, nameBytes);
    out.headerBytes = 22 + nameBytes + 4;
    return true;
}

// One entry that checked out.
void Apply(uint8_t kind, const char* p, int64_t pos, int64_t end, TParsed& out,
           std::map<uint64_t, std::vector<TSpoolRecord>>& staged)
{
    // Raises maxSeq with every sane number an entry shows, including numbers of records already
    // removed, so numbers are never given twice after a reload.
    const auto given = [&out](uint64_t seq) {
        if (seq <= kSaneSeq)
            out.maxSeq = std::max(out.maxSeq, seq);
    };
    const auto seq = Get<uint64_t>(p);
    switch (kind) {
    case kHourEntry:
    case kProdEntry: {
        TSpoolRecord r;
        ParseRecord(kind, p, r);
        given(r.seq);
        // A stored record replaces the checkpoint part of its slot, as AppendLocked does in
        // memory, so a reload does not count it twice.
        Supersede(out.checkpoint, r);
        out.live[r.seq] = r;
        break;
    }
    case kCheckHour:
    case kCheckProd: {
        TSpoolRecord r;
        ParseRecord(kind, p, r);
        // Parts wait under their generation (held in their number) until the end entry of that
        // generation arrives.
        staged[r.seq].push_back(r);
        break;
    }
    case kCheckEnd: {
        const uint64_t generation = seq & 0xFFFFFFFFu;
        const size_t count = seq >> 32;
        auto it = staged.find(generation);
        // The checkpoint is taken only when the end entry's count matches the parts staged for its
        // generation, or when the count is 0. For example, generation 3 announcing 2 parts with
        // only 1 staged is ignored, and the checkpoint of generation 2 stays. Staged parts are
        // cleared either way, so parts of a rejected generation never mix with later ones.
        if (count == 0 || (it != staged.end() && it->second.size() == count)) {
            out.checkpoint = count == 0 ? std::vector<TSpoolRecord>{} : std::move(it->second);
            out.checkGen = generation;
        }
        staged.clear();
        break;
    }
    case kDoneThrough:
        // upper_bound erases every live record numbered up to and including seq.
        out.live.erase(out.live.begin(), out.live.upper_bound(seq));
        given(seq);
        break;
    case kDropped:
        out.live.erase(seq);
        given(seq);
        break;
    case kNextSeq:
        // The floor holds the next number to give, so one below it counts as given. A floor of 0
        // wraps to UINT64_MAX, which given ignores.
        given(seq - 1);
        // The floor counts as part of the prefix only where Compact puts it: right after a header
        // that checked out.
        if (pos == out.headerBytes && out.headerOk)
            out.prefixEnd = end;
        break;
    case kIdentity:
        out.identityFound = true;
        // With the header lost, the identity copy supplies the journal's id.
        if (out.salvaged)
            out.id = seq;
        out.databaseHash = Get<uint64_t>(p + 8);
        // The identity copy extends the prefix only when it follows the floor directly.
        if (out.prefixEnd > 0 && pos == out.prefixEnd)
            out.prefixEnd = end;
        break;
    case kRenumbered: {
        const auto to = Get<uint64_t>(p + 8);
        given(to);
        // The move happens only while the old number is still live. The new number raises maxSeq
        // in any case, and the moved record is no longer provisional.
        if (auto it = out.live.find(seq); it != out.live.end() && to <= kSaneSeq) {
            TSpoolRecord r = it->second;
            out.live.erase(it);
            r.seq = to;
            r.provisional = false;
            out.live[to] = r;
        }
        break;
    }
    case kConfirmed:
        given(seq);
        // The map is ordered, so the loop stops at the first number above seq.
        for (auto it = out.live.begin(); it != out.live.end() && it->first <= seq; ++it)
            it->second.provisional = false;
        break;
    default: break;
    }
}

// Whether an entry of this kind holds sane values (beyond its checksum).
bool Sane(uint8_t kind, const char* p)
{
    TSpoolRecord r;
    switch (kind) {
    case kHourEntry:
    case kProdEntry: return ParseRecord(kind, p, r);
    case kCheckHour:
    // Checkpoint parts must also carry the partial flag, which AppendLocked sets on every part it
    // writes.
    case kCheckProd: return ParseRecord(kind, p, r) && r.partial;
    default: return true;
    }
}

TParsed Parse(const QByteArray& file)
{
    TParsed out;
    const char* d = file.constData();
    const int64_t size = file.size();
    int64_t pos = 0;
    int64_t skipFrom = -1;  // start of a damaged stretch being skipped
    if (ParseHeader(d, size, out)) {
        out.headerOk = true;
        pos = out.headerBytes;
    } else {
        // No header that checks out: the entries are looked for without it.
        out.salvaged = true;
        // Without a header the scan starts as a damaged stretch at byte 0. The header's bytes are
        // therefore counted in damagedBytes once the first good entry is found.
        skipFrom = 0;
    }
    out.goodEnd = pos;
    std::map<uint64_t, std::vector<TSpoolRecord>> staged;  // checkpoint parts by generation
    while (pos < size) {
        const int64_t left = size - pos;
        bool good = false;
        int64_t entryBytes = 0;
        bool incomplete = false;
        // Fewer than 6 bytes cannot hold the marker, kind and length.
        if (left < 6) {
            incomplete = true;
        } else if (Get<uint32_t>(d + pos) == kEntryMarker) {
            const auto kind = static_cast<uint8_t>(d[pos + 4]);
            const int len = static_cast<uint8_t>(d[pos + 5]);
            // The length byte must equal the payload size of its kind, otherwise the bytes are
            // taken as damage.
            if (PayloadBytes(kind) == len) {
                entryBytes = kEntryOverhead + len;
                if (entryBytes > left) {
                    incomplete = true;
                } else if (Get<uint32_t>(d + pos + 6 + len) == Crc(d + pos + 4, static_cast<size_t>(2 + len))) {
                    good = Sane(kind, d + pos + 6);
                    if (good)
                        Apply(kind, d + pos + 6, pos, pos + entryBytes, out, staged);
                } else if (pos + entryBytes == size) {
                    incomplete = true;  // the last entry, cut short or half written
                }
            }
        }
        // A tail counts as torn only when it follows good data. Inside a damaged stretch the scan
        // goes on, and the tail adds to damagedBytes.
        if (incomplete && skipFrom < 0) {
            out.tornBytes = left;
            break;
        }
        if (good) {
            // A good entry ends the damaged stretch, whose length is added to damagedBytes.
            if (skipFrom >= 0) {
                out.damagedBytes += pos - skipFrom;
                skipFrom = -1;
            }
            ++out.goodEntries;
            pos += entryBytes;
            out.goodEnd = pos;
            continue;
        }
        if (skipFrom < 0)
            skipFrom = pos;
        // Resynchronising one byte at a time finds the next entry whose marker, length and
        // checksum all hold.
        ++pos;  // look for the next entry that checks out
    }
    if (skipFrom >= 0)
        out.damagedBytes += size - skipFrom;
    return out;
}

// Reads errno at the moment of the call. Callers therefore take the text before any close or
// unlink that could change it.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A log line from whichever thread the journal is used on.
void Emit(const QString& text)
{
    // Off the application's thread, the line is posted. On that thread, or with no application
    // object, it goes straight to LogAdd.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        PostEventLine(kSource + QStringLiteral(": ") + text);
    else
        LogAdd(kSource, text);
}

// Writes all bytes, going on after an interruption; empty when done, else why not.
QString WriteFully(int fd, const QByteArray& bytes)
{
    // write returning 0 without an error is reported as no space, so the loop cannot spin forever.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? ErrnoText() : QStringLiteral("нет места");
        done += n;
    }
    return QString();
}

}  // namespace

QString TSpoolRecord::Describe() const
{
    // Names the record's kind, its device address from MakeUSDEV, its end time and, when it is
    // partial, a marker saying so.
    const QString what = kind == Kind::Hour ? QStringLiteral("час") : QStringLiteral("период производства");
    return QStringLiteral("%1 терминала %2 по %3%4")
        .arg(what)
        .arg(MakeUSDEV(channel, terminal))
        .arg(DateTimeToText(End()))
        .arg(partial ? QStringLiteral(" (неполный)") : QString());
}

int TSpoolJournal::EntryBytes(TSpoolRecord::Kind kind)
{
    // 61 bytes for an hour and 45 for a production period.
    return kEntryOverhead + (kind == TSpoolRecord::Kind::Hour ? kHourPayload : kProdPayload);
}

QString TSpoolJournal::FolderFor(const QString& database)
{
    // For a database on a server, the folder is spool under the current directory. For a local
    // file, it is spool beside the database file.
    const TDbLocation where = DbLocationOf(database);
    if (where.server)
        return QDir::current().filePath(QStringLiteral("spool"));
    return QDir(QFileInfo(where.name).absolutePath()).filePath(QStringLiteral("spool"));
}

QString TSpoolJournal::FileNameFor(const QString& database)
{
    // "conv-" is followed by 16 hex digits from the first 8 hash bytes. The name is trimmed here
    // as in the constructor, so both compute the same file for one database.
    const QByteArray hash = QCryptographicHash::hash(database.trimmed().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("conv-") + QString::fromLatin1(hash.left(8).toHex()) + QStringLiteral(".journal");
}

// The journal's lock; the log lines gathered under it go out after it is released.
class TSpoolJournal::TLock {
public:
    explicit TLock(const TSpoolJournal& journal) : journal_(journal), lock_(journal.mutex_) {}
    // The gathered lines are swapped out under the mutex, and the mutex is released before they
    // are emitted. Emit and LogAdd thus never run while the journal is locked.
    ~TLock()
    {
        QStringList lines;
        lines.swap(journal_.logs_);
        lock_.unlock();
        for (const QString& line : lines)
            Emit(line);
    }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

private:
    const TSpoolJournal& journal_;
    std::unique_lock<std::mutex> lock_;
};

// Lines only gather here and are emitted when the TLock on the stack is destroyed, so this must be
// called while one is held.
void TSpoolJournal::Log(const QString& text) const { logs_ << text; }

// The TLock makes the lines Open gathers come out when the constructor ends. The random id stays
// only when the file supplies none, and a maxBytes of 0 or less takes the default.
TSpoolJournal::TSpoolJournal(TOptions options) : options_(std::move(options))
{
    TLock lock(*this);
    if (options_.maxBytes <= 0)
        options_.maxBytes = kDefaultMaxBytes;
    options_.database = options_.database.trimmed();
    path_ = QDir(options_.folder).filePath(FileNameFor(options_.database));
    id_ = QRandomGenerator::system()->generate64();
    Open();
}

TSpoolJournal::~TSpoolJournal()
{
    if (fd_ >= 0)
        close(fd_);
    if (lockFd_ >= 0)
        close(lockFd_);  // releases the lock
}

// The waiting records stay in pending_ and checkpoint_. With fd_ closed, every write path returns
// early until Compact opens the file again.
void TSpoolJournal::GoMemoryOnly(const QString& why)
{
    // One line per episode: a journal retried every tick does not repeat it.
    if (!memoryLogged_)
        Log(QStringLiteral("Журнал %1: %2; ожидающие записи хранятся только в памяти").arg(path_, why));
    memoryLogged_ = true;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool TSpoolJournal::TakeLock()
{
    // The lock is held from its first success until destruction, so later calls only check for it.
    if (lockFd_ >= 0)
        return true;
    if (!QDir().mkpath(options_.folder)) {
        GoMemoryOnly(QStringLiteral("не создана папка"));
        return false;
    }
    const QByteArray lockName = QFile::encodeName(path_ + QStringLiteral(".lock"));
    // With O_NONBLOCK, a FIFO at this name cannot hang the open.
    lockFd_ = open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (lockFd_ < 0) {
        GoMemoryOnly(QStringLiteral("не открыт файл блокировки (") + ErrnoText() + u')');
        return false;
    }
    struct stat st {};
    const bool regular = fstat(lockFd_, &st) == 0 && S_ISREG(st.st_mode);
    // With LOCK_NB, a lock held by another process fails at once instead of waiting.
    if (!regular || flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd_);
        lockFd_ = -1;
        GoMemoryOnly(regular ? QStringLiteral("занят другим процессом")
                             : QStringLiteral("файл блокировки не является обычным файлом"));
        return false;
    }
    return true;
}

bool TSpoolJournal::ReadOwnFile(QByteArray& bytes)
{
    bytes.clear();
    const QByteArray name = QFile::encodeName(path_);
    struct stat st {};
    // Any failure of stat is taken as no file, and the journal starts empty.
    if (stat(name.constData(), &st) != 0)
        return true;  // none yet
    // A pipe or a device would block the reader or never end.
    if (!S_ISREG(st.st_mode)) {
        GoMemoryOnly(QStringLiteral("не является обычным файлом"));
        return false;
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        GoMemoryOnly(QStringLiteral("не читается (") + file.errorString() + u')');
        return false;
    }
    bytes = file.readAll();
    return true;
}

bool TSpoolJournal::Recognised(const spool_detail::TParsed& parsed) const
{
    // A sound header must name this journal's database, cut to the same byte limit Header uses.
    if (parsed.headerOk)
        return parsed.database == QString::fromUtf8(options_.database.toUtf8().left(kMaxDatabaseNameBytes));
    // Behind a damaged header: entries, and no identity copy naming another database.
    return parsed.goodEntries > 0 && (!parsed.identityFound || parsed.databaseHash == DatabaseHash(options_.database));
}

void TSpoolJournal::Shelve(qsizetype bytes)
{
    const QString kept = path_ + QStringLiteral(".bad");
    // QFile::rename does not replace an existing file, so the previous .bad copy is removed first
    // and lost.
    QFile::remove(kept);
    QFile::rename(path_, kept);
    Log(QStringLiteral("Журнал %1 не распознан (%2 байт); сохранён как %3, начат новый").arg(path_).arg(bytes).arg(kept));
}

void TSpoolJournal::KeepDamagedCopy(const QString& what)
{
    const QString kept = path_ + QStringLiteral(".bad");
    QFile::remove(kept);
    // A copy rather than a move: the original stays for Open to rewrite.
    QFile::copy(path_, kept);
    Log(QStringLiteral("Журнал %1: %2; копия сохранена как %3").arg(path_, what, kept));
}

void TSpoolJournal::Open()
{
    if (!TakeLock())
        return;
    QByteArray bytes;
    if (!ReadOwnFile(bytes))
        return;
    // The file has now been read, or found absent. RetryFile will therefore not merge its contents
    // a second time.
    attached_ = true;
    if (bytes.isEmpty()) {
        Compact();
        return;
    }
    const spool_detail::TParsed parsed = Parse(bytes);
    if (!Recognised(parsed)) {
        Shelve(bytes.size());
        Compact();
        return;
    }
    if (parsed.headerOk || parsed.identityFound) {
        // The id comes from the header, or from the identity copy when the header is lost.
        // Otherwise the random one stays.
        id_ = parsed.id;
    } else {
        Log(QStringLiteral("Журнал %1: заголовок и его копия повреждены; журнал получает новый номер").arg(path_));
    }
    // The map yields ascending numbers, so pending_ starts sorted, which RemoveThrough and Remove
    // depend on.
    for (const auto& [seq, r] : parsed.live) {
        pending_.push_back(r);
        pendingBytes_ += EntryBytes(r.kind);
        if (r.kind == TSpoolRecord::Kind::Hour)
            ++pendingHours_;
        anyProvisional_ = anyProvisional_ || r.provisional;
    }
    // nextSeq_ is set before Recover so that recovered parts get numbers above every number in the
    // file.
    nextSeq_ = parsed.maxSeq + 1;
    checkGen_ = parsed.checkGen;
    fileBytes_ = bytes.size();
    if (parsed.tornBytes > 0)
        Log(QStringLiteral("Журнал %1: неполная последняя запись (%2 байт) пропущена").arg(path_).arg(parsed.tornBytes));
    if (parsed.salvaged)
        KeepDamagedCopy(QStringLiteral("заголовок повреждён, записи прочитаны без него (%1 байт пропущено)")
                            .arg(parsed.damagedBytes));
    else if (parsed.damagedBytes > 0)
        KeepDamagedCopy(QStringLiteral("пропущено %1 байт повреждённых записей").arg(parsed.damagedBytes));
    if (!pending_.empty())
        Log(QStringLiteral("Журнал %1: ожидают записи в базу данных %2 (часов %3, периодов %4)")
                .arg(path_)
                .arg(pending_.size())
                .arg(pendingHours_)
                .arg(pending_.size() - pendingHours_));
    // The records in progress at a crash join the waiting ones (in memory
    // first, then written with the rest).
    Recover(parsed.checkpoint);
    // Laid out anew when the number floor and identity copy are not where
    // they belong, something had to be skipped, or a checkpoint was recovered.
    if (parsed.prefixEnd == 0 || parsed.salvaged || parsed.damagedBytes > 0 || !parsed.checkpoint.empty()) {
        Compact();
    } else {
        // Reusing the file: headerBytes_ is where WriteRemoval truncates to, and seqOffset_ is
        // where the floor entry starts, for rewriting it in place.
        headerBytes_ = parsed.prefixEnd;
        seqOffset_ = parsed.headerBytes;
        const QByteArray name = QFile::encodeName(path_);
        // Without O_APPEND, the position comes from the lseek below, and appends land at
        // fileBytes_.
        fd_ = open(name.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            GoMemoryOnly(QStringLiteral("не открыт для записи (") + ErrnoText() + u')');
        } else {
            // A torn tail is cut off, so the next entry follows a whole one.
            if (parsed.goodEnd < fileBytes_ && ftruncate(fd_, parsed.goodEnd) == 0)
                fileBytes_ = parsed.goodEnd;
            if (lseek(fd_, fileBytes_, SEEK_SET) < 0)
                GoMemoryOnly(ErrnoText());
        }
    }
}

void TSpoolJournal::Recover(std::vector<TSpoolRecord> checkpoint)
{
    // The parts become partial records through AppendLocked, which numbers them and makes them
    // provisional unless a mark is known. Passing an empty checkpoint also clears checkpoint_.
    if (checkpoint.empty())
        return;
    for (TSpoolRecord& r : checkpoint)
        r.partial = true;
    Log(QStringLiteral("Журнал %1: работа прервана без остановки; час и период в работе сохраняются как неполные "
                       "записи (%2)")
            .arg(path_)
            .arg(checkpoint.size()));
    const std::vector<TSpoolRecord> none;
    AppendLocked(std::move(checkpoint), &none);
}

bool TSpoolJournal::RetryFile()
{
    TLock lock(*this);
    if (fd_ >= 0)
        return true;
    if (!TakeLock())
        return false;
    size_t taken = 0;
    // Records taken from the file are numbered after those already in memory. This keeps numbers
    // unique and pending_ ascending.
    if (!attached_) {
        // The file was never read (another process had it, or it could not
        // be): what it holds now joins the records in memory, numbered after them.
        QByteArray bytes;
        if (!ReadOwnFile(bytes))
            return false;
        if (!bytes.isEmpty()) {
            const spool_detail::TParsed parsed = Parse(bytes);
            if (!Recognised(parsed)) {
                Shelve(bytes.size());
            } else {
                std::vector<TSpoolRecord> found;
                for (const auto& [seq, r] : parsed.live)
                    found.push_back(r);
                for (TSpoolRecord r : parsed.checkpoint) {
                    r.partial = true;
                    found.push_back(r);
                }
                for (TSpoolRecord& r : found) {
                    r.seq = nextSeq_++;
                    // They are provisional under the same rule as new appends: their numbers have
                    // not yet been checked against a mark.
                    r.provisional = !markKnown_;
                    anyProvisional_ = anyProvisional_ || r.provisional;
                    pending_.push_back(r);
                    pendingBytes_ += EntryBytes(r.kind);
                    if (r.kind == TSpoolRecord::Kind::Hour)
                        ++pendingHours_;
                }
                taken = found.size();
            }
        }
        attached_ = true;
    }
    // The memory state, now including the file's records, is written over the file. The retry has
    // succeeded only if this leaves fd_ open.
    Compact();
    if (fd_ < 0)
        return false;
    // Reset so that the next failure is logged again.
    memoryLogged_ = false;
    Log(QStringLiteral("Журнал %1 снова записывается на диск: ожидающих записей %2%3")
            .arg(path_)
            .arg(pending_.size())
            .arg(taken > 0 ? QStringLiteral(", из них %1 из файла журнала").arg(taken) : QString()));
    return true;
}

void TSpoolJournal::Compact()
{
    // The live records into a new file, which then replaces the old one.
    QByteArray out = Header(id_, options_.database);
    // The floor begins right after the header, at the offset WriteRemoval later rewrites.
    seqOffset_ = out.size();
    PutSeq(out, kNextSeq, nextSeq_);
    PutPair(out, kIdentity, id_, DatabaseHash(options_.database));
    headerBytes_ = out.size();  // the number floor and the identity copy go with the header
    for (const TSpoolRecord& r : pending_)
        PutRecord(out, r);
    if (!checkpoint_.empty())
        PutCheckpoint(out, checkpoint_, checkGen_);
    const QString temp = path_ + QStringLiteral(".new");
    const QByteArray tempName = QFile::encodeName(temp);
    unlink(tempName.constData());  // whatever a crash or someone else left there
    // O_EXCL after the unlink makes this process create the temporary file itself rather than
    // reuse whatever is there.
    const int fd = open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        GoMemoryOnly(QStringLiteral("не создан (") + ErrnoText() + u')');
        return;
    }
    if (const QString why = WriteFully(fd, out); !why.isEmpty()) {
        close(fd);
        unlink(tempName.constData());
        GoMemoryOnly(QStringLiteral("не записан (") + why + u')');
        return;
    }
    // With sync on, the data reaches the disk before the rename makes the new file visible. The
    // rename replaces the old file in one step, so a crash leaves either the old file or the new
    // one.
    if ((options_.sync && fdatasync(fd) != 0) ||
        rename(tempName.constData(), QFile::encodeName(path_).constData()) != 0) {
        // errno is read before close and unlink can change it.
        const QString why = ErrnoText();
        close(fd);
        unlink(tempName.constData());
        GoMemoryOnly(QStringLiteral("не записан (") + why + u')');
        return;
    }
    if (options_.sync) {
        // Syncing the folder makes the rename itself survive a power cut.
        const int dir = open(QFile::encodeName(options_.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    // The old descriptor is closed only once the new file is in place. The new one sits at the end
    // of the written bytes, so appends follow them.
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    fileBytes_ = out.size();
}

void TSpoolJournal::CompactIfLarge()
{
    // Checkpoint parts are estimated at the larger hour size. For example, a 100-byte prefix with
    // ten hours waiting gives 100 + 610 = 710, so compaction starts above 2·710 + 1 MiB = 1 049
    // 996 bytes.
    const int64_t live = headerBytes_ + pendingBytes_ +
                         static_cast<int64_t>(checkpoint_.size()) * EntryBytes(TSpoolRecord::Kind::Hour);
    if (fd_ >= 0 && fileBytes_ > 2 * live + (1 << 20))
        Compact();
}

bool TSpoolJournal::WriteAll(const QByteArray& bytes)
{
    if (fd_ < 0)
        return false;
    if (const QString why = WriteFully(fd_, bytes); !why.isEmpty()) {
        // No half entry stays behind to be read as torn.
        if (ftruncate(fd_, fileBytes_) == 0)
            lseek(fd_, fileBytes_, SEEK_SET);
        GoMemoryOnly(QStringLiteral("ошибка записи (") + why + u')');
        return false;
    }
    // The bytes count as written even when the flush below fails.
    fileBytes_ += bytes.size();
    if (options_.sync && fdatasync(fd_) != 0) {
        GoMemoryOnly(QStringLiteral("ошибка сброса на диск (") + ErrnoText() + u')');
        return false;
    }
    return true;
}

void TSpoolJournal::DropFront(size_t index, QByteArray& out)
{
    // Despite the name, any index can be dropped. The mark goes into the caller's buffer ahead of
    // the record that forced it, so a replay drops before it adds.
    const TSpoolRecord r = pending_[index];
    Forget(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    PutSeq(out, kDropped, r.seq);
    Log(QStringLiteral("Журнал переполнен (предел %1 байт): отброшен %2").arg(options_.maxBytes).arg(r.Describe()));
}

bool TSpoolJournal::OnDisk() const
{
    // A plain lock_guard is enough for these accessors because they gather no log lines.
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
}

bool TSpoolJournal::OnlyInMemory() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // True only when something waits and no file holds it.
    return fd_ < 0 && (!pending_.empty() || !checkpoint_.empty());
}

size_t TSpoolJournal::PendingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

size_t TSpoolJournal::PendingHours() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingHours_;
}

size_t TSpoolJournal::PendingProd() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size() - pendingHours_;
}

int64_t TSpoolJournal::PendingBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingBytes_;
}

uint64_t TSpoolJournal::NextSeq() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nextSeq_;
}

std::vector<TSpoolRecord> TSpoolJournal::Front(size_t n) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    n = std::min(n, pending_.size());
    return std::vector<TSpoolRecord>(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<TSpoolRecord> TSpoolJournal::Checkpoint() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TSpoolRecord> out = checkpoint_;
    // Copies only: the journal's own parts keep their generation.
    for (TSpoolRecord& r : out)
        r.seq = 0;  // not numbered: a record in progress
    return out;
}

void TSpoolJournal::Append(std::vector<TSpoolRecord> records, const std::vector<TSpoolRecord>* checkpoint)
{
    TLock lock(*this);
    // With checkpoint null, the checkpoint is left as it is.
    AppendLocked(std::move(records), checkpoint);
}

void TSpoolJournal::AppendLocked(std::vector<TSpoolRecord> records, const std::vector<TSpoolRecord>* checkpoint)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(records.size()) * EntryBytes(TSpoolRecord::Kind::Hour));
    for (TSpoolRecord& r : records) {
        // The number is taken before room is made, so dropped records never reuse it.
        r.seq = nextSeq_++;
        r.provisional = !markKnown_;
        anyProvisional_ = anyProvisional_ || r.provisional;
        const int bytes = EntryBytes(r.kind);
        // Make room: the oldest production period first, then the oldest hour.
        while (!pending_.empty() && pendingBytes_ + bytes > options_.maxBytes) {
            size_t victim = 0;
            while (victim < pending_.size() && pending_[victim].kind != TSpoolRecord::Kind::Prod)
                ++victim;
            // With no production period waiting, the oldest hour is taken.
            if (victim == pending_.size())
                victim = 0;
            DropFront(victim, out);
        }
        pending_.push_back(r);
        pendingBytes_ += bytes;
        if (r.kind == TSpoolRecord::Kind::Hour)
            ++pendingHours_;
        PutRecord(out, r);
        // The stored record replaces the in-progress part of its slot.
        Supersede(checkpoint_, r);
    }
    if (checkpoint) {
        std::vector<TSpoolRecord> next = *checkpoint;
        // Generations run from 1 to 0xFFFFFFFF and then wrap back to 1, never 0. From 0 the next
        // is 1, and from 0xFFFFFFFF it is 0 + 1 = 1.
        const uint64_t generation = checkGen_ % 0xFFFFFFFFu + 1;
        for (TSpoolRecord& r : next) {
            // Each part carries the generation as its number and the partial flag, so Sane accepts
            // it on replay. Parts are never provisional.
            r.seq = generation;
            r.partial = true;
            r.provisional = false;
        }
        // An unchanged checkpoint (terminals idle, or none) is not written again.
        QByteArray now;
        QByteArray before;
        PutCheckpoint(now, next, generation);
        PutCheckpoint(before, checkpoint_, generation);
        if (!records.empty() || now != before) {
            checkGen_ = generation;
            checkpoint_ = std::move(next);
            out += now;
        }
    }
    if (out.isEmpty())
        return;
    // Compaction is considered only after a successful append, so a journal in memory is not
    // rewritten here.
    if (WriteAll(out))
        CompactIfLarge();
}

void TSpoolJournal::Forget(std::deque<TSpoolRecord>::iterator it)
{
    // Every removal passes through here so that pendingBytes_ and pendingHours_ stay in step with
    // pending_.
    pendingBytes_ -= EntryBytes(it->kind);
    if (it->kind == TSpoolRecord::Kind::Hour)
        --pendingHours_;
    pending_.erase(it);
}

void TSpoolJournal::WriteRemoval(const QByteArray& marks, bool sync)
{
    if (fd_ < 0 || marks.isEmpty())
        return;
    // For example, with nextSeq_ 42 the floor is rewritten as 42, and a reload treats 41 as given.
    // The marks that showed the numbers vanish with the truncation, so the floor must hold them
    // first.
    if (pending_.empty() && checkpoint_.empty()) {
        // Nothing waits: the file goes back to its header, whose number
        // floor is brought up to date first (in place, a few bytes), so that
        // numbers are never given twice.
        QByteArray floor;
        PutSeq(floor, kNextSeq, nextSeq_);
        // pwrite does not move the file offset. The floor entry keeps its size, so the layout
        // after it holds. If any step fails, the marks are appended instead.
        if (pwrite(fd_, floor.constData(), static_cast<size_t>(floor.size()), seqOffset_) == floor.size() &&
            (!sync || !options_.sync || fdatasync(fd_) == 0) && ftruncate(fd_, headerBytes_) == 0 &&
            lseek(fd_, headerBytes_, SEEK_SET) >= 0) {
            fileBytes_ = headerBytes_;
            return;
        }
    }
    const bool syncAppends = options_.sync;
    // The append is flushed only when both the journal and this removal ask for it. The setting is
    // restored right after.
    options_.sync = syncAppends && sync;
    WriteAll(marks);
    options_.sync = syncAppends;
    CompactIfLarge();
}

size_t TSpoolJournal::RemoveThrough(uint64_t seq)
{
    TLock lock(*this);
    size_t n = 0;
    // Relies on pending_ being ascending. For example, waiting numbers 5, 6 and 9 with seq 7 give
    // n = 2, and the mark says 6.
    while (n < pending_.size() && pending_[n].seq <= seq)
        ++n;
    if (n == 0)
        return 0;
    QByteArray out;
    PutSeq(out, kDoneThrough, pending_[n - 1].seq);
    for (size_t i = 0; i < n; ++i)
        Forget(pending_.begin());
    // The mark needs no flush of its own: a lost mark only makes the store
    // skip records the database already has.
    WriteRemoval(out, false);
    return n;
}

void TSpoolJournal::Remove(const std::vector<uint64_t>& seqs)
{
    TLock lock(*this);
    QByteArray out;
    for (const uint64_t seq : seqs) {
        // The binary search needs pending_ ascending. A number not waiting, including a repeat
        // within seqs, is skipped.
        const auto it = std::lower_bound(pending_.begin(), pending_.end(), seq,
                                         [](const TSpoolRecord& r, uint64_t s) { return r.seq < s; });
        if (it == pending_.end() || it->seq != seq)
            continue;
        Forget(it);
        PutSeq(out, kDropped, seq);
    }
    // Flushed: a record put aside must not come back after a power cut.
    WriteRemoval(out, true);
}

TSpoolJournal::TMarkResult TSpoolJournal::ApplyMark(uint64_t mark, uint64_t given)
{
    TLock lock(*this);
    TMarkResult result;
    // Set before the range check, so appends from now on are never provisional.
    markKnown_ = true;
    if (mark > kSaneSeq)
        return result;  // no number of this journal: nothing to compare
    // A given number above kSaneSeq is ignored. nextSeq_ is then raised past whichever number is
    // used.
    const uint64_t used = given <= kSaneSeq ? std::max(mark, given) : mark;
    if (used >= nextSeq_)
        nextSeq_ = used + 1;
    QByteArray out;
    std::vector<TSpoolRecord> moved;
    bool confirmed = false;
    // Once every waiting record is confirmed only the stored ones leave.
    for (auto it = pending_.begin(); anyProvisional_ && it != pending_.end();) {
        // For example, with mark 10, given 12 and nextSeq_ 8, a provisional 7 becomes 13 with a
        // mark saying 7 → 13. A non-provisional 5 is removed as stored, and the Confirmed mark
        // says 13.
        if (!it->provisional || it->seq > used) {
            confirmed = confirmed || it->provisional;
            it->provisional = false;
            ++it;
            continue;
        }
        // Its number was given again after the database had it: a new one.
        TSpoolRecord r = *it;
        r.seq = nextSeq_++;
        r.provisional = false;
        PutPair(out, kRenumbered, it->seq, r.seq);
        moved.push_back(r);
        it = pending_.erase(it);
    }
    anyProvisional_ = false;
    result.renumbered = moved.size();
    // Moved records get numbers above every waiting one, so appending them keeps pending_
    // ascending. It also keeps them clear of the stored prefix counted below.
    pending_.insert(pending_.end(), moved.begin(), moved.end());
    size_t stored = 0;
    while (stored < pending_.size() && pending_[stored].seq <= mark)
        ++stored;
    if (stored > 0) {
        PutSeq(out, kDoneThrough, mark);
        for (size_t i = 0; i < stored; ++i)
            Forget(pending_.begin());
    }
    result.removed = stored;
    // Everything numbered up to the last number given is now confirmed.
    if (confirmed || !moved.empty())
        PutSeq(out, kConfirmed, nextSeq_ - 1);
    if (!moved.empty())
        Log(QStringLiteral("Журнал %1: номера %2 записей уже были выданы до сбоя; записи получили новые номера")
                .arg(path_)
                .arg(moved.size()));
    // Flushed when a record's standing changed: it must not be taken for
    // stored, or written twice, after a power cut.
    WriteRemoval(out, confirmed || !moved.empty());
    return result;
}

TSpoolJournal::TContents TSpoolJournal::Read(const QString& path)
{
    // A static inspection of any path: it takes no lock and does not check which database the file
    // belongs to.
    TContents out;
    struct stat st {};
    // A failed stat falls through to the open below, which reports the reason.
    if (stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        out.problems << QStringLiteral("not a regular file");
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.problems << QStringLiteral("cannot read: ") + file.errorString();
        return out;
    }
    const QByteArray bytes = file.readAll();
    out.fileBytes = bytes.size();
    const spool_detail::TParsed parsed = Parse(bytes);
    // Either a sound header or at least one good entry is enough to list the contents.
    if (!parsed.headerOk && parsed.goodEntries == 0) {
        out.problems << QStringLiteral("not a journal (%1 bytes)").arg(bytes.size());
        return out;
    }
    out.ok = true;
    out.headerDamaged = parsed.salvaged;
    out.database = parsed.database;
    out.id = parsed.id;
    out.nextSeq = parsed.maxSeq + 1;
    for (const auto& [seq, r] : parsed.live)
        out.pending.push_back(r);
    out.checkpoint = parsed.checkpoint;
    for (TSpoolRecord& r : out.checkpoint)
        r.seq = 0;
    if (parsed.salvaged)
        out.problems << QStringLiteral("damaged header: entries read without it") +
                            (parsed.identityFound ? QString() : QStringLiteral(", identity unknown"));
    if (parsed.tornBytes > 0)
        out.problems << QStringLiteral("incomplete last entry (%1 bytes)").arg(parsed.tornBytes);
    if (parsed.damagedBytes > 0)
        out.problems << QStringLiteral("%1 damaged bytes skipped").arg(parsed.damagedBytes);
    return out;
}
