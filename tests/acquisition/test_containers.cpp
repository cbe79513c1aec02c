// Data ring, hour statistics, production periods and the device's pending
// records, driven by a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "acq_test_util.h"
#include "acquisition/statcontainer.h"

namespace {

TDateTime At(int day, int hour, int minute, int second = 0, int msec = 0)
{
    return EncodeDateTime(2024, 3, day, hour, minute, second, msec);
}

class ClockTest : public ::testing::Test {
protected:
    TVirtualClock clock{At(5, 10, 58)};
    TScopedClock scope{&clock};

    void Feed(TStatContainer& s, TDateTime when, const TConvData* r)
    {
        clock.Set(when);
        s.Update(r);
    }
    void Feed(TStatContainer& s, TDateTime when, const TConvData& r) { Feed(s, when, &r); }
};

}  // namespace

TEST(DataContainer, InvalidSampleIsClearedAndValidOnePublished)
{
    TDataContainer c;
    EXPECT_EQ(c.Current().status, 0);

    TConvData& w = c.BeginWrite();
    w = MakeSample(1.5f, 2.0f, 77);
    w.reserve[3] = 9;
    c.Commit();
    EXPECT_EQ(c.Current().status, kStatusValid);
    EXPECT_EQ(+c.Current().fcounter, 77u);
    EXPECT_EQ(c.Current().reserve[3], 9);

    // A protocol that wrote values but no valid bit: the current record is all zero.
    TConvData& bad = c.BeginWrite();
    bad = MakeSample(3.0f, 4.0f, 88);
    bad.status = kStatusSpeedError | kStatusLoadCellError;
    c.Commit();
    const TConvData zero{};
    EXPECT_EQ(std::memcmp(&c.Current(), &zero, sizeof zero), 0);

    // Around the ring: every slot is handed out cleared, never the published one.
    for (int k = 0; k < 6; ++k) {
        TConvData& next = c.BeginWrite();
        EXPECT_NE(&next, &c.Current());
        EXPECT_EQ(+next.fcounter, 0u);
        next = MakeSample(1.0f, 0.0f, 100 + k);
        c.Commit();
        EXPECT_EQ(+c.Current().fcounter, uint32_t(100 + k));
    }
}

TEST_F(ClockTest, HourCloseKeepsStopSpeedErrorsLinkErrorsAndMass)
{
    TStatContainer s;
    EXPECT_EQ(s.newHour, 1);

    Feed(s, At(5, 10, 58, 1), MakeSample(1.0f, 10.0f, 10000));
    EXPECT_EQ(s.Current().hoursumm, 0.0f);  // the first valid sample sets the bases
    EXPECT_EQ(s.Current().fiscsumm, 0);
    EXPECT_EQ(+s.Current().fcounter, 10000u);

    Feed(s, At(5, 10, 58, 2), nullptr);
    Feed(s, At(5, 10, 58, 3), MakeSample(0.0f, 10.5f, 10500, kStatusSpeedError));
    Feed(s, At(5, 10, 58, 5, 500), MakeSample(0.0f, 10.5f, 10500));
    EXPECT_EQ(s.hourDone, 0);

    // The first sample of 11:00 closes the hour; its stop time counts the gap.
    Feed(s, At(5, 11, 0, 0, 250), MakeSample(0.0f, 11.0f, 11000));
    EXPECT_EQ(s.hourDone, 1);
    EXPECT_EQ(s.lastIndex, 0);
    EXPECT_EQ(s.index, 1);

    const TConvHourStat& last = s.LastCompleted();
    EXPECT_EQ(DateTimeToMSecs(last.dt), DateTimeToMSecs(At(5, 10, 58, 5, 500)));
    EXPECT_EQ(last.stopped, 3500);
    EXPECT_EQ(last.linkerr, 1);
    EXPECT_EQ(last.speederr, 1);
    EXPECT_FLOAT_EQ(last.hoursumm, 0.5f);
    EXPECT_EQ(last.fiscsumm, 500);
    EXPECT_EQ(+last.fcounter, 10500u);

    const TConvHourStat& cur = s.Current();
    EXPECT_EQ(DateTimeToMSecs(cur.dt), DateTimeToMSecs(At(5, 11, 0, 0, 250)));
    EXPECT_EQ(cur.stopped, 114750);
    EXPECT_EQ(cur.linkerr, 0);
    EXPECT_EQ(cur.speederr, 0);
    EXPECT_EQ(cur.hoursumm, 0.0f);
    EXPECT_EQ(cur.fiscsumm, 0);
    EXPECT_EQ(+cur.fcounter, 11000u);
}

