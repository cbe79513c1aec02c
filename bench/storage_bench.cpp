// Cost of the statistics store and of the simulation: simulated hours per
// second of wall time for the demo installation and for a full installation
// of 4 channels x 4 terminals (every terminal with a 5-minute production
// period), and one store tick writing 16 hour rows and 16 production rows.
// All into embedded databases under a temporary folder.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <chrono>
#include <thread>
#include <memory>

#include "acquisition/global_data.h"
#include "acquisition/requester.h"
#include "config/clock.h"
#include "shell/tool_simulate.h"
#include "storage/datamoduledb.h"
#include "storage/datamodulefb.h"
#include "storage/store_worker.h"
#include "storage/db_schema.h"

namespace {

bool OpenNewDb(const QString& path, TdmDB& db)
{
    TDbConnectionParams p;
    p.database = path;
    p.charset = QStringLiteral("UTF8");
    bool exists = false;
    QString error;
    if (!CreateDatabase(p, &exists, &error))
        return false;
    db.SetParams(p);
    return db.Connect(false) && ApplySchema(db, nullptr, &error);
}

QString FullProject()
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<project><daqsystem>");
    for (int c = 0; c < 4; ++c) {
        xml += QStringLiteral("<usd protocol=\"emul\" period=\"1000\">");
        for (int t = 0; t < 4; ++t)
            xml += QStringLiteral("<device><float id=\"0\" nom=\"%1\" min=\"0\" max=\"20\"/><float id=\"1\" nom=\"2\"/>"
                                  "</device>")
                       .arg(3 + t);
        xml += QStringLiteral("</usd>");
    }
    xml += QStringLiteral("</daqsystem><plant><floor>");
    for (int c = 0; c < 4; ++c)
        for (int t = 0; t < 4; ++t)
            xml += QStringLiteral("<conveyer><data usd=\"%1\" dev=\"%2\"/><chart period=\"5\"/></conveyer>").arg(c).arg(t);
    xml += QStringLiteral("</floor></plant></project>\n");
    return xml;
}

void SimulateHours(benchmark::State& state, const QString& project)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTemporaryDir dir;
    const int hours = static_cast<int>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TdmDB db(dir.filePath(QStringLiteral("none.ini")));
        if (!OpenNewDb(dir.filePath(QStringLiteral("sim%1.fdb").arg(round++)), db)) {
            state.SkipWithError("cannot create the database");
            return;
        }
        TSimulation sim;
        sim.from = EncodeDateTime(2024, 3, 5, 6, 0, 0);
        sim.to = IncHourDT(sim.from, hours);
        sim.projectFile = project;
        sim.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        state.ResumeTiming();
        const TSimulationOutcome outcome = RunSimulation(db, sim);
        benchmark::DoNotOptimize(outcome.commits);
    }
    state.counters["sim_hours_per_s"] =
        benchmark::Counter(static_cast<double>(hours) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SimulateDemo(benchmark::State& state)
{
    SimulateHours(state, QStringLiteral(CONV_DEMO_DIR "/project/project.xml"));
}
BENCHMARK(BM_SimulateDemo)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimulateFull(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("project.xml"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(FullProject().toUtf8());
    f.close();
    SimulateHours(state, path);
}
BENCHMARK(BM_SimulateFull)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// 16 terminals on four channels, installed in ConvChannels for the life of
// the object; Close gives each a completed hour and production period.
struct TSixteenTerminals {
    std::vector<std::unique_ptr<TRequestChannel>> channels;
    TDateTime hour = EncodeDateTime(2024, 3, 5, 6, 59, 59);

    TSixteenTerminals()
    {
        for (int c = 0; c < 4; ++c) {
            QDomDocument doc;
            QDomElement usd = doc.createElement(QStringLiteral("usd"));
            for (int t = 0; t < 4; ++t)
                usd.appendChild(doc.createElement(QStringLiteral("device")));
            auto ch = std::make_unique<TRequestChannel>();
            ch->SetChannel(c);
            ch->Configure(usd);
            for (int t = 0; t < 4; ++t)
                ch->Device(t)->SetProd(std::make_unique<TProdContainer>(5));
            Globals().ConvChannels[static_cast<size_t>(c)] = ch.get();
            channels.push_back(std::move(ch));
        }
    }
    ~TSixteenTerminals() { Globals().ConvChannels.fill(nullptr); }

    void Close()
    {
        hour = IncHourDT(hour, 1);  // a new key every round
        for (auto& ch : channels) {
            for (int t = 0; t < 4; ++t) {
                TConvDevice& d = *ch->Device(t);
                TStatContainer& s = d.stats;
                s.lastIndex = s.index;
                s.records[s.index] = TConvHourStat{hour, 1000, 0, 0, 12.5f, 1250, 99999};
                s.hourDone = 1;
                ++s.closedCount;
                s.index = (s.index + 1) % TStatContainer::kSize;
                TProdContainer& p = *d.prod;
                p.lastIndex = p.index;
                p.entries[p.index] = TProdEntry{IncSecondDT(hour, -300), hour, 100, 400};
                p.prodDone = 1;
                ++p.closedCount;
                p.index = (p.index + 1) % TProdContainer::kSize;
            }
        }
    }
};

// A new database of its own on a virtual clock, and the 16 terminals.
struct TTickBench {
    QTemporaryDir dir;
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 6, 0, 0)};
    TScopedClock useClock{&clock};
    TdmDB db{dir.filePath(QStringLiteral("none.ini"))};
    bool ok = OpenNewDb(dir.filePath(QStringLiteral("tick.fdb")), db);
    TSixteenTerminals terminals;
    QString Settings() const { return dir.filePath(QStringLiteral("none.ini")); }
};

