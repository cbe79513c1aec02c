#include "storage/spool_journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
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

const QString kSource = QStringLiteral("dmFb");
constexpr char kHeaderMarker[8] = {'C', 'O', 'N', 'V', 'S', 'P', 'L', '1'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kEntryMarker = 0x4C50534Bu;  // "KSPL"
constexpr int kEntryOverhead = 4 + 1 + 1 + 4;    // marker, kind, length, checksum

enum EntryKind : uint8_t {
    kHourEntry = 1,
    kProdEntry = 2,
    kDoneThrough = 3,
    kDropped = 4,
    kNextSeq = 5,  // the next number to give: numbers stay unique after a compaction
};

constexpr int kRecordHead = 8 + 1 + 1 + 1;  // seq, channel, terminal, flags
constexpr int kHourPayload = kRecordHead + 8 + 32;
constexpr int kProdPayload = kRecordHead + 24;
constexpr int kSeqPayload = 8;

int PayloadBytes(uint8_t kind)
{
    switch (kind) {
    case kHourEntry: return kHourPayload;
    case kProdEntry: return kProdPayload;
    case kDoneThrough:
    case kDropped:
    case kNextSeq: return kSeqPayload;
    default: return -1;
    }
}

uint32_t Crc(const char* data, size_t n)
{
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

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
    const qsizetype start = out.size();
    Put(out, kEntryMarker);
    out.append(static_cast<char>(kind));
    out.append(static_cast<char>(payload.size()));
    out.append(payload);
    Put(out, Crc(out.constData() + start + 4, static_cast<size_t>(2 + payload.size())));
}

void PutRecord(QByteArray& out, const TSpoolRecord& r)
{
    QByteArray p;
    Put(p, r.seq);
    p.append(static_cast<char>(r.channel));
    p.append(static_cast<char>(r.terminal));
    p.append(static_cast<char>(r.partial ? 1 : 0));
    if (r.kind == TSpoolRecord::Kind::Hour) {
        Put(p, r.begin);
        Put(p, r.hour);
        PutEntry(out, kHourEntry, p);
    } else {
        Put(p, r.prod.dtBegin);
        Put(p, r.prod.dtEnd);
        Put(p, r.prod.counterBegin);
        Put(p, r.prod.counterEnd);
        PutEntry(out, kProdEntry, p);
    }
}

void PutSeq(QByteArray& out, uint8_t kind, uint64_t seq)
{
    QByteArray p;
    Put(p, seq);
    PutEntry(out, kind, p);
}

QByteArray Header(uint64_t id, const QString& database)
{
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
    r.partial = p[10] != 0;
    p += kRecordHead;
    if (r.channel > 3 || r.terminal > 3 || r.seq == 0)
        return false;
    if (kind == kHourEntry) {
        r.kind = TSpoolRecord::Kind::Hour;
        r.begin = Get<double>(p);
        std::memcpy(&r.hour, p + 8, sizeof r.hour);
        return std::isfinite(r.begin) && std::isfinite(r.hour.dt) && std::isfinite(r.hour.hoursumm);
    }
    r.kind = TSpoolRecord::Kind::Prod;
    r.prod.dtBegin = Get<double>(p);
    r.prod.dtEnd = Get<double>(p + 8);
    r.prod.counterBegin = Get<uint32_t>(p + 16);
    r.prod.counterEnd = Get<uint32_t>(p + 20);
    r.begin = r.prod.dtBegin;
    return std::isfinite(r.prod.dtBegin) && std::isfinite(r.prod.dtEnd);
}

// The parse of a whole file.
struct TParsed {
    bool headerOk = false;
    uint64_t id = 0;
    QString database;
    int64_t headerBytes = 0;
    int64_t seqEntryEnd = 0;   // end of the number floor right after the header (0: none there)
    std::map<uint64_t, TSpoolRecord> live;
    uint64_t maxSeq = 0;
    int64_t goodEnd = 0;       // end of the last entry that checked out
    int64_t tornBytes = 0;     // an incomplete last entry
    int64_t damagedBytes = 0;  // skipped in the middle
};

TParsed Parse(const QByteArray& file)
{
    TParsed out;
    const char* d = file.constData();
    const int64_t size = file.size();
    if (size < TSpoolJournal::kHeaderFixedBytes || std::memcmp(d, kHeaderMarker, sizeof kHeaderMarker) != 0)
        return out;
    if (Get<uint32_t>(d + 8) != kVersion)
        return out;
    const uint64_t id = Get<uint64_t>(d + 12);
    const int nameBytes = Get<uint16_t>(d + 20);
    if (nameBytes > TSpoolJournal::kMaxDatabaseNameBytes || 22 + nameBytes + 4 > size)
        return out;
    if (Get<uint32_t>(d + 22 + nameBytes) != Crc(d, static_cast<size_t>(22 + nameBytes)))
        return out;
    out.headerOk = true;
    out.id = id;
    out.database = QString::fromUtf8(d + 22, nameBytes);
    out.headerBytes = 22 + nameBytes + 4;

    int64_t pos = out.headerBytes;
    out.goodEnd = pos;
    int64_t skipFrom = -1;  // start of a damaged stretch being skipped
    while (pos < size) {
        const int64_t left = size - pos;
        bool good = false;
        int64_t entryBytes = 0;
        bool incomplete = false;
        if (left < 6) {
            incomplete = true;
        } else if (Get<uint32_t>(d + pos) == kEntryMarker) {
            const auto kind = static_cast<uint8_t>(d[pos + 4]);
            const int len = static_cast<uint8_t>(d[pos + 5]);
            if (PayloadBytes(kind) == len) {
                entryBytes = kEntryOverhead + len;
                if (entryBytes > left) {
                    incomplete = true;
                } else if (Get<uint32_t>(d + pos + 6 + len) == Crc(d + pos + 4, static_cast<size_t>(2 + len))) {
                    const char* p = d + pos + 6;
                    if (kind == kHourEntry || kind == kProdEntry) {
                        TSpoolRecord r;
                        if (ParseRecord(kind, p, r)) {
                            good = true;
                            out.maxSeq = std::max(out.maxSeq, r.seq);
                            out.live.emplace(r.seq, r);
                        }
                    } else {
                        good = true;
                        const auto seq = Get<uint64_t>(p);
                        if (kind == kDoneThrough)
                            out.live.erase(out.live.begin(), out.live.upper_bound(seq));
                        else if (kind == kDropped)
                            out.live.erase(seq);
                        if (kind == kNextSeq && pos == out.headerBytes)
                            out.seqEntryEnd = pos + entryBytes;
                        const uint64_t given = kind == kNextSeq ? seq - 1 : seq;
                        if (given < UINT64_MAX / 2)
                            out.maxSeq = std::max(out.maxSeq, given);
                    }
                } else if (pos + entryBytes == size) {
                    incomplete = true;  // the last entry, cut short or half written
                }
            }
        }
        if (incomplete && skipFrom < 0) {
            out.tornBytes = left;
            break;
        }
        if (good) {
            if (skipFrom >= 0) {
                out.damagedBytes += pos - skipFrom;
                skipFrom = -1;
            }
            pos += entryBytes;
            out.goodEnd = pos;
            continue;
        }
        if (skipFrom < 0)
            skipFrom = pos;
        ++pos;  // look for the next entry that checks out
    }
    if (skipFrom >= 0)
        out.damagedBytes += size - skipFrom;
    return out;
}

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A log line from whichever thread the journal is used on.
void Emit(const QString& text)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        PostEventLine(kSource + QStringLiteral(": ") + text);
    else
        LogAdd(kSource, text);
}