TEST_F(ClockTest, BasesOfAnHourWaitForItsFirstValidSample)
{
    TStatContainer s;
    Feed(s, At(5, 10, 59, 10), MakeSample(1.0f, 5.0f, 5000));

    // The hour changes while the terminal is silent or answers without the valid bit.
    TConvData noValidBit = MakeSample(0.0f, 9.0f, 9000, kStatusSpeedError);
    noValidBit.status &= ~kStatusValid;
    Feed(s, At(5, 11, 0, 1), nullptr);
    Feed(s, At(5, 11, 0, 2), noValidBit);
    EXPECT_EQ(s.hourDone, 1);
    EXPECT_EQ(s.newHour, 1);
    EXPECT_EQ(s.Current().linkerr, 2);
    EXPECT_EQ(s.Current().stopped, 0);
    EXPECT_EQ(s.Current().speederr, 0);
    EXPECT_EQ(s.Current().hoursumm, 0.0f);
    EXPECT_EQ(s.Current().fiscsumm, 0);
    EXPECT_EQ(+s.Current().fcounter, 0u);

    Feed(s, At(5, 11, 0, 3), MakeSample(1.0f, 6.0f, 6000));
    Feed(s, At(5, 11, 0, 4), MakeSample(1.0f, 6.25f, 6250));
    EXPECT_FLOAT_EQ(s.Current().hoursumm, 0.25f);
    EXPECT_EQ(s.Current().fiscsumm, 250);
    EXPECT_EQ(s.Current().linkerr, 2);
}

TEST_F(ClockTest, HourCounterIncreaseAllowsForWrapAndJitter)
{
    struct Case {
        uint32_t base, now;
        int32_t fiscsumm;
    } cases[] = {
        {1000, 2000, 1000},
        {999999995, 3, 8},            // wrapped at 1,000,000,000
        {1000, 995, 0},               // a step back under 10 is jitter
        {1000, 990, 0},               // a step back of 10 is a wrap too large to believe
        {600000001, 100000000, 499999999},
        {600000000, 100000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " -> " << c.now);
        clock.Set(At(5, 10, 0));
        TStatContainer s;
        Feed(s, At(5, 10, 0, 1), MakeSample(1.0f, 0.0f, c.base));
        Feed(s, At(5, 10, 0, 2), MakeSample(1.0f, 0.0f, c.now));
        EXPECT_EQ(s.Current().fiscsumm, c.fiscsumm);
        EXPECT_EQ(+s.Current().fcounter, c.now);
    }
}

TEST_F(ClockTest, StoppedBeltThresholdAndSameHourOfAnotherDay)
{
    struct Case {
        float speed;
        int32_t stopped;
    } cases[] = {{0.001f, 0}, {0.0009f, 1500}, {0.0f, 1500}, {-2.0f, 1500}, {1.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        clock.Set(At(5, 10, 0));
        TStatContainer s;
        Feed(s, At(5, 10, 0, 1, 500), MakeSample(c.speed, 0.0f, 0));
        EXPECT_EQ(s.Current().stopped, c.stopped);
    }

    // 24 hours and 30 minutes later is the same hour of the day: no change of hour.
    clock.Set(At(5, 10, 0));
    TStatContainer s;
    Feed(s, At(6, 10, 30), MakeSample(0.0f, 0.0f, 0));
    EXPECT_EQ(s.hourDone, 0);
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.Current().stopped, 88200000);
}

namespace {

class ProdTest : public ClockTest {
protected:
    // Samples every step ms from..to (inclusive); the counter grows by 10 per sample.
    // Returns the entries completed, in order.
    std::vector<TProdEntry> Run(TProdContainer& p, TDateTime from, TDateTime to, int stepMs, uint32_t& counter)
    {
        std::vector<TProdEntry> done;
        for (int64_t ms = DateTimeToMSecs(from); ms <= DateTimeToMSecs(to); ms += stepMs) {
            clock.SetMSecs(ms);
            const uint32_t before = p.closedCount;
            const TConvData r = MakeSample(1.0f, 0.0f, counter);
            p.Update(&r);
            counter += 10;
            if (p.closedCount != before) {
                EXPECT_EQ(p.prodDone, 1);
                done.push_back(*p.Completed());
            }
        }
        return done;
    }
};

struct Span {
    TDateTime begin, end;
};

void ExpectSpans(const std::vector<TProdEntry>& got, const std::vector<Span>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(DateTimeToMSecs(got[k].dtBegin), DateTimeToMSecs(want[k].begin));
        EXPECT_EQ(DateTimeToMSecs(got[k].dtEnd), DateTimeToMSecs(want[k].end));
        // Each sample is worth 10 counts; the entries chain without a gap.
        EXPECT_EQ(got[k].counterEnd - got[k].counterBegin,
                  uint32_t(10 * (DateTimeToMSecs(want[k].end) - DateTimeToMSecs(want[k].begin)) / 20000));
        if (k > 0) {
            EXPECT_EQ(got[k].counterBegin, got[k - 1].counterEnd);
        }
    }
}

}  // namespace