// One tick with a completed hour and production period on each of 16 terminals.
void BM_StoreTick16(benchmark::State& state)
{
    TTickBench b;
    if (!b.ok) {
        state.SkipWithError("cannot create the database");
        return;
    }
    TdmFb fb(b.db, TdmFb::TOptions{b.Settings(), false});
    for (auto _ : state) {
        state.PauseTiming();
        b.terminals.Close();
        state.ResumeTiming();
        fb.StoreTimerTimer();
    }
}
BENCHMARK(BM_StoreTick16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same tick with the store on its threads: what the main thread spends
// on it (asking for the tick, and the copy of the state an update tick
// takes); the spool and database work runs on the store's threads meanwhile
// and is waited for outside the timing.
void BM_StoreWorkerTick16MainThread(benchmark::State& state)
{
    TTickBench b;
    if (!b.ok) {
        state.SkipWithError("cannot create the database");
        return;
    }
    TStoreWorker::TOptions o;
    o.params = b.db.Params();
    o.store.settingsPath = b.Settings();
    o.intervalMs = 3600 * 1000;
    TStoreWorker worker(std::move(o));
    worker.Start();
    for (auto _ : state) {
        state.PauseTiming();
        b.terminals.Close();
        const uint64_t before = worker.DatabaseTicks();
        state.ResumeTiming();
        worker.TickNow();
        benchmark::DoNotOptimize(StoreStatusText(worker.Status()));
        state.PauseTiming();
        while (worker.DatabaseTicks() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.ResumeTiming();
    }
    worker.Stop(false);
}
BENCHMARK(BM_StoreWorkerTick16MainThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The spool side's tick alone (16 hours and 16 periods into the journal,
// flushed), as the spool thread runs it.
void BM_SpoolTick16(benchmark::State& state)
{
    QTemporaryDir dir;
    TVirtualClock clock(EncodeDateTime(2024, 3, 5, 6, 0, 0));
    TScopedClock useClock(&clock);
    TdmDB db(dir.filePath(QStringLiteral("none.ini")));
    db.SetParams([&] {
        TDbConnectionParams p;
        p.database = dir.filePath(QStringLiteral("none.fdb"));
        return p;
    }());
    TSixteenTerminals terminals;
    TdmFb::TOptions o{dir.filePath(QStringLiteral("none.ini")), false};
    o.purgeAtStart = false;
    TdmFb fb(db, o);
    for (auto _ : state) {
        state.PauseTiming();
        terminals.Close();
        state.ResumeTiming();
        fb.SpoolTick();
    }
}
BENCHMARK(BM_SpoolTick16)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
