// simulate, and the simulation it runs.
#include "shell/tool_simulate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "acquisition/data_client.h"
#include "config/clock.h"
#include "shell/tool_command.h"
#include "storage/datamoduledb.h"
#include "storage/datamodulefb.h"
#include "storage/modbus_settings.h"

// Writes the wall clock's milliseconds with pwrite at offset 0, so each call overwrites the same
// eight bytes instead of appending. The value is the int64_t in the host's byte order. Returns
// true only when all eight bytes were written.
bool WriteClockFile(int fd, int64_t wallMs)
{
    return pwrite(fd, &wallMs, sizeof wallMs, 0) == static_cast<ssize_t>(sizeof wallMs);
}

// Drives the acquisition and the store by hand, with no threads or timers of their own. Each pass
// takes the earliest pending moment among the channels' next steps and the next store tick, sets
// the virtual clock to that moment's wall time, steps the channels due then, and runs the store
// tick if it is due too. When the acquisition does not start, it returns at once with only
// startResult set.
TSimulationOutcome RunSimulation(TdmDB& db, const TSimulation& sim)
{
    TSimulationOutcome outcome;
    const int64_t fromMs = DateTimeToMSecs(sim.from);
    const int64_t toMs = DateTimeToMSecs(sim.to);

    // The clock comes first: the devices take their first time at creation.
    TVirtualClock clock(sim.from);
    // Declared before fb, dm and client, so it is destroyed after them and the virtual clock stays
    // in force while they are torn down as well.
    TScopedClock useClock(&clock);

    // The timeline runs at the pace of the polls; the wall clock is the
    // timeline plus the clock steps that have happened.
    int64_t paceMs = fromMs;
    // Adds every clock step whose moment is at or before the given timeline time. For example, a
    // step of -3600 s at 10:00 makes timeline 10:00:05 read 09:00:05. Steps are matched against
    // the timeline, not the wall time, so a backward step cannot come due a second time.
    const auto wallMs = [&sim](int64_t pace) {
        int64_t ms = pace;
        for (const TSimulation::TClockStep& s : sim.clockSteps)
            if (DateTimeToMSecs(s.at) <= pace)
                ms += s.seconds * 1000;
        return ms;
    };
    TdmFb::TOptions storeOptions;
    storeOptions.settingsPath = sim.settingsPath;
    // The loop below calls StoreTimerTimer itself, so the store's own timer stays off.
    storeOptions.startTimer = false;
    storeOptions.recordsPerTick = 0;
    storeOptions.journalSync = false;  // a checkpoint every simulated 11 s would be flushed thousands of times
    // Reads paceMs by reference, so it answers for the moment the loop has reached. An outage
    // includes its from and excludes its to.
    storeOptions.databaseDown = [&sim, &paceMs] {
        for (const TSimulation::TOutage& o : sim.outages)
            if (DateTimeToMSecs(o.from) <= paceMs && paceMs < DateTimeToMSecs(o.to))
                return true;
        return false;
    };
    TdmFb fb(db, storeOptions);
    fb.OnAfterCommit = [&outcome](TdmFb&) { ++outcome.commits; };

    TAcquisitionOptions options;
    if (!sim.projectFile.isEmpty())
        options.projectFile = sim.projectFile;
    options.startThreads = false;
    // With no settings path, the default settings file supplies the MODBUS line defaults.
    options.modbus = ReadModbusLineDefaults(sim.settingsPath.isEmpty() ? TSettingsFile() : TSettingsFile(sim.settingsPath));
    Tdm dm;
    TConvDataClient client(dm, options);
    outcome.startResult = client.StartResult();
    if (outcome.startResult != 0)
        return outcome;

    // Only channel numbers 0 to 3 are asked for, and absent ones are skipped. So next[i] belongs
    // to channels[i], not to channel number i.
    std::vector<TRequestChannel*> channels;
    for (int c = 0; c < 4; ++c)
        if (TRequestChannel* ch = client.Channel(c))
            channels.push_back(ch);
    std::vector<int64_t> next(channels.size(), fromMs);
    int64_t nextStore = fromMs;
    // Kept at 1 or more so the progress callback's division by total can never divide by zero.
    const int64_t total = std::max<int64_t>(toMs - fromMs, 1);

    for (;;) {
        // The store tick is the first candidate and the channels can only lower it. Once the
        // minimum reaches toMs nothing earlier is pending, so a step due exactly at toMs never
        // runs.
        int64_t t = nextStore;
        for (const int64_t n : next)
            t = std::min(t, n);
        if (t >= toMs)
            break;
        // Set before anything runs at t, so databaseDown judges this moment and not the previous
        // one.
        paceMs = t;
        clock.SetMSecs(wallMs(t));
        if (sim.onTime)
            sim.onTime(t, clock.MSecs());
        for (size_t i = 0; i < channels.size(); ++i) {
            if (next[i] != t)
                continue;
            const int period = channels[i]->Step();
            // A period of 0 or below would leave next[i] equal to t and the loop would never move
            // on. Clamping to 1 ms always advances it.
            next[i] = t + std::max(period, 1);
            ++outcome.channelSteps;
        }
        if (nextStore == t) {
            fb.StoreTimerTimer();
            ++outcome.storeTicks;
            // With --from 08:00:00, the ticks fall at 08:00:00, 08:00:11.111, 08:00:22.222, and so
            // on.
            nextStore += TdmFb::kStoreIntervalMs;
            // Guarded because a posted-event pass needs an application object.
            if (QCoreApplication::instance())
                QCoreApplication::sendPostedEvents();  // the channels' event lines
            if (sim.progress)
                sim.progress(t - fromMs, total);
        }
    }
    // The final store and the outage check both see the end moment.
    paceMs = toMs;
    clock.SetMSecs(wallMs(toMs));
    // The closing store counts as one more store tick, so storeTicks is always at least 1 when the
    // acquisition started.
    fb.StoreAtStop(sim.partialsAtEnd);
    ++outcome.storeTicks;
    client.StopAcquisition();
    if (sim.progress)
        sim.progress(total, total);
    return outcome;
}

