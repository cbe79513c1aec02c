// spool: what waits in the journal of the configured database, read without
// disturbing a running store.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>

#include "config/conv_utils.h"
#include "shell/tool_command.h"
#include "shell/tool_quarantine.h"
#include "storage/datamoduledb.h"
#include "storage/spool_journal.h"

namespace {

// Prints "in progress" when seq is 0. The stopped time is in milliseconds and is shown as whole
// seconds; for example, 90500 prints "90 s".
void PrintRecords(const std::vector<TSpoolRecord>& records)
{
    for (const TSpoolRecord& r : records) {
        ToolOut() << "  " << (r.seq != 0 ? QStringLiteral("#%1").arg(r.seq) : QStringLiteral("in progress")) << " " << (r.kind == TSpoolRecord::Kind::Hour ? "hour" : "prod") << " usdev "
                  << MakeUSDEV(r.channel, r.terminal) << " " << DateTimeToText(r.begin) << " .. "
                  << DateTimeToText(r.End());
        if (r.kind == TSpoolRecord::Kind::Hour)
            ToolOut() << " fiscsumm " << r.hour.fiscsumm << " stopped " << r.hour.stopped / 1000 << " s";
        else
            ToolOut() << " prod " << CounterDelta(r.prod.counterBegin, r.prod.counterEnd);
        if (r.partial)
            ToolOut() << " (partial)";
        if (r.provisional)
            ToolOut() << " (number unconfirmed)";
        ToolOut() << "\n";
    }
}

// Groups the records by usdev; std::map prints the groups in ascending usdev order. first and last
// are the earliest and latest record ends.
void PrintSummary(const std::vector<TSpoolRecord>& records)
{
    struct TCounts {
        int hours = 0;
        int prods = 0;
        TDateTime first = 0;
        TDateTime last = 0;
    };
    std::map<int, TCounts> byTerminal;
    for (const TSpoolRecord& r : records) {
        TCounts& c = byTerminal[MakeUSDEV(r.channel, r.terminal)];
        (r.kind == TSpoolRecord::Kind::Hour ? c.hours : c.prods)++;
        // 0 marks an unset first; std::min would otherwise always keep it. So the first record's
        // end seeds the value.
        c.first = c.first == 0 ? r.End() : std::min(c.first, r.End());
        c.last = std::max(c.last, r.End());
    }
    for (const auto& [usdev, c] : byTerminal)
        ToolOut() << "  usdev " << usdev << ": " << c.hours << " hours, " << c.prods << " production periods, "
                  << DateTimeToText(c.first) << " .. " << DateTimeToText(c.last) << "\n";
}

}  // namespace

// Reads the journal without opening the database. The exit code is a failure when the own journal
// cannot be read; with --retry-quarantine, the larger of that code and RetryQuarantine's is
// returned.
int ToolSpool(const QStringList& args)
{
    const QString cmd = QStringLiteral("spool");
    QStringList rest = args;
    // removeAll returns the number removed, so a repeated flag counts as given once.
    const bool list = rest.removeAll(QStringLiteral("--list")) > 0;
    const bool retry = rest.removeAll(QStringLiteral("--retry-quarantine")) > 0;
    if (const int rc = RejectArguments(cmd, rest))
        return rc;

    TdmDB db;  // the settings only; nothing is opened
    const QString database = DbLocationOf(db.Params().database).name;
    const QDir folder(TSpoolJournal::FolderFor(db.Params().database));
    const QString own = TSpoolJournal::FileNameFor(database);
    ToolOut() << "database: " << database << "\n";
    ToolOut() << "journal: " << folder.filePath(own);
    int code = kExitOk;
    if (!QFileInfo::exists(folder.filePath(own))) {
        ToolOut() << " (none)\nwaiting: 0 records\n";
    } else {
        const TSpoolJournal::TContents c = TSpoolJournal::Read(folder.filePath(own));
        ToolOut() << " (" << c.fileBytes << " bytes)\n";
        for (const QString& p : c.problems)
            ToolOut() << "  problem: " << p << "\n";
        // An unreadable journal prints only its problems; nothing pending is counted or listed.
        if (!c.ok) {
            code = kExitFailure;
        } else {
            const auto hours = std::count_if(c.pending.begin(), c.pending.end(),
                                             [](const TSpoolRecord& r) { return r.kind == TSpoolRecord::Kind::Hour; });
            ToolOut() << "waiting: " << c.pending.size() << " records (" << hours << " hours, "
                      << static_cast<qlonglong>(c.pending.size()) - hours << " production periods)\n";
            PrintSummary(c.pending);
            if (list)
                PrintRecords(c.pending);
            // The checkpoint: stored as partial records at the next start
            // unless the store stops in order first.
            if (!c.checkpoint.empty()) {
                ToolOut() << "in progress at the last store tick: " << c.checkpoint.size() << " records\n";
                if (list)
                    PrintRecords(c.checkpoint);
            }
        }
    }
    PrintAside(folder.filePath(own), list);
    if (retry)
        code = std::max(code, RetryQuarantine(db, folder.filePath(own)));
    // Journals of other databases kept in the same folder.
    for (const QString& name : folder.entryList({QStringLiteral("conv-*.journal")}, QDir::Files)) {
        if (name == own)
            continue;
        const TSpoolJournal::TContents c = TSpoolJournal::Read(folder.filePath(name));
        ToolOut() << "other journal: " << folder.filePath(name) << " (database "
                  << (c.ok ? c.database : QStringLiteral("unknown")) << "): " << c.pending.size()
                  << " records waiting\n";
    }
    return code;
}