TEST_F(ProdTest, PeriodFiveClosesOnMinutesDivisibleByFive)
{
    clock.Set(At(5, 10, 3));
    TProdContainer p(5);
    EXPECT_FALSE(p.Completed());
    uint32_t counter = 1000;
    const auto done = Run(p, At(5, 10, 3), At(5, 10, 10, 40), 20000, counter);
    ExpectSpans(done, {{At(5, 10, 3), At(5, 10, 5)}, {At(5, 10, 5), At(5, 10, 10)}});
    EXPECT_EQ(done[0].counterBegin, 1000u);
}

TEST_F(ProdTest, PeriodSevenHasAShortLastPeriodAcrossTheHour)
{
    clock.Set(At(5, 10, 55, 20));
    TProdContainer p(7);
    uint32_t counter = 0;
    const auto done = Run(p, At(5, 10, 55, 20), At(5, 11, 8), 20000, counter);
    ExpectSpans(done, {{At(5, 10, 55, 20), At(5, 10, 56)},
                       {At(5, 10, 56), At(5, 11, 0)},
                       {At(5, 11, 0), At(5, 11, 7)}});
}

TEST_F(ProdTest, PeriodWithoutValidSamplesIsNotDoneButEarlierOneStaysPending)
{
    clock.Set(At(5, 10, 3));
    TConvDevice dev(1);
    dev.SetProd(std::make_unique<TProdContainer>(5));
    auto poll = [&](TDateTime when, bool valid, uint32_t counter) {
        clock.Set(when);
        TConvData& w = dev.data.BeginWrite();
        if (valid)
            w = MakeSample(1.0f, 0.0f, counter);
        dev.Update();
    };
    poll(At(5, 10, 4), true, 100);
    poll(At(5, 10, 5), true, 150);
    EXPECT_TRUE(dev.ProdDone());
    ASSERT_TRUE(dev.LastProd());
    EXPECT_EQ(dev.LastProd()->counterEnd, 150u);

    // The entry opened at 10:05 gets only its opening sample, the next none.
    poll(At(5, 10, 10), false, 0);
    EXPECT_FALSE(dev.ProdDone());
    poll(At(5, 10, 15), false, 0);
    EXPECT_FALSE(dev.ProdDone());
    EXPECT_FALSE(dev.LastProd());

    // The store that reads the whole ring still finds the closed entry with data.
    const TPendingProd pending = dev.PendingProd();
    ASSERT_EQ(pending.count, 1);
    EXPECT_EQ(DateTimeToMSecs(pending.entries[0].dtBegin), DateTimeToMSecs(At(5, 10, 4)));
    EXPECT_EQ(pending.entries[0].counterBegin, 100u);
    EXPECT_EQ(pending.entries[0].counterEnd, 150u);
    dev.AckProd(pending.seq);
    EXPECT_EQ(dev.PendingProd().count, 0);
}

TEST_F(ClockTest, PendingHoursListTheRingOldestFirstUntilAcknowledged)
{
    clock.Set(At(5, 1, 30));
    TConvDevice dev(1);
    auto poll = [&](TDateTime when) {
        clock.Set(when);
        dev.data.BeginWrite() = MakeSample(1.0f, 0.0f, 0);
        dev.Update();
    };
    poll(At(5, 1, 40));
    EXPECT_EQ(dev.PendingHours().count, 0);

    // Five hours close unacknowledged: the ring still holds the last three,
    // and says that two went round unread.
    for (int h = 2; h <= 6; ++h)
        poll(At(5, h, 0, 10));
    TPendingHours p = dev.PendingHours();
    ASSERT_EQ(p.count, 3);
    EXPECT_EQ(p.overwritten, 2u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(HourOfDay(p.records[k].dt), 3 + k) << k;
    EXPECT_EQ(HourOfDay(dev.LastHour().dt), 5);

    // An hour closing between the read and the acknowledgement stays pending.
    poll(At(5, 7, 0, 10));
    dev.AckHours(p.seq);
    EXPECT_TRUE(dev.HourDone());
    p = dev.PendingHours();
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.overwritten, 0u);
    EXPECT_EQ(HourOfDay(p.records[0].dt), 6);

    dev.AckHours(p.seq - 1);  // a stale acknowledgement changes nothing
    EXPECT_EQ(dev.PendingHours().count, 1);
    dev.AckHours(p.seq);
    EXPECT_FALSE(dev.HourDone());
    EXPECT_EQ(dev.PendingHours().count, 0);

    // The single-record way: clearing the flag acknowledges everything.
    poll(At(5, 8, 0, 10));
    poll(At(5, 9, 0, 10));
    EXPECT_EQ(dev.PendingHours().count, 2);
    dev.ClearHourDone();
    EXPECT_FALSE(dev.HourDone());
    EXPECT_EQ(dev.PendingHours().count, 0);
}