// Writes all bytes, going on after an interruption; empty when done, else why not.
QString WriteFully(int fd, const QByteArray& bytes)
{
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
    const QString what = kind == Kind::Hour ? QStringLiteral("час") : QStringLiteral("период производства");
    return QStringLiteral("%1 терминала %2 по %3%4")
        .arg(what)
        .arg(MakeUSDEV(channel, terminal))
        .arg(DateTimeToText(End()))
        .arg(partial ? QStringLiteral(" (неполный)") : QString());
}

int TSpoolJournal::EntryBytes(TSpoolRecord::Kind kind)
{
    return kEntryOverhead + (kind == TSpoolRecord::Kind::Hour ? kHourPayload : kProdPayload);
}

QString TSpoolJournal::FolderFor(const QString& database)
{
    const TDbLocation where = DbLocationOf(database);
    if (where.server)
        return QDir::current().filePath(QStringLiteral("spool"));
    return QDir(QFileInfo(where.name).absolutePath()).filePath(QStringLiteral("spool"));
}

QString TSpoolJournal::FileNameFor(const QString& database)
{
    const QByteArray hash = QCryptographicHash::hash(database.trimmed().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("conv-") + QString::fromLatin1(hash.left(8).toHex()) + QStringLiteral(".journal");
}

// The journal's lock; the log lines gathered under it go out after it is released.
class TSpoolJournal::TLock {
public:
    explicit TLock(const TSpoolJournal& journal) : journal_(journal), lock_(journal.mutex_) {}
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

void TSpoolJournal::Log(const QString& text) const { logs_ << text; }

TSpoolJournal::TSpoolJournal(TOptions options) : options_(std::move(options))
{
    TLock lock(*this);
    if (options_.maxBytes <= 0)
        options_.maxBytes = kDefaultMaxBytes;
    options_.database = options_.database.trimmed();
    path_ = QDir(options_.folder).filePath(FileNameFor(options_.database));
    Open();
}

TSpoolJournal::~TSpoolJournal()
{
    if (fd_ >= 0)
        close(fd_);
    if (lockFd_ >= 0)
        close(lockFd_);  // releases the lock
}

void TSpoolJournal::GoMemoryOnly(const QString& why)
{
    Log(QStringLiteral("Журнал %1: %2; ожидающие записи хранятся только в памяти").arg(path_, why));
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void TSpoolJournal::Open()
{
    id_ = QRandomGenerator::system()->generate64();
    if (!QDir().mkpath(options_.folder)) {
        GoMemoryOnly(QStringLiteral("не создана папка"));
        return;
    }
    const QByteArray lockName = QFile::encodeName(path_ + QStringLiteral(".lock"));
    lockFd_ = open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
        GoMemoryOnly(QStringLiteral("не открыт файл блокировки (") + ErrnoText() + u')');
        return;
    }
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd_);
        lockFd_ = -1;
        GoMemoryOnly(QStringLiteral("занят другим процессом"));
        return;
    }

    QFile file(path_);
    QByteArray bytes;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            GoMemoryOnly(QStringLiteral("не читается (") + file.errorString() + u')');
            return;
        }
        bytes = file.readAll();
        file.close();
    }
    bool rewrite = bytes.isEmpty();
    if (!bytes.isEmpty()) {
        const TParsed parsed = Parse(bytes);
        if (!parsed.headerOk ||
            parsed.database != QString::fromUtf8(options_.database.toUtf8().left(kMaxDatabaseNameBytes))) {
            const QString kept = path_ + QStringLiteral(".bad");
            QFile::remove(kept);
            QFile::rename(path_, kept);
            Log(QStringLiteral("Журнал %1 не распознан (%2 байт); сохранён как %3, начат новый")
                                .arg(path_)
                                .arg(bytes.size())
                                .arg(kept));
            rewrite = true;
        } else {
            id_ = parsed.id;
            seqOffset_ = parsed.headerBytes;
            headerBytes_ = parsed.seqEntryEnd;
            if (headerBytes_ == 0)
                rewrite = true;  // no number floor where it belongs: laid out anew
            for (const auto& [seq, r] : parsed.live) {
                pending_.push_back(r);
                pendingBytes_ += EntryBytes(r.kind);
                if (r.kind == TSpoolRecord::Kind::Hour)
                    ++pendingHours_;
            }
            nextSeq_ = parsed.maxSeq + 1;
            fileBytes_ = bytes.size();
            if (parsed.tornBytes > 0)
                Log(QStringLiteral("Журнал %1: неполная последняя запись (%2 байт) пропущена")
                                    .arg(path_)
                                    .arg(parsed.tornBytes));
            if (parsed.damagedBytes > 0) {
                const QString kept = path_ + QStringLiteral(".bad");
                QFile::remove(kept);
                QFile::copy(path_, kept);
                Log(QStringLiteral("Журнал %1: пропущено %2 байт повреждённых записей; копия сохранена как %3")
                                    .arg(path_)
                                    .arg(parsed.damagedBytes)
                                    .arg(kept));
                rewrite = true;
            }
            if (!pending_.empty())
                Log(QStringLiteral("Журнал %1: ожидают записи в базу данных %2 (часов %3, периодов %4)")
                                    .arg(path_)
                                    .arg(pending_.size())
                                    .arg(pendingHours_)
                                    .arg(pending_.size() - pendingHours_));
            if (!rewrite) {
                const QByteArray name = QFile::encodeName(path_);
                fd_ = open(name.constData(), O_WRONLY | O_CLOEXEC);
                if (fd_ < 0) {
                    GoMemoryOnly(QStringLiteral("не открыт для записи (") + ErrnoText() + u')');
                    return;
                }
                // A torn tail is cut off, so the next entry follows a whole one.
                if (parsed.goodEnd < fileBytes_ && ftruncate(fd_, parsed.goodEnd) == 0)
                    fileBytes_ = parsed.goodEnd;
                if (lseek(fd_, fileBytes_, SEEK_SET) < 0)
                    GoMemoryOnly(ErrnoText());
                return;
            }
        }
    }
    if (rewrite)
        Compact();
}

