// collect: the acquisition and the statistics store on the real clock until
// SIGINT or SIGTERM, then the orderly stop.
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <ibase.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "acquisition/data_client.h"
#include "shell/tool_command.h"
#include "storage/datamoduledb.h"
#include "storage/modbus_settings.h"
#include "storage/store_worker.h"

namespace {

// The client library catches SIGINT and SIGTERM itself and would close every
// connection at once; here the signal ends the event loop instead, and the
// connections close in the orderly stop.
int KeepConnectionsOnSignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

// SIGINT and SIGTERM blocked in every thread (the threads started later
// inherit the mask) and read from a descriptor by the event loop: no handler
// ever interrupts the database engine or a polling thread.
class TStopSignals {
public:
    TStopSignals()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        fd_ = signalfd(-1, &set_, SFD_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
                signalfd_siginfo info;
                [[maybe_unused]] const ssize_t n = read(fd_, &info, sizeof info);
                QCoreApplication::quit();
            });
        }
    }
    ~TStopSignals()
    {
        notifier_.reset();
        if (fd_ >= 0)
            close(fd_);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    bool Ok() const { return fd_ >= 0; }

private:
    sigset_t set_{};
    sigset_t previous_{};
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int ToolCollect(const QStringList& args)
{
    const QString cmd = QStringLiteral("collect");
    if (const int rc = RejectArguments(cmd, args))
        return rc;
    const QString project = TAcquisitionOptions::DefaultProjectFile();
    if (!QFileInfo::exists(project))
        return Failure(cmd, QStringLiteral("missing project ") + QFileInfo(project).absoluteFilePath());

    TStopSignals stopSignals;  // before any thread exists
    if (!stopSignals.Ok())
        return Failure(cmd, QStringLiteral("cannot set up the signal handling"));
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, KeepConnectionsOnSignal, fb_shut_confirmation, nullptr);

    TdmDB db;
    SetDmDB(&db);
    db.SetNotifier([](const QString& caption, const QString& text) { ToolErr() << caption << ": " << text << "\n"; });
    int code = kExitOk;
    if (!db.Connect(true)) {
        code = Failure(cmd, QStringLiteral("cannot open the database ") + db.Params().database);
    } else {
        // The store on its own threads: purges, then stores every 11111 ms;
        // a database that hangs never holds up the signal's handling.
        TStoreWorker::TOptions storeOptions;
        storeOptions.params = db.Params();
        TStoreWorker store(std::move(storeOptions));
        Tdm dm;
        TAcquisitionOptions acquisition;
        acquisition.modbus = ReadModbusLineDefaults(TSettingsFile());
        TConvDataClient client(dm, std::move(acquisition));
        if (client.StartResult() != 0) {
            code = Failure(cmd, QStringLiteral("the project description starts no acquisition (code %1)")
                                    .arg(client.StartResult()));
        } else {
            store.Start();
            ToolErr() << "conv-tool collect: polling " << QFileInfo(project).absoluteFilePath() << " into "
                      << db.Describe() << "; stop with Ctrl+C\n";
            ToolErr().flush();
            QCoreApplication::exec();
            ToolErr() << "conv-tool collect: stopping\n";
            ToolErr().flush();
            // The polls end first; then what completed since the last tick
            // and the records in progress are stored, so that a restart
            // loses only the time collect was not running.
            client.StopThreads();
            store.Stop(true);
        }
        client.StopAcquisition();
        QCoreApplication::sendPostedEvents();
    }
    db.Disconnect();
    SetDmDB(nullptr);
    return code;
}
