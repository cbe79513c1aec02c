/*
 * Handles conv-tool spool's records set aside beside a journal. PrintAside only reads and counts
 * the aside file. RetryQuarantine connects, makes sure the schema is in place, then hands the file
 * to TdmFb::RetryAside. Both treat a missing aside file as nothing set aside.
 */
#include "shell/tool_quarantine.h"

#include <QFileInfo>

#include "shell/tool_command.h"
#include "storage/datamodulefb.h"
#include "storage/db_schema.h"
#include "storage/quarantine.h"

void PrintAside(const QString& journalPath, bool list)
{
    const TQuarantine aside(TQuarantine::PathFor(journalPath));
    if (!QFileInfo::exists(aside.Path()))
        return;
    QString error;
    const std::vector<TQuarantine::TEntry> entries = aside.Read(&error);
    int quarantined = 0, clock = 0;
    for (const TQuarantine::TEntry& e : entries) {
        quarantined += e.Quarantined() ? 1 : 0;
        clock += e.reason == TQuarantine::Reason::Clock ? 1 : 0;
    }
    // Records neither quarantined nor held for the clock are reported as refused and tried again:
    // the total minus the other two counts.
    ToolOut() << "set aside: " << aside.Path() << ": " << entries.size() << " records (quarantined " << quarantined
              << ", held for the clock " << clock << ", refused and tried again "
              << static_cast<int>(entries.size()) - quarantined - clock << ")\n";
    // A read problem is shown after the counts, which cover whatever Read returned.
    if (!error.isEmpty())
        ToolOut() << "  problem: " << error << "\n";
    if (!list)
        return;
    for (const TQuarantine::TEntry& e : entries) {
        // Newlines in the message become spaces, so each entry stays on one line.
        ToolOut() << "  #" << e.record.seq << " " << e.record.Describe() << ": "
                  << (e.reason == TQuarantine::Reason::Clock
                          ? QStringLiteral("held for the clock")
                          : QStringLiteral("refused %1 times").arg(e.attempts))
                  << ": " << QString(e.message).replace(u'\n', u' ') << "\n";
    }
}

int RetryQuarantine(TdmDB& db, const QString& journalPath)
{
    const QString cmd = QStringLiteral("spool --retry-quarantine");
    TQuarantine aside(TQuarantine::PathFor(journalPath));
    if (!QFileInfo::exists(aside.Path())) {
        ToolOut() << "retried: nothing is set aside\n";
        return kExitOk;
    }
    if (!db.Connect(false))
        return Failure(cmd, QStringLiteral("the database cannot be reached"));
    QString error;
    if (!ApplySchema(db, nullptr, &error))
        return Failure(cmd, error);
    const TdmFb::TRetried r = TdmFb::RetryAside(db, aside, true, {}, {});
    // The aside file is read again after the retry to count what remains.
    const size_t left = aside.Read().size();
    ToolOut() << "retried: " << r.written << " written, " << r.refused << " refused again, " << left << " left\n";
    if (r.failed)
        return Failure(cmd, QStringLiteral("the database failed; the rest was left as it was"));
    // Any record refused again makes the exit code a failure, even though the run completed.
    return r.refused > 0 ? kExitFailure : kExitOk;
}