// Every argument is checked before the project file and the database are touched. After SetDmDB,
// every return clears the global pointer again, because db is local to this function.
int ToolSimulate(const QStringList& args)
{
    const QString cmd = QStringLiteral("simulate");
    QStringList rest = args;
    std::optional<QString> fromText, toText;
    QString error;
    // The Take calls work on rest. Whatever they leave there is reported as an unknown option or
    // an unexpected argument.
    if (!TakeOption(rest, QStringLiteral("--from"), &fromText, &error) ||
        !TakeOption(rest, QStringLiteral("--to"), &toText, &error))
        return UsageError(cmd, error);
    std::vector<std::pair<QString, QString>> outageTexts, stepTexts;
    if (!TakeOptionPairs(rest, QStringLiteral("--db-outage"), &outageTexts, &error) ||
        !TakeOptionPairs(rest, QStringLiteral("--clock-step"), &stepTexts, &error))
        return UsageError(cmd, error);
    std::optional<QString> clockFile;
    if (!TakeOption(rest, QStringLiteral("--clock-file"), &clockFile, &error))
        return UsageError(cmd, error);
    if (!UnknownOption(rest).isEmpty())
        return UsageError(cmd, QStringLiteral("unknown option ") + UnknownOption(rest));
    if (!rest.isEmpty())
        return UsageError(cmd, QStringLiteral("unexpected argument ") + rest[0]);
    if (!fromText || !toText)
        return UsageError(cmd, QStringLiteral("give --from and --to"));
    const std::optional<TDateTime> from = ParseToolDateTime(*fromText);
    const std::optional<TDateTime> to = ParseToolDateTime(*toText);
    if (!from)
        return UsageError(cmd, QStringLiteral("bad date-time \"") + *fromText + QStringLiteral("\" (YYYY-MM-DD HH:MM:SS)"));
    if (!to)
        return UsageError(cmd, QStringLiteral("bad date-time \"") + *toText + QStringLiteral("\" (YYYY-MM-DD HH:MM:SS)"));
    // A strictly later end is required, so the simulated span is at least 1 ms.
    if (DateTimeToMSecs(*to) <= DateTimeToMSecs(*from))
        return UsageError(cmd, QStringLiteral("--to must be later than --from"));

    TSimulation sim;
    sim.from = *from;
    sim.to = *to;
    for (const auto& [a, b] : outageTexts) {
        const std::optional<TDateTime> f = ParseToolDateTime(a);
        const std::optional<TDateTime> t = ParseToolDateTime(b);
        // An outage whose end is not after its start is refused.
        if (!f || !t || DateTimeToMSecs(*t) <= DateTimeToMSecs(*f))
            return UsageError(cmd, QStringLiteral("bad --db-outage \"") + a + QStringLiteral("\" \"") + b +
                                       QStringLiteral("\" (two date-times, the second later)"));
        sim.outages.push_back({*f, *t});
    }
    for (const auto& [a, b] : stepTexts) {
        const std::optional<TDateTime> at = ParseToolDateTime(a);
        bool ok = false;
        // For example, "-3600" steps the wall clock back an hour, while "0" or a non-number is
        // refused.
        const qlonglong seconds = b.toLongLong(&ok);
        // Up to a year either way.
        if (!at || !ok || seconds == 0 || seconds > 366LL * 86400 || seconds < -366LL * 86400)
            return UsageError(cmd, QStringLiteral("bad --clock-step \"") + a + QStringLiteral("\" ") + b +
                                       QStringLiteral(" (a date-time and a non-zero number of seconds)"));
        sim.clockSteps.push_back({*at, seconds});
    }
    // sim.projectFile stays empty, so the simulation runs this default project. Its absence is
    // reported before the database is opened.
    if (!QFileInfo::exists(TAcquisitionOptions::DefaultProjectFile()))
        return Failure(cmd, QStringLiteral("missing project ") +
                                QFileInfo(TAcquisitionOptions::DefaultProjectFile()).absoluteFilePath());

    TdmDB db;
    SetDmDB(&db);
    db.SetNotifier([](const QString& caption, const QString& text) { ToolErr() << caption << ": " << text << "\n"; });
    if (!db.Connect(true)) {
        SetDmDB(nullptr);
        return Failure(cmd, QStringLiteral("cannot open the database ") + db.Params().database);
    }

    // Terminals simulated by another process follow the simulation's wall
    // clock through this file (terminal-sim --clock-file).
    int clockFd = -1;
    if (clockFile) {
        // O_TRUNC empties an existing file. After that, each moment's value replaces the previous
        // one at the start of the file.
        clockFd = open(clockFile->toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (clockFd < 0) {
            SetDmDB(nullptr);
            return Failure(cmd, QStringLiteral("cannot write the clock file ") + *clockFile);
        }
        sim.onTime = [clockFd](int64_t, int64_t wallMs) { WriteClockFile(clockFd, wallMs); };
    }
    // The bar is drawn only when stderr is a terminal. shown starts at -1, so the first call
    // always draws.
    const bool terminal = isatty(STDERR_FILENO);
    int shown = -1;
    if (terminal) {
        sim.progress = [&shown](int64_t done, int64_t total) {
            // Redraws only when the percentage changes. For example, 5,000,000 ms done of
            // 20,000,000 gives 25 %, which fills 10 of the 40 cells; the leading \r draws over the
            // previous bar.
            const int percent = static_cast<int>(done * 100 / total);
            if (percent == shown)
                return;
            shown = percent;
            const int width = 40;
            const int filled = percent * width / 100;
            ToolErr() << "\r[" << QString(filled, u'#') << QString(width - filled, u'.') << "] " << percent << "%";
            ToolErr().flush();
        };
    }
    const TSimulationOutcome outcome = RunSimulation(db, sim);
    if (clockFd >= 0)
        close(clockFd);
    // Ends the bar's line so later output starts on a new line.
    if (terminal) {
        ToolErr() << "\n";
        ToolErr().flush();
    }
    SetDmDB(nullptr);
    // Reported after the database pointer has been cleared. No counts are printed in this case.
    if (outcome.startResult != 0)
        return Failure(cmd, QStringLiteral("the project description starts no acquisition (code %1)")
                                .arg(outcome.startResult));
    ToolOut() << "simulated " << DateTimeToText(sim.from) << " .. " << DateTimeToText(sim.to) << ": "
              << outcome.channelSteps << " polls, " << outcome.storeTicks << " store ticks, " << outcome.commits
              << " commits\n";
    return kExitOk;
}