void TSpoolJournal::Compact()
{
    // The live records into a new file, which then replaces the old one.
    QByteArray out = Header(id_, options_.database);
    seqOffset_ = out.size();
    PutSeq(out, kNextSeq, nextSeq_);
    headerBytes_ = out.size();  // the number floor goes with the header
    for (const TSpoolRecord& r : pending_)
        PutRecord(out, r);
    const QString temp = path_ + QStringLiteral(".new");
    const QByteArray tempName = QFile::encodeName(temp);
    const int fd = open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    if ((options_.sync && fdatasync(fd) != 0) ||
        rename(tempName.constData(), QFile::encodeName(path_).constData()) != 0) {
        const QString why = ErrnoText();
        close(fd);
        unlink(tempName.constData());
        GoMemoryOnly(QStringLiteral("не записан (") + why + u')');
        return;
    }
    if (options_.sync) {
        const int dir = open(QFile::encodeName(options_.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    fileBytes_ = out.size();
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
    fileBytes_ += bytes.size();
    if (options_.sync && fdatasync(fd_) != 0) {
        GoMemoryOnly(QStringLiteral("ошибка сброса на диск (") + ErrnoText() + u')');
        return false;
    }
    return true;
}

void TSpoolJournal::DropFront(size_t index, QByteArray& out)
{
    const TSpoolRecord r = pending_[index];
    Forget(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    PutSeq(out, kDropped, r.seq);
    Log(QStringLiteral("Журнал переполнен (предел %1 байт): отброшен %2").arg(options_.maxBytes).arg(r.Describe()));
}

bool TSpoolJournal::OnDisk() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fd_ >= 0;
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

std::vector<TSpoolRecord> TSpoolJournal::Front(size_t n) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    n = std::min(n, pending_.size());
    return std::vector<TSpoolRecord>(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
}

void TSpoolJournal::Append(std::vector<TSpoolRecord> records)
{
    if (records.empty())
        return;
    TLock lock(*this);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(records.size()) * EntryBytes(TSpoolRecord::Kind::Hour));
    for (TSpoolRecord& r : records) {
        r.seq = nextSeq_++;
        const int bytes = EntryBytes(r.kind);
        // Make room: the oldest production period first, then the oldest hour.
        while (!pending_.empty() && pendingBytes_ + bytes > options_.maxBytes) {
            size_t victim = 0;
            while (victim < pending_.size() && pending_[victim].kind != TSpoolRecord::Kind::Prod)
                ++victim;
            if (victim == pending_.size())
                victim = 0;
            DropFront(victim, out);
        }
        pending_.push_back(r);
        pendingBytes_ += bytes;
        if (r.kind == TSpoolRecord::Kind::Hour)
            ++pendingHours_;
        PutRecord(out, r);
    }
    WriteAll(out);
}

void TSpoolJournal::Forget(std::deque<TSpoolRecord>::iterator it)
{
    pendingBytes_ -= EntryBytes(it->kind);
    if (it->kind == TSpoolRecord::Kind::Hour)
        --pendingHours_;
    pending_.erase(it);
}

void TSpoolJournal::WriteRemoval(const QByteArray& marks, bool sync)
{
    if (fd_ < 0 || marks.isEmpty())
        return;
    if (pending_.empty()) {
        // Nothing waits: the file goes back to its header, whose number
        // floor is brought up to date first (in place, a few bytes), so that
        // numbers are never given twice.
        QByteArray floor;
        PutSeq(floor, kNextSeq, nextSeq_);
        if (pwrite(fd_, floor.constData(), static_cast<size_t>(floor.size()), seqOffset_) == floor.size() &&
            ftruncate(fd_, headerBytes_) == 0 && lseek(fd_, headerBytes_, SEEK_SET) >= 0) {
            fileBytes_ = headerBytes_;
            return;
        }
    }
    const bool syncAppends = options_.sync;
    options_.sync = syncAppends && sync;
    WriteAll(marks);
    options_.sync = syncAppends;
    if (fd_ >= 0 && fileBytes_ > 2 * (headerBytes_ + pendingBytes_) + (1 << 20))
        Compact();
}

size_t TSpoolJournal::RemoveThrough(uint64_t seq)
{
    TLock lock(*this);
    size_t n = 0;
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

TSpoolJournal::TContents TSpoolJournal::Read(const QString& path)
{
    TContents out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.problems << QStringLiteral("cannot read: ") + file.errorString();
        return out;
    }
    const QByteArray bytes = file.readAll();
    out.fileBytes = bytes.size();
    const TParsed parsed = Parse(bytes);
    if (!parsed.headerOk) {
        out.problems << QStringLiteral("not a journal (%1 bytes)").arg(bytes.size());
        return out;
    }
    out.ok = true;
    out.database = parsed.database;
    out.id = parsed.id;
    for (const auto& [seq, r] : parsed.live)
        out.pending.push_back(r);
    if (parsed.tornBytes > 0)
        out.problems << QStringLiteral("incomplete last entry (%1 bytes)").arg(parsed.tornBytes);
    if (parsed.damagedBytes > 0)
        out.problems << QStringLiteral("%1 damaged bytes skipped").arg(parsed.damagedBytes);
    return out;
}
