// Polling real terminals over loopback TCP against conv-tool terminal-sim:
// one poll of one terminal (with the allocations of the steady state), a
// cycle of 16 terminals on 4 channels, and the CPU a channel polling every
// second takes (percent of one core, as the counter cpu_percent).
#include <benchmark/benchmark.h>

#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/modbus_channel.h"
#include "alloc_counter.h"

namespace {

QString Usd(int port)
{
    QString devices;
    for (int a = 1; a <= 4; ++a)
        devices += QStringLiteral("<device address='%1'><float id='0' nom='4' min='0' max='8'/>"
                                  "<float id='1' nom='2'/></device>")
                       .arg(a);
    return QStringLiteral("<usd protocol='modbus-tcp' host='127.0.0.1' port='%1' period='1000' timeout='500'>")
               .arg(port) +
           devices + QStringLiteral("</usd>");
}

QByteArray Project(const std::vector<int>& ports)
{
    QString usds;
    for (const int p : ports)
        usds += Usd(p);
    return (QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><project><daqsystem>") + usds +
            QStringLiteral("</daqsystem></project>"))
        .toUtf8();
}

// terminal-sim serving four channels of four terminals on free loopback ports.
class TSim {
public:
    TSim()
    {
        QFile f(dir_.filePath(QStringLiteral("sim.xml")));
        f.open(QIODevice::WriteOnly);
        f.write(Project({0, 0, 0, 0}));
        f.close();
        QStringList args{QStringLiteral("terminal-sim"), QStringLiteral("--project"), f.fileName()};
        for (int k = 0; k < 4; ++k)
            args << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0");
        p_.start(QStringLiteral(CONV_TOOL_PATH), args);
        p_.waitForStarted();
        QByteArray out;
        while (out.count('\n') < 4 && p_.waitForReadyRead(20000))
            out += p_.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            const qsizetype at = line.indexOf("127.0.0.1:");
            if (at >= 0)
                ports.push_back(line.mid(at + 10, line.indexOf(',', at) - at - 10).toInt());
        }
    }
    ~TSim()
    {
        p_.terminate();
        if (!p_.waitForFinished(10000))
            p_.kill();
    }
    std::vector<int> ports;

private:
    QTemporaryDir dir_;
    QProcess p_;
};

TSim& Sim()
{
    static TSim sim;
    return sim;
}

std::unique_ptr<TModbusChannel> MakeChannel(int k)
{
    QDomDocument doc;
    doc.setContent(Project(Sim().ports));
    QDomElement u = doc.documentElement().firstChildElement(QStringLiteral("daqsystem")).firstChildElement(QStringLiteral("usd"));
    for (int i = 0; i < k; ++i)
        u = u.nextSiblingElement(QStringLiteral("usd"));
    auto ch = std::make_unique<TModbusChannel>(TModbusChannel::TKind::Tcp);
    ch->SetChannel(k);
    ch->Configure(u);
    for (int t = 0; t < 4; ++t)
        ch->CreateProdContainer(t, 5);
    return ch;
}

// One poll of one terminal: request, answer over loopback, decode, record
// and statistics.
void BM_PollOneTerminalOverTcp(benchmark::State& state)
{
    if (Sim().ports.size() != 4) {
        state.SkipWithError("terminal-sim did not start");
        return;
    }
    auto ch = MakeChannel(0);
    for (int i = 0; i < 8; ++i)
        ch->Step();  // connected, every terminal answered once
    const long long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(ch->Step());
    ReportAllocations(state, before);
    state.counters["link_errors"] = ch->CurrentHour(0)->linkerr;
}
BENCHMARK(BM_PollOneTerminalOverTcp)->Unit(benchmark::kMicrosecond);

// A cycle: every terminal of 4 channels of 4 polled once, the channels in
// parallel as their threads run.
void BM_CycleOf16TerminalsOn4Channels(benchmark::State& state)
{
    if (Sim().ports.size() != 4) {
        state.SkipWithError("terminal-sim did not start");
        return;
    }
    std::vector<std::unique_ptr<TModbusChannel>> chans;
    for (int k = 0; k < 4; ++k) {
        chans.push_back(MakeChannel(k));
        for (int i = 0; i < 4; ++i)
            chans.back()->Step();
    }
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (auto& ch : chans)
            threads.emplace_back([&ch] {
                for (int i = 0; i < 4; ++i)
                    ch->Step();
            });
        for (std::thread& t : threads)
            t.join();
    }
}
BENCHMARK(BM_CycleOf16TerminalsOn4Channels)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A channel's thread polling its four terminals with a 1000 ms period for
// ten seconds: the process CPU time over the wall time.
void BM_ChannelPollingEverySecondCpu(benchmark::State& state)
{
    if (Sim().ports.size() != 4) {
        state.SkipWithError("terminal-sim did not start");
        return;
    }
    for (auto _ : state) {
        auto ch = MakeChannel(0);
        timespec c0{}, c1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        const auto w0 = std::chrono::steady_clock::now();
        ch->Start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ch->Stop();
        ch->WaitFor();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        const double cpu = double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) * 1e-9;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_ChannelPollingEverySecondCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
