// conv-operator: the operator workstation.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>
#include <memory>

#include "acquisition/data_client.h"
#include "config/eventsink.h"
#include "config/ui/ui_common.h"
#include "reports/datamodule_arm.h"
#include "shell/eventlog.h"
#include "shell/ui/formconvoperator.h"
#include "shell/ui/single_instance.h"
#include "storage/datamoduledb.h"
#include "storage/fb_embedded.h"
#include "storage/store_worker.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Before any thread exists: the database thread's first connection
    // finds the engine set up for sharing the file with conv-tool.
    UseSharedEmbeddedEngine();

    // One copy per user: a later one shows the running copy's window and
    // ends, having created nothing.
    TSingleInstance instance;
    if (instance.AskRunningCopyToShow())
        return 0;
    instance.Listen();

    // The application title. Not the display name: the platform would append
    // that to every window title and cut short the titles of the dialogs.
    QApplication::setApplicationName(QStringLiteral("АРМ оператора конвейерных весов"));
    QTranslator qtRussian;
    if (qtRussian.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtRussian);

    TConvLogSystem log;
    SetLogSink(&log);
    int code = 0;
    try {
        TdmDB db;
        SetDmDB(&db);
        db.SetNotifier([](const QString& caption, const QString& text) {
            ConvMessageBox(QApplication::activeWindow(), text, caption, QMessageBox::Critical);
        });
        // The store on its own threads with its own connection: purges, then
        // stores every 11111 ms once the window started the acquisition.
        TStoreWorker::TOptions storeOptions;
        storeOptions.params = db.Params();
        auto store = std::make_unique<TStoreWorker>(std::move(storeOptions));
        Tdm tdm;
        TdmArm arm(&db);
        {
            TConvOperatorForm window(TAppModules{db, store.get(), tdm, arm, log});
            window.CreateWindows();
            QObject::connect(&instance, &TSingleInstance::showRequested, &window, [&window] {
                window.show();
                window.raise();
                window.activateWindow();
            });
            window.ShowAsSaved();
            code = QApplication::exec();
            if (window.FailureCode() != 0)
                code = window.FailureCode();
        }
        store.reset();
        db.Disconnect();
        SetDmDB(nullptr);
    } catch (const std::exception& e) {
        ConvMessageBox(nullptr, QString::fromLocal8Bit(e.what()), QStringLiteral("АРМ оператора"),
                       QMessageBox::Critical);
        code = 1;
    }
    SetLogSink(nullptr);
    return code;
}
