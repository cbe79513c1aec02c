// Cost of the polling path: one poll step of a 4-device emulated channel and
// the snapshot copy of 16 terminals, with the allocations of the measured
// loop counted.
#include <benchmark/benchmark.h>

#include <QDomDocument>
#include <memory>
#include <vector>

#include "acquisition/data_client.h"
#include "acquisition/emulator.h"
#include "alloc_counter.h"
#include "config/clock.h"

namespace {

// A channel of four emulated terminals, each with a production container.
std::unique_ptr<TEmulRequester> MakeChannel(int channel)
{
    QDomDocument doc;
    doc.setContent(QStringLiteral(
        "<usd protocol='emul'>"
        "<device><float id='0' nom='4' min='0' max='8'/><float id='1' nom='2'/></device>"
        "<device><float id='0' nom='6' min='0' max='12'/><float id='1' nom='1.5'/></device>"
        "<device><float id='0' nom='3'/><float id='1' nom='2.5'/></device>"
        "<device><float id='0' nom='8' min='0' max='16'/><float id='1' nom='3'/></device>"
        "</usd>"));
    auto ch = std::make_unique<TEmulRequester>();
    ch->SetChannel(channel);
    ch->Configure(doc.documentElement());
    for (int t = 0; t < 4; ++t)
        ch->CreateProdContainer(t, 5);
    return ch;
}

// One poll step; the virtual clock moves on one second per step, so hours
// and production periods close on the way as in a real run.
void BM_PollStepVirtualClock(benchmark::State& state)
{
    TVirtualClock clock(EncodeDateTime(2024, 3, 5, 10, 0));
    TScopedClock scope(&clock);
    auto ch = MakeChannel(0);
    ch->Step();
    const long long before = allocations.load();
    for (auto _ : state) {
        clock.AdvanceMSecs(1000);
        benchmark::DoNotOptimize(ch->Step());
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_PollStepVirtualClock);

// The same on the wall clock, as the application runs.
void BM_PollStepSystemClock(benchmark::State& state)
{
    auto ch = MakeChannel(0);
    ch->Step();
    const long long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(ch->Step());
    ReportAllocations(state, before);
}
BENCHMARK(BM_PollStepSystemClock);

void BM_CopySnapshots16(benchmark::State& state)
{
    TVirtualClock clock(EncodeDateTime(2024, 3, 5, 10, 0));
    TScopedClock scope(&clock);
    Globals().Reset();
    std::vector<std::unique_ptr<TEmulRequester>> chans;
    for (int c = 0; c < 4; ++c) {
        chans.push_back(MakeChannel(c));
        for (int k = 0; k < 4; ++k)
            chans.back()->Step();
        Globals().ConvChannels[c] = chans.back().get();
        Globals().ConvTermCount[c] = 4;
    }
    const long long before = allocations.load();
    for (auto _ : state) {
        CopySnapshots();
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
    Globals().Reset();
}
BENCHMARK(BM_CopySnapshots16);

}  // namespace

BENCHMARK_MAIN();
