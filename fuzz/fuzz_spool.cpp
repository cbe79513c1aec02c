// The journal of waiting records over arbitrary bytes, as a whole file or
// as the entries after a valid header: reading never fails hard, and a
// journal opened on what it found takes one more record and gives back
// exactly what it kept plus that record after a reopen.
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "fuzz_util.h"
#include "storage/spool_journal.h"

namespace {

// The journal's folder, per process, removed at exit.
struct TScratchFolder {
    QString path = QDir::temp().filePath(QStringLiteral("conv_fuzz_spool_%1").arg(getpid()));
    ~TScratchFolder() { QDir(path).removeRecursively(); }
};

TSpoolJournal::TOptions Options()
{
    static const TScratchFolder scratch;
    const QString& folder = scratch.path;
    TSpoolJournal::TOptions o;
    o.folder = folder;
    o.database = QStringLiteral("fuzz:/conv.fdb");
    o.sync = false;
    return o;
}

QString JournalPath() { return QDir(Options().folder).filePath(TSpoolJournal::FileNameFor(Options().database)); }

// A header of this journal with no entries, made once.
const QByteArray& Header()
{
    static const QByteArray header = [] {
        QDir(Options().folder).removeRecursively();
        { TSpoolJournal j(Options()); }
        QFile f(JournalPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return header;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray file = (size > 0 && (data[0] & 1)) ? Header() + input.mid(1) : input;
    QFile::remove(JournalPath() + QStringLiteral(".bad"));
    {
        QFile f(JournalPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(file);
    }
    (void)TSpoolJournal::Read(JournalPath());

    size_t kept = 0;
    TSpoolRecord added;
    added.kind = TSpoolRecord::Kind::Prod;
    added.channel = 1;
    added.terminal = 2;
    added.prod = TProdEntry{45000.5, 45000.6, 7, 9};
    added.begin = added.prod.dtBegin;
    {
        TSpoolJournal j(Options());
        const std::vector<TSpoolRecord> read = j.Front();
        kept = read.size();
        uint64_t last = 0;
        for (const TSpoolRecord& r : read) {
            if (r.seq <= last)
                Fail("records out of order");
            last = r.seq;
        }
        if (!j.OnDisk())
            return 0;
        j.Append({added});
        if (j.Front().back().seq <= last)
            Fail("a number given twice");
    }
    TSpoolJournal again(Options());
    const std::vector<TSpoolRecord> reread = again.Front();
    if (reread.size() != kept + 1)
        Fail("the reopened journal lost or gained records");
    const TSpoolRecord& back = reread.back();
    if (back.kind != added.kind || back.channel != added.channel || back.terminal != added.terminal ||
        back.prod.counterEnd != added.prod.counterEnd || back.prod.dtEnd != added.prod.dtEnd)
        Fail("the appended record did not read back");
    return 0;
}
