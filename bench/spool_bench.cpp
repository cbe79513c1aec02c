// The journal of records waiting for the database: appending one record
// (without and with the flush to the disk), the checkpoint of a store tick
// of 16 terminals, and the replay of a month of 16 terminals at one-minute
// periods into a new database.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench_history.h"
#include "config/clock.h"
#include "storage/datamodulefb.h"
#include "storage/spool_journal.h"

namespace {

TSpoolRecord ProdAt(TDateTime end, int usdev, uint32_t counter)
{
    TSpoolRecord r;
    r.kind = TSpoolRecord::Kind::Prod;
    r.channel = static_cast<uint8_t>(usdev / 4);
    r.terminal = static_cast<uint8_t>(usdev % 4);
    r.prod = TProdEntry{IncSecondDT(end, -60), end, counter, counter + 900};
    r.begin = r.prod.dtBegin;
    return r;
}

// A journal in the folder; the benchmark's argument says whether it flushes.
TSpoolJournal::TOptions JournalIn(const QTemporaryDir& dir, const benchmark::State& state)
{
    TSpoolJournal::TOptions o;
    o.folder = dir.filePath(QStringLiteral("spool"));
    o.database = dir.filePath(QStringLiteral("conv.fdb"));
    o.sync = state.range(0) != 0;
    return o;
}

void BM_JournalAppendOne(benchmark::State& state)
{
    QTemporaryDir dir;
    TSpoolJournal::TOptions o = JournalIn(dir, state);
    o.maxBytes = 1LL << 40;
    TSpoolJournal journal(o);
    TDateTime end = EncodeDateTime(2024, 3, 1, 0, 1, 0);
    uint32_t counter = 0;
    for (auto _ : state) {
        end = IncMinuteDT(end, 1);
        counter += 900;
        std::vector<TSpoolRecord> one{ProdAt(end, 5, counter)};
        journal.Append(std::move(one));
    }
    state.SetLabel(o.sync ? "with the flush" : "without the flush");
}
BENCHMARK(BM_JournalAppendOne)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One store tick's checkpoint: the hour and the production period in
// progress of 16 terminals (32 entries) replacing the previous checkpoint,
// with and without the flush; the file is compacted as it grows, as in use.
void BM_Checkpoint16Terminals(benchmark::State& state)
{
    QTemporaryDir dir;
    const TSpoolJournal::TOptions o = JournalIn(dir, state);
    TSpoolJournal journal(o);
    TDateTime now = EncodeDateTime(2024, 3, 1, 10, 0, 0);
    uint32_t counter = 0;
    std::vector<TSpoolRecord> checkpoint;
    for (auto _ : state) {
        now = IncSecondDT(now, 11);
        counter += 150;
        checkpoint.clear();
        for (int u = 0; u < 16; ++u) {
            TSpoolRecord hour;
            hour.channel = static_cast<uint8_t>(u / 4);
            hour.terminal = static_cast<uint8_t>(u % 4);
            hour.begin = EncodeDateTime(2024, 3, 1, 10, 0, 1);
            hour.hour = TConvHourStat{now, 0, 0, 0, 1.5f, static_cast<int32_t>(counter), counter};
            checkpoint.push_back(hour);
            checkpoint.push_back(ProdAt(now, u, counter));
        }
        journal.Append({}, &checkpoint);
    }
    state.SetLabel(o.sync ? "with the flush" : "without the flush");
}
BENCHMARK(BM_Checkpoint16Terminals)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 31 days x 16 terminals: 714,240 production periods and 11,904 hours wait
// in the journal; one store writes them all (reading the journal included).
void BM_ReplayMonth16Terminals(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString dbPath = dir.filePath(QStringLiteral("db/conv.fdb"));
        auto db = MakeBenchDb(dbPath);
        const TDateTime begin = EncodeDateTime(2024, 3, 1);
        {
            TSpoolJournal::TOptions o;
            o.folder = TSpoolJournal::FolderFor(dbPath);
            o.database = DbLocationOf(dbPath).name;
            o.sync = false;
            TSpoolJournal journal(o);
            std::vector<uint32_t> counters(16, 0);
            for (int h = 0; h < 31 * 24; ++h) {
                std::vector<TSpoolRecord> batch;
                for (int m = 1; m <= 60; ++m)
                    for (int u = 0; u < 16; ++u) {
                        counters[u] += 900;
                        batch.push_back(ProdAt(IncMinuteDT(IncHourDT(begin, h), m), u, counters[u]));
                    }
                for (int u = 0; u < 16; ++u) {
                    TSpoolRecord r;
                    r.channel = static_cast<uint8_t>(u / 4);
                    r.terminal = static_cast<uint8_t>(u % 4);
                    r.begin = IncHourDT(begin, h);
                    r.hour = TConvHourStat{IncSecondDT(IncHourDT(begin, h + 1), -1), 1000, 0, 0, 54.0f, 54000, counters[u]};
                    batch.push_back(r);
                }
                journal.Append(std::move(batch));
            }
        }
        TVirtualClock clock(IncHourDT(begin, 31 * 24));
        TScopedClock useClock(&clock);
        state.ResumeTiming();

        TdmFb::TOptions options(dbPath + QStringLiteral(".none.ini"), false);
        options.recordsPerTick = 0;
        TdmFb fb(*db, options);
        fb.StoreTimerTimer();

        state.PauseTiming();
        if (fb.Waiting() != 0)
            state.SkipWithError("records left in the journal");
        const TDbResult n = db->Select(QStringLiteral("bench"), QStringLiteral("SELECT COUNT(*) FROM CONV_PROD"));
        state.counters["rows"] = n.rows.empty() ? 0 : n.rows[0][0].toDouble();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReplayMonth16Terminals)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
