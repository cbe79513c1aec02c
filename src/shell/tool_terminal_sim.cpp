// terminal-sim: serves the field-bus terminals of a project until SIGINT or
// SIGTERM (see TTerminalSim).
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "acquisition/data_client.h"
#include "shell/terminal_sim.h"
#include "shell/tool_command.h"

namespace {

// Set by the signal handler and polled by sim.Run. Making it atomic lets a store made inside the
// handler be read by the serving loop.
std::atomic<bool> stopRequested{false};
// Only raises the flag. Stopping is left to the loop that watches it.
void RequestStop(int) { stopRequested.store(true); }

// Fault switches on the command line: the name and how many values follow.
struct TFaultOption {
    const char* option;
    const char* command;
    int values;
};
// For example, "--delay A B" becomes the command list {"delay", A, B}.
const TFaultOption kFaultOptions[] = {
    {"--silent", "silent", 1},   {"--delay", "delay", 2},         {"--exception", "exception", 2},
    {"--garbage", "garbage", 1}, {"--nan", "nan", 1},             {"--crc", "crc", 1},
    {"--counter-reset", "reset", 2},
};

}  // namespace

// Parses everything in one pass, then sets up the simulator. The project is loaded first, then the
// TCP and serial endpoints, the clock and state files, the drop period, and last the fault
// commands. Signal handlers are installed only after set-up, so an interrupt during set-up keeps
// its default action.
int ToolTerminalSim(const QStringList& args)
{
    const QString cmd = QStringLiteral("terminal-sim");
    QString project = TAcquisitionOptions::DefaultProjectFile();
    QStringList listens, serials;
    QString clockFile, stateFile;
    int dropEveryMs = 0;
    std::vector<QStringList> faults;
    bool commands = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Moves i past the value it takes. It returns false when the option is the last argument.
        const auto value = [&](QString* out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--project")) {
            if (!value(&project))
                return UsageError(cmd, QStringLiteral("--project needs a file"));
        } else if (a == QLatin1String("--listen")) {
            if (!value(&v))
                return UsageError(cmd, QStringLiteral("--listen needs HOST:PORT"));
            listens << v;
        } else if (a == QLatin1String("--serial")) {
            if (!value(&v))
                return UsageError(cmd, QStringLiteral("--serial needs a device"));
            serials << v;
        } else if (a == QLatin1String("--clock-file")) {
            if (!value(&clockFile))
                return UsageError(cmd, QStringLiteral("--clock-file needs a file"));
        } else if (a == QLatin1String("--state")) {
            if (!value(&stateFile))
                return UsageError(cmd, QStringLiteral("--state needs a file"));
        } else if (a == QLatin1String("--commands")) {
            commands = true;
        } else if (a == QLatin1String("--drop-every")) {
            bool ok = false;
            // The comma expression converts first and then tests ok. For example, "30" gives 30000
            // ms, while "0", "-5" or a non-number is refused.
            if (!value(&v) || (dropEveryMs = v.toInt(&ok) * 1000, !ok) || dropEveryMs <= 0)
                return UsageError(cmd, QStringLiteral("--drop-every needs a number of seconds"));
        } else {
            const TFaultOption* f = nullptr;
            for (const TFaultOption& o : kFaultOptions)
                if (a == QLatin1String(o.option))
                    f = &o;
            if (!f)
                return UsageError(cmd, QStringLiteral("unknown argument ") + a);
            // For example, with three arguments and "--delay" at index 1, 1 + 2 >= 3, so the
            // second value is missing and the option is refused.
            if (i + f->values >= args.size())
                return UsageError(cmd, a + QStringLiteral(" needs %1 value(s)").arg(f->values));
            QStringList words{QString::fromLatin1(f->command)};
            for (int k = 0; k < f->values; ++k)
                words << args[++i];
            faults.push_back(words);
        }
    }
    if (listens.isEmpty() && serials.isEmpty())
        return UsageError(cmd, QStringLiteral("give --listen HOST:PORT or --serial DEVICE"));

    TTerminalSim sim;
    QString error;
    if (!sim.LoadProject(project, &error))
        return Failure(cmd, error);
    for (const QString& l : listens) {
        // The last colon splits host from port, so the host may contain colons itself, and colon >
        // 0 requires a non-empty host. For example, "localhost:1502" gives host "localhost" and
        // port 1502.
        const qsizetype colon = l.lastIndexOf(u':');
        bool ok = false;
        const int port = colon > 0 ? l.mid(colon + 1).toInt(&ok) : 0;
        if (!ok || port < 0 || port > 65535)
            return UsageError(cmd, QStringLiteral("bad --listen ") + l + QStringLiteral(" (HOST:PORT)"));
        if (!sim.AddTcp(l.left(colon), port, &error))
            return Failure(cmd, error);
    }
    for (const QString& s : serials)
        if (!sim.AddSerial(s, &error))
            return Failure(cmd, error);
    if (!clockFile.isEmpty())
        sim.SetClockFile(clockFile);
    if (!stateFile.isEmpty() && !sim.SetStateFile(stateFile, &error))
        return Failure(cmd, error);
    sim.SetDropEveryMs(dropEveryMs);
    // Faults are applied after every endpoint and file is set. A rejected one ends the run as a
    // usage error.
    for (const QStringList& f : faults)
        if (!sim.Command(f, &error))
            return UsageError(cmd, error);

    // Zero-initialised, so no flags and an empty mask. Both signals only raise the stop flag.
    struct sigaction sa {};
    sa.sa_handler = RequestStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    for (const QString& line : sim.Describe())
        ToolOut() << line << "\n";
    ToolOut().flush();
    // Returns only once the stop flag is raised, after which the count of answers is reported.
    sim.Run(&stopRequested, commands);
    ToolErr() << "conv-tool terminal-sim: stopped after " << sim.Answered() << " answers\n";
    return kExitOk;
}
