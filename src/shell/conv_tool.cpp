// conv-tool: the command line of the workstation. A table of subcommands;
// global options before (or after) the subcommand's name.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <cstdio>

#include "shell/eventlog.h"
#include "shell/tool_command.h"
#include "storage/fb_embedded.h"

namespace {

// One subcommand. name is matched exactly against the first argument left after -C handling;
// synopsis and summary are printed by the help. run receives the remaining arguments, and its
// result becomes the exit code.
struct TToolCommand {
    const char* name;
    const char* synopsis;
    const char* summary;
    int (*run)(const QStringList& args);
};

// Add a subcommand with one line here (and its declaration in tool_command.h).
const TToolCommand kCommands[] = {
    {"init-db", "init-db", "create the configured database and its missing tables", ToolInitDb},
    {"encode-password", "encode-password TEXT", "print the settings-file form of a password", ToolEncodePassword},
    {"set-password", "set-password", "read a password from standard input and store it in the settings",
     ToolSetPassword},
    {"collect", "collect", "poll the channels and store statistics until interrupted", ToolCollect},
    {"simulate",
     "simulate --from \"YYYY-MM-DD HH:MM:SS\" --to \"YYYY-MM-DD HH:MM:SS\"\n"
     "         [--db-outage \"FROM\" \"TO\"]... [--clock-step \"AT\" SECONDS]... [--clock-file FILE]",
     "run the channels and the store over a span of time on a virtual clock; the database may be away "
     "from FROM to TO, the wall clock may jump by SECONDS at AT (both on the simulation's timeline); "
     "FILE carries the virtual clock to a terminal-sim",
     ToolSimulate},
    {"spool", "spool [--list] [--retry-quarantine]",
     "print what waits in the journal for the configured database and what is set aside beside it (--list: each "
     "record); --retry-quarantine writes the records set aside once their cause is mended",
     ToolSpool},
    {"terminal-sim",
     "terminal-sim [--project FILE] [--listen HOST:PORT]... [--serial DEVICE]... [--clock-file FILE]\n"
     "         [--state FILE] [--drop-every SECONDS] [--commands] [FAULT]...",
     "serve the field-bus terminals of the project's modbus-tcp (each --listen) and modbus-rtu (each --serial) "
     "channels with the emulator's model; FAULT: --silent UNIT, --delay UNIT MS, --exception UNIT CODE, "
     "--garbage UNIT, --nan UNIT, --crc UNIT, --counter-reset UNIT SECOND; --commands reads the same "
     "switches (silent 2, ok 2, drop, ...) from standard input and ends when it closes",
     ToolTerminalSim},
    {"report",
     "report --template FILE --begin \"YYYY-MM-DD HH\" --end \"YYYY-MM-DD HH\" --objects LIST\n"
     "         [--operator NAME --duty NAME --date YYYY-MM-DD] [--out FILE.html] [--pdf FILE.pdf]",
     "render a report template for plant objects (LIST: F = floor F, F.K = its K-th object; commas) to HTML "
     "(cp1251) and PDF", ToolReport},
};

void PrintHelp(QTextStream& out)
{
    out << "usage: conv-tool [-C DIR] COMMAND [ARGS]\n\n"
           "  -C DIR   work in DIR instead of the current directory\n\n"
           "commands:\n";
    // Commands are listed in table order.
    for (const TToolCommand& c : kCommands)
        out << "  " << c.synopsis << "\n      " << c.summary << "\n";
    out.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    // Headless: report --pdf lays text out with the GUI module, offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable is set above before this object exists, because the platform is chosen
    // when the application is constructed.
    QGuiApplication app(argc, argv);
    // Before any command touches the client library (collect installs its
    // shutdown callback ahead of the first connection).
    UseSharedEmbeddedEngine();
    // The program name is dropped; the rest is scanned and edited in place.
    QStringList args = app.arguments().mid(1);

    // -C DIR, anywhere before a "--".
    for (qsizetype i = 0; i < args.size(); ++i) {
        // The "--" itself stays in args for the command.
        if (args[i] == QStringLiteral("--"))
            break;
        // Accepts both -C DIR and a joined -CDIR. Any argument starting with -C before "--" is
        // taken, even after the command name. Each directory change is relative to the previous
        // one.
        if (args[i] == QStringLiteral("-C") || args[i].startsWith(QStringLiteral("-C"))) {
            QString dir = args[i].mid(2);
            qsizetype count = 1;
            if (dir.isEmpty()) {
                if (i + 1 >= args.size())
                    return UsageError(QString(), QStringLiteral("-C needs a directory"));
                dir = args[i + 1];
                count = 2;
            }
            if (!QDir::setCurrent(dir))
                return Failure(QStringLiteral("-C"), QStringLiteral("cannot enter the directory ") + dir);
            // Removes the option and its separate directory, then steps back so that the argument
            // which slid into index i is checked too.
            args.remove(i, count);
            --i;
        }
    }

    if (args.isEmpty() || args[0] == QStringLiteral("--help") || args[0] == QStringLiteral("-h") ||
        args[0] == QStringLiteral("help")) {
        // No arguments is a usage error: the help goes to stderr and kExitUsage is returned. An
        // explicit request prints to stdout and succeeds.
        PrintHelp(args.isEmpty() ? ToolErr() : ToolOut());
        return args.isEmpty() ? kExitUsage : kExitOk;
    }

    const QString name = args.takeFirst();
    const TToolCommand* command = nullptr;
    // The whole table is scanned, so if two entries shared a name the later one would be used.
    for (const TToolCommand& c : kCommands)
        if (name == QLatin1String(c.name))
            command = &c;
    if (!command)
        return UsageError(QString(), QStringLiteral("unknown command ") + name);

    // The event log of the system, shown on stderr as well; the polling
    // threads' lines arrive through the event loop.
    TConvLogSystem log;
    // Each log line is written to stderr and flushed at once, so lines appear while a long command
    // runs.
    log.SetDisplay([](const QString& line) {
        ToolErr() << line << "\n";
        ToolErr().flush();
    });
    SetLogSink(&log);
    // The receiver captures log by reference, so it must be removed before log goes out of scope
    // at the end of main.
    SetEventLineReceiver(&app, [&log](const QString& line) { log.Add(line); });

    const int code = command->run(args);

    // Delivers lines still queued in the event loop to the log before the receiver and sink are
    // detached, so the last lines are not dropped.
    QCoreApplication::sendPostedEvents();
    SetEventLineReceiver(nullptr, nullptr);
    SetLogSink(nullptr);
    ToolOut().flush();
    return code;
}