// The store's take while the polling thread closes hours: every take sees the
// hour in progress right after the newest completed hour, never one of them
// twice (in progress and completed) and never a closed hour in neither.
TEST_F(ClockTest, ATakeSeesTheCompletedAndTheHourInProgressAtOneInstant)
{
    clock.Set(At(5, 0, 0, 30));
    TConvDevice dev(1);
    constexpr int kPolls = 60 * 40;  // forty hours, a poll a minute
    std::atomic<bool> done{false};
    std::thread poller([&] {
        for (int k = 0; k < kPolls; ++k) {
            while (dev.PendingHours().count >= 2)  // the store keeps up
                std::this_thread::yield();
            clock.SetMSecs(clock.MSecs() + 60000);
            dev.data.BeginWrite() = MakeSample(1.0f, 0.0f, static_cast<uint32_t>(100 * k));
            dev.Update();
        }
        done = true;
    });
    const auto hourIndex = [](TDateTime dt) { return static_cast<int64_t>(std::floor(dt * 24 + 1e-7)); };
    int64_t lastCompleted = hourIndex(At(5, 0, 0)) - 1;
    int takes = 0;
    bool last = false;
    while (!last) {
        last = done;
        const TDeviceTake take = dev.Take();
        for (int i = 0; i < take.hours.count; ++i) {
            const int64_t h = hourIndex(take.hours.records[static_cast<size_t>(i)].dt);
            ASSERT_EQ(h, lastCompleted + 1) << "take " << takes;
            lastCompleted = h;
        }
        if (take.hourInProgress) {
            ASSERT_EQ(hourIndex(take.hourInProgress->first.dt), lastCompleted + 1) << "take " << takes;
        }
        dev.AckHours(take.hours.seq);
        ++takes;
    }
    poller.join();
    EXPECT_EQ(lastCompleted, hourIndex(At(5, 0, 0)) + 39);
}

// A device polled every second, its belt standing, across one step of the
// wall clock: the step adds nothing to the stopped time, the hour closes
// when the step lands in another hour (also the same hour of another day),
// and the production period in progress keeps the length it really covers.
TEST_F(ClockTest, AClockStepAddsNoStopTimeAndKeepsSpansTrue)
{
    struct Case {
        const char* name;
        TDateTime stepAt;     // wall time of the last poll before the step
        int64_t stepSeconds;
        bool closesHour;
    } const cases[] = {
        {"30 s back 10 s after the hour", At(5, 11, 0, 10), -30, true},
        {"1 h back in mid-hour", At(5, 11, 30), -3600, true},
        {"1 day back", At(5, 11, 30), -86400, true},
        {"30 s back in mid-hour", At(5, 11, 30), -30, false},
        {"1 h forward", At(5, 11, 30), 3600, true},
        {"2 days forward", At(5, 11, 30), 2 * 86400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.Set(IncSecondDT(c.stepAt, -100));
        TConvDevice dev(1);
        dev.SetProd(std::make_unique<TProdContainer>(5));
        uint32_t counter = 1000;
        const auto poll = [&](TDateTime when) {
            clock.Set(when);
            dev.data.BeginWrite() = MakeSample(0.0f, 5.0f, counter += 10);
            return dev.Update(1000);
        };
        TDateTime t = IncSecondDT(c.stepAt, -100);
        for (int k = 0; k <= 100; ++k, t = IncSecondDT(t, 1))
            EXPECT_EQ(poll(t), 0);
        const uint32_t closedBefore = dev.stats.closedCount;
        const int64_t stoppedBefore = dev.stats.Current().stopped;
        // The next poll, one second later, finds the clock moved.
        t = IncSecondDT(c.stepAt, 1 + c.stepSeconds);
        EXPECT_EQ(poll(t), c.stepSeconds * 1000);
        EXPECT_EQ(dev.stats.closedCount - closedBefore, c.closesHour ? 1u : 0u);
        const int64_t stoppedAfterStep = c.closesHour ? dev.stats.Current().stopped
                                                      : dev.stats.Current().stopped - stoppedBefore;
        EXPECT_EQ(stoppedAfterStep, 0);
        // Polls go on; one second each is stopped time again.
        for (int k = 0; k < 10; ++k)
            poll(t = IncSecondDT(t, 1));
        EXPECT_EQ(dev.stats.Current().stopped - (c.closesHour ? 0 : stoppedBefore), 10000);
        const std::optional<TProdEntry> open = dev.ProdInProgress();
        ASSERT_TRUE(open);
        // No span of the period reaches across the step.
        EXPECT_LE(SecondsBetween(open->dtBegin, open->dtEnd), 5 * 60 + 2);
        EXPECT_LE(open->dtBegin, open->dtEnd);
    }
}
