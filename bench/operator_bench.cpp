// The workstation's ticks on the demo workspace: one update tick (snapshots,
// shift hour table, the scheme's values, every shift frame) and one
// animation tick (the belts and the clock), with the demo's acquisition
// polling and the main window on the offscreen platform. The start-up time,
// memory and idle load of the real program are measured by
// bench/operator_run.sh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "acquisition/data_client.h"
#include "reports/datamodule_arm.h"
#include "shell/eventlog.h"
#include "shell/ui/formconvoperator.h"
#include "storage/datamoduledb.h"
#include "storage/store_worker.h"
#include "storage/db_schema.h"
#include "storage_test_util.h"

namespace {
// The demo installation with a fresh embedded database and the main window
// shown (without the registration window: the default shift is set).
struct TDemoWorkstation {
    QTemporaryDir dir;
    std::unique_ptr<TConvLogSystem> log;
    TdmDB db;
    std::unique_ptr<TStoreWorker> store;
    Tdm tdm;
    std::unique_ptr<TdmArm> arm;
    std::unique_ptr<TConvOperatorForm> window;

    TDemoWorkstation()
    {
        CopyTree(QStringLiteral(CONV_DEMO_DIR "/project"), dir.path() + QStringLiteral("/project"));
        QDir::setCurrent(dir.path());
        log = std::make_unique<TConvLogSystem>(dir.path());
        SetLogSink(log.get());
        TDbConnectionParams p;
        p.database = dir.path() + QStringLiteral("/conv.fdb");
        p.charset = QStringLiteral("UTF8");
        bool exists = false;
        QString error;
        CreateDatabase(p, &exists, &error);
        db.SetParams(p);
        db.Connect(false);
        ApplySchema(db, nullptr, &error);
        TStoreWorker::TOptions o;
        o.params = p;
        store = std::make_unique<TStoreWorker>(std::move(o));
        arm = std::make_unique<TdmArm>(&db);
        window = std::make_unique<TConvOperatorForm>(TAppModules{db, store.get(), tdm, *arm, *log});
        window->resize(1240, 820);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        QTest::qWait(1500);  // the channels' first polls
    }
    ~TDemoWorkstation()
    {
        window.reset();
        arm.reset();
        store.reset();
        SetLogSink(nullptr);
    }
};

TDemoWorkstation& Demo()
{
    static TDemoWorkstation demo;
    return demo;
}

void BM_UpdateTick(benchmark::State& state)
{
    TDemoWorkstation& d = Demo();
    for (auto _ : state) {
        d.window->Cycle().UpdateTimerTimer();
        QCoreApplication::processEvents();  // the repaints it asked for
    }
}
BENCHMARK(BM_UpdateTick)->Unit(benchmark::kMicrosecond);

void BM_AnimationTick(benchmark::State& state)
{
    TDemoWorkstation& d = Demo();
    for (auto _ : state) {
        d.window->Cycle().AniTimerTimer();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_AnimationTick)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
