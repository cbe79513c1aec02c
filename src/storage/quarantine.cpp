/*
 * Keeps set-aside records in a text file with one line per entry after a fixed first line.
 * EntryLine and ParseLine turn an entry into a line and back. Read parses the whole file, and
 * Write rebuilds it whole through a synced new file and a rename. Read and Write never take the
 * lock themselves; Lock guards a separate .lock file between processes, and Readable says whether
 * an existing file may be replaced.
 */
#include "storage/quarantine.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr char kFirstLine[] = "conv-aside 1";

// Only backslash, line feed and carriage return are escaped, so a message stays on its line.
// Spaces pass unchanged, which is why the message must be the last field.
QByteArray Escape(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

QString Unescape(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash before n or r gives the control character, before anything else gives that
        // character, so a doubled backslash gives one. A lone final backslash is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return QString::fromUtf8(out);
}

// Numbers of a line: ok stays true while every one checks out.
struct TNumbers {
    bool ok = true;
    template <typename T>
    T Get(const QByteArray& s, int base = 10)
    {
        bool good = false;
        T v{};
        // A double must also be finite, so a written nan or inf counts as damage. Empty or
        // out-of-range text makes Qt's conversions fail, which clears ok.
        if constexpr (std::is_same_v<T, double>) {
            v = s.toDouble(&good);
            good = good && std::isfinite(v);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
            v = s.toULongLong(&good, base);
        } else if constexpr (std::is_same_v<T, uint32_t>) {
            v = s.toUInt(&good, base);
        } else {
            v = s.toInt(&good, base);
        }
        ok = ok && good;
        return v;
    }
};

// 17 significant digits make every double read back exactly.
QByteArray Num(double v) { return QByteArray::number(v, 'g', 17); }

bool SyncFile(int fd) { return fdatasync(fd) == 0; }

QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

TQuarantine::TQuarantine(QString path) : path_(std::move(path)) {}

TQuarantine::~TQuarantine() { Unlock(); }

QString TQuarantine::PathFor(const QString& journalPath)
{
    QString path = journalPath;
    if (path.endsWith(QStringLiteral(".journal")))
        path.chop(8);
    return path + QStringLiteral(".aside");
}

uint64_t TQuarantine::MarkKey(uint64_t journal, uint64_t seq)
{
    // splitmix64 of the two: every bit of both counts.
    uint64_t z = journal ^ (seq * 0x9E3779B97F4A7C15ull) ^ 0x5A5A5A5AA5A5A5A5ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool TQuarantine::Lock(bool wait)
{
    // The lock is not counted: a second Lock returns true, and one Unlock releases it.
    if (lockFd_ >= 0)
        return true;
    const QByteArray name = QFile::encodeName(path_ + QStringLiteral(".lock"));
    // The lock sits on a separate file because Write replaces the data file by rename, and a lock
    // on it would stay with the old inode.
    lockFd_ = open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0)
        return false;
    int rc;
    do {
        rc = flock(lockFd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    return true;
}

void TQuarantine::Unlock()
{
    if (lockFd_ >= 0)
        close(lockFd_);  // releases the lock
    lockFd_ = -1;
}

QByteArray TQuarantine::EntryLine(const TEntry& e)
{
    const TSpoolRecord& r = e.record;
    // The line holds journal in hex, sequence, reason, attempts, H or P, channel, terminal,
    // partial, begin, then the kind's fields, then the escaped message.
    QByteArray line = QByteArray::number(static_cast<qulonglong>(e.journal), 16) + ' ' +
                      QByteArray::number(static_cast<qulonglong>(r.seq)) + ' ' +
                      QByteArray::number(static_cast<int>(e.reason)) + ' ' + QByteArray::number(e.attempts) + ' ' +
                      (r.kind == TSpoolRecord::Kind::Hour ? "H" : "P") + ' ' + QByteArray::number(r.channel) + ' ' +
                      QByteArray::number(r.terminal) + ' ' + (r.partial ? "1" : "0") + ' ' + Num(r.begin) + ' ';
    if (r.kind == TSpoolRecord::Kind::Hour) {
        const TConvHourStat& h = r.hour;
        // hoursumm is a float, so nine significant digits read it back exactly.
        line += Num(h.dt) + ' ' + QByteArray::number(h.stopped) + ' ' + QByteArray::number(h.linkerr) + ' ' +
                QByteArray::number(h.speederr) + ' ' + QByteArray::number(static_cast<double>(h.hoursumm), 'g', 9) +
                ' ' + QByteArray::number(h.fiscsumm) + ' ' + QByteArray::number(h.fcounter);
    } else {
        const TProdEntry& p = r.prod;
        line += Num(p.dtBegin) + ' ' + Num(p.dtEnd) + ' ' + QByteArray::number(p.counterBegin) + ' ' +
                QByteArray::number(p.counterEnd);
    }
    return line + ' ' + Escape(e.message);
}

bool TQuarantine::ParseLine(const QByteArray& line, TEntry& e)
{
    // Fixed fields, then the message (the rest of the line, spaces and all).
    QList<QByteArray> f;
    qsizetype pos = 0;
    // Each call returns the text up to the next space and moves past it; past the end it returns
    // empty text, which the number checks reject, so a short line is refused.
    const auto next = [&line, &pos]() {
        const qsizetype end = line.indexOf(' ', pos);
        const QByteArray field = line.mid(pos, end < 0 ? -1 : end - pos);
        pos = end < 0 ? line.size() : end + 1;
        return field;
    };
    for (int i = 0; i < 9; ++i)
        f << next();
    const bool hour = f[4] == "H";
    if (!hour && f[4] != "P")
        return false;
    for (int i = 0; i < (hour ? 7 : 4); ++i)
        f << next();
    const QString message = Unescape(line.mid(pos));
    TNumbers n;
    TEntry out;
    out.journal = n.Get<uint64_t>(f[0], 16);
    out.record.seq = n.Get<uint64_t>(f[1]);
    const int reason = n.Get<int>(f[2]);
    out.attempts = n.Get<int>(f[3]);
    const int channel = n.Get<int>(f[5]);
    const int terminal = n.Get<int>(f[6]);
    out.record.partial = f[7] == "1";
    out.record.begin = n.Get<double>(f[8]);
    if (hour) {
        out.record.kind = TSpoolRecord::Kind::Hour;
        TConvHourStat& h = out.record.hour;
        h.dt = n.Get<double>(f[9]);
        h.stopped = n.Get<int>(f[10]);
        h.linkerr = n.Get<int>(f[11]);
        h.speederr = n.Get<int>(f[12]);
        h.hoursumm = static_cast<float>(n.Get<double>(f[13]));
        h.fiscsumm = n.Get<int>(f[14]);
        h.fcounter = n.Get<uint32_t>(f[15]);
    } else {
        out.record.kind = TSpoolRecord::Kind::Prod;
        TProdEntry& p = out.record.prod;
        p.dtBegin = n.Get<double>(f[9]);
        p.dtEnd = n.Get<double>(f[10]);
        p.counterBegin = n.Get<uint32_t>(f[11]);
        p.counterEnd = n.Get<uint32_t>(f[12]);
    }
    // e is assigned only after every check, so a refused line leaves the caller's entry untouched.
    if (!n.ok || (reason != 1 && reason != 2) || out.attempts < 0 || channel < 0 || channel > 255 || terminal < 0 ||
        terminal > 255 || (f[7] != "0" && f[7] != "1"))
        return false;
    out.reason = static_cast<Reason>(reason);
    out.record.channel = static_cast<uint8_t>(channel);
    out.record.terminal = static_cast<uint8_t>(terminal);
    out.message = message;
    e = out;
    return true;
}

// The file holds a few records; one far larger than any plant makes is not
// read into memory.
constexpr qint64 kMaxAsideBytes = 64ll << 20;

bool TQuarantine::Readable() const
{
    const QFileInfo info(path_);
    // A missing path counts as readable, but a dangling symlink does not.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path_);
    return info.isFile() && info.size() <= kMaxAsideBytes && file.open(QIODevice::ReadOnly);
}

std::vector<TQuarantine::TEntry> TQuarantine::Read(QString* error) const
{
    std::vector<TEntry> entries;
    QFile file(path_);
    if (!file.exists())
        return entries;
    if (!Readable() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("файл %1 не читается").arg(path_);
        return entries;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    int damaged = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // The first line is skipped only when it is exactly the header; any other first line, and
        // any later line that fails to parse, counts as damaged.
        if (line.isEmpty() || (i == 0 && line == kFirstLine))
            continue;
        TEntry e;
        if (i > 0 && ParseLine(line, e))
            entries.push_back(e);
        else
            ++damaged;
    }
    if (damaged > 0 && error)
        *error = QStringLiteral("в файле %1 повреждено строк: %2").arg(path_).arg(damaged);
    return entries;
}

bool TQuarantine::Write(const std::vector<TEntry>& entries, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (entries.empty()) {
        if (QFile::exists(path_) && !QFile::remove(path_))
            return fail(QStringLiteral("не удаляется файл %1").arg(path_));
        return true;
    }
    QByteArray bytes = QByteArray(kFirstLine) + '\n';
    for (const TEntry& e : entries)
        bytes += EntryLine(e) + '\n';
    const QString fresh = path_ + QStringLiteral(".new");
    const QByteArray freshName = QFile::encodeName(fresh);
    const int fd = open(freshName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("не создаётся файл %1: %2").arg(fresh, Errno()));
    qsizetype done = 0;
    // write may store fewer bytes than asked, so the loop resumes at done. A failure other than
    // EINTR removes the partial .new file.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = Errno();
            close(fd);
            unlink(freshName.constData());
            return fail(QStringLiteral("не записывается файл %1: %2").arg(fresh, why));
        }
        done += n;
    }
    const bool synced = SyncFile(fd);
    close(fd);
    // The new file sits beside the old one, so rename swaps it in atomically only after its bytes
    // are synced. A crash leaves either the old contents or the new ones whole.
    if (!synced || rename(freshName.constData(), QFile::encodeName(path_).constData()) != 0) {
        const QString why = Errno();
        unlink(freshName.constData());
        return fail(QStringLiteral("не записывается файл %1: %2").arg(path_, why));
    }
    // The rename itself reaches the disk with its folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    if (const int dir = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
