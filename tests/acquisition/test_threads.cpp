// The polling threads: the shared wake-up event, a run of four channels with
// four terminals each while the main thread reads them, and the stop.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "acq_test_util.h"
#include "acquisition/data_client.h"

namespace {

// Counts its steps; may fail every step.
class TCountingChannel : public TRequestChannel {
public:
    explicit TCountingChannel(int channelNo, int periodMs, bool failing = false) : fail(failing)
    {
        SetChannel(channelNo);
        TXmlSnippet x("<usd><device/></usd>");
        Configure(x.Root());
        SetPeriod(periodMs);
    }
    ~TCountingChannel() override { Halt(); }
    int Request(TConvData& out) override
    {
        steps.fetch_add(1);
        if (fail)
            throw std::runtime_error("line down");
        out = MakeSample(1.0f, 0.0f, 0);
        return 0;
    }
    void WaitForSteps(int n) const
    {
        while (steps.load() < n)
            std::this_thread::yield();
    }
    std::atomic<int> steps{0};
    bool fail;
};

constexpr int kLongWaitMs = 10 * 60 * 1000;  // only the event can end it in a test's time

// The polling threads read a virtual clock (the library's local-time
// conversion is not visible to the race detector).
class PollingThread : public ::testing::Test {
protected:
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 10, 0)};
    TScopedClock scope{&clock};
};

}  // namespace

TEST(SharedEvent, OneObjectPerNameThatReleasesEveryWaiter)
{
    auto a = TSharedEvent::Open("test-event");
    auto b = TSharedEvent::Open("test-event");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, TSharedEvent::Open("other-event"));
    EXPECT_FALSE(a->Wait(1));  // a time-out

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int k = 0; k < 4; ++k)
        waiters.emplace_back([&] { released += b->Wait(kLongWaitMs) ? 1 : 0; });
    a->Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(b->Wait(kLongWaitMs));  // manual reset: it stays set

    a.reset();
    b.reset();
    EXPECT_FALSE(TSharedEvent::Open("test-event")->IsSet());  // the last close discarded it
}

TEST_F(PollingThread, StopReleasesTheLongWaitsOfAllChannels)
{
    std::vector<std::unique_ptr<TCountingChannel>> chans;
    for (int c = 0; c < 4; ++c)
        chans.push_back(std::make_unique<TCountingChannel>(c, kLongWaitMs));
    for (auto& ch : chans)
        ch->Start();
    for (auto& ch : chans)
        ch->WaitForSteps(1);  // every thread is in, or about to enter, its wait

    // Ending one channel alone leaves the shared event unset for the others.
    auto event = TSharedEvent::Open(TTimerThread::kWaitEventName);
    chans.back().reset();
    EXPECT_FALSE(event->IsSet());

    chans.pop_back();
    for (auto& ch : chans)
        ch->Stop();
    for (auto& ch : chans) {
        ch->WaitFor();
        EXPECT_FALSE(ch->Running());
        EXPECT_EQ(ch->ReturnValue(), 0);
    }
    EXPECT_TRUE(event->IsSet());
    chans.clear();
    event.reset();
    EXPECT_FALSE(TSharedEvent::Open(TTimerThread::kWaitEventName)->IsSet());
}

TEST_F(PollingThread, StopTogetherWakesNoChannelBeforeEveryOneIsTold)
{
    // A channel woken by the shared event before it was told to end polls
    // again at once (against a real terminal: a burst of back-to-back
    // requests, and a partial hour counted from too many polls). Told
    // together, every channel ends after the one poll of its period.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<TCountingChannel>> chans;
        std::vector<TTimerThread*> threads;
        for (int c = 0; c < 4; ++c) {
            chans.push_back(std::make_unique<TCountingChannel>(c, kLongWaitMs));
            threads.push_back(chans.back().get());
        }
        for (auto& ch : chans)
            ch->Start();
        for (auto& ch : chans)
            ch->WaitForSteps(1);
        StopTogether(threads);
        for (auto& ch : chans) {
            ch->WaitFor();
            EXPECT_EQ(ch->steps.load(), 1) << "round " << round << ", channel " << ch->Channel();
            EXPECT_EQ(ch->ReturnValue(), 0);
        }
    }
}

TEST_F(PollingThread, StopNeverWaitsForEventLinesInFlight)
{
    TLineCatcher lines;
    TCountingChannel ch(3, 0, true);  // fails and reports without pause
    lines.Clear();
    ch.Start();
    ch.WaitForSteps(50);
    // Nothing delivers the queued lines while the thread is stopped.
    ch.Stop();
    ch.WaitFor();
    const int n = ch.ErrorCount();
    ASSERT_GE(n, 50);
    QStringList want;
    for (int k = 1; k <= n; ++k)
        want << QStringLiteral("REQ3: Error count = %1").arg(k);
    EXPECT_EQ(lines.Lines(), want);
}

TEST_F(PollingThread, FourChannelsOfFourTerminalsRunWhileTheMainThreadReads)
{
    TGlobalsGuard globals;
    // The main thread moves the clock on ten minutes per read, so that hours
    // and production periods close while the store side reads.
    TLineCatcher lines;

    QTemporaryDir dir;
    QByteArray usd = "<usd protocol='emul'>";
    for (int t = 0; t < 4; ++t)
        usd += "<device><float id='0' nom='4' min='0' max='8'/><float id='1' nom='2'/></device>";
    usd += "</usd>";
    QByteArray text = "<project><daqsystem>" + usd + usd + usd + usd + "</daqsystem><plant><floor>";
    for (int c = 0; c < 4; ++c)
        text += "<conveyer><data usd='" + QByteArray::number(c) + "' dev='0'/><chart period='1'/></conveyer>";
    text += "</floor></plant></project>";
    QFile f(dir.filePath("project.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();

    Tdm dm;
    TAcquisitionOptions options;
    options.projectFile = f.fileName();
    auto client = std::make_unique<TConvDataClient>(dm, options);
    ASSERT_EQ(client->StartResult(), 0);
    Globals().ConvTermCount = {4, 4, 4, 4};

    int hoursStored = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        CopySnapshots();
        for (int c = 0; c < 4; ++c) {
            TRequestChannel* ch = Globals().ConvChannels[c];
            for (int t = 0; t < 4; ++t) {
                if (const auto p = ch->PendingHours(t)) {
                    hoursStored += p->count;
                    ch->AckHours(t, p->seq);
                }
                if (ch->ProdDone(t)) {
                    EXPECT_TRUE(ch->LastProd(t));
                    ch->ClearProdDone(t);
                }
            }
        }
        clock.AdvanceMSecs(10 * 60 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    client.reset();  // the orderly stop

    for (TRequestChannel* ch : Globals().ConvChannels)
        EXPECT_FALSE(ch);
    // Each thread polled at once on start: terminal 0 of every channel came through.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Globals().ConvDataSnap[c][0].status, kStatusValid) << c;
    EXPECT_GT(hoursStored, 0);
    // The creation lines and no failures; the clock racing ahead ten
    // minutes a turn reads as a step of the wall clock.
    int others = 0;
    for (const QString& l : lines.Lines())
        others += l.contains(QStringLiteral("Скачок системных часов")) ? 0 : 1;
    EXPECT_EQ(others, 16);
}
