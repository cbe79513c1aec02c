#include <gtest/gtest.h>

#include "acquisition/global_data.h"
#include "config/clock.h"
#include "config/xml_doc.h"
#include "displays/shift_hours.h"
#include "displays/smen_shedule.h"
#include "displays_test_util.h"

namespace {
TDateTime at(int d, int h, int mi = 0) { return EncodeDateTime(2024, 3, d, h, mi); }

struct FilingTest : ::testing::Test {
    TShiftStateGuard guard;
    // An 8-hour shift from 5 March 08:00, now 10:30.
    void setShift()
    {
        clock.Set(at(5, 10, 30));
        QDomDocument doc = LoadXmlText(R"(<duty begin="8" hours="8"/>)").doc;
        SmenShedule.Register(QDomElement(), doc.documentElement(), at(5, 0));
    }
    TVirtualClock clock;
    TScopedClock scoped{&clock};
};

TConvHourStat stat(TDateTime dt, int fiscsumm)
{
    TConvHourStat s{};
    s.dt = dt;
    s.fiscsumm = fiscsumm;
    s.stopped = 7;
    return s;
}
}  // namespace

TEST_F(FilingTest, FilesEachCountedTerminalAtItsHour)
{
    setShift();
    TGlobalData& g = Globals();
    g.ConvTermCount = {2, 0, 1, 6};  // a zero count skips only its channel; 6 counts as 4
    g.ConvStatSnap[0][0] = stat(at(5, 10, 29), 100);  // hour index 2
    g.ConvStatSnap[0][1] = stat(at(5, 8, 0), 101);    // exactly at the begin: hour 0
    g.ConvStatSnap[1][0] = stat(at(5, 10, 29), 110);  // channel 1 counts no terminal
    g.ConvStatSnap[2][0] = stat(at(5, 15, 59), 120);  // the last hour: 7
    g.ConvStatSnap[2][1] = stat(at(5, 10, 29), 121);  // beyond the count of channel 2
    g.ConvStatSnap[3][0] = stat(at(5, 7, 59), 130);   // before the shift
    g.ConvStatSnap[3][1] = stat(at(5, 16, 0), 131);   // at the end
    g.ConvStatSnap[3][2] = stat(0, 132);              // no hour yet
    g.ConvStatSnap[3][3] = stat(at(5, 9, 1), 133);    // hour 1

    FileShiftHourStats();

    struct Slot { int h, c, t, fiscsumm; } const filed[] = {
        {2, 0, 0, 100}, {0, 0, 1, 101}, {7, 2, 0, 120}, {1, 3, 3, 133},
    };
    int nonZero = 0;
    for (int h = 0; h < kShiftHours; ++h)
        for (int c = 0; c < kMaxChannels; ++c)
            for (int t = 0; t < kMaxTerminals; ++t)
                if (g.ShiftHourStats[h][c][t].dt != 0)
                    ++nonZero;
    EXPECT_EQ(nonZero, 4);
    for (const Slot& s : filed) {
        SCOPED_TRACE(std::to_string(s.h) + "/" + std::to_string(s.c) + "/" + std::to_string(s.t));
        const TConvHourStat& r = g.ShiftHourStats[s.h][s.c][s.t];
        EXPECT_EQ(r.fiscsumm, s.fiscsumm);
        EXPECT_EQ(r.stopped, 7);
        EXPECT_EQ(r.dt, g.ConvStatSnap[s.c][s.t].dt);
    }
    EXPECT_EQ(g.ConvTermCount[3], 6);  // the count itself is left alone
}

TEST_F(FilingTest, NothingIsFiledWithoutAShift)
{
    TGlobalData& g = Globals();
    g.ConvTermCount = {1, 0, 0, 0};
    g.ConvStatSnap[0][0] = stat(0.01, 100);  // a dt that hour index 0 of an unset shift would take
    SmenShedule.hourCount = 1;              // even with an hour count, beginTime 0 means no shift
    FileShiftHourStats();
    EXPECT_EQ(g.ShiftHourStats[0][0][0].fiscsumm, 0);
}

TEST(ShiftFrames, RefreshRunsInRegistrationOrder)
{
    std::vector<int> calls;
    const int a = AddShiftFrameRefresh([&] { calls.push_back(1); });
    const int b = AddShiftFrameRefresh([&] { calls.push_back(2); });
    const int c = AddShiftFrameRefresh([&] { calls.push_back(3); });
    RefreshShiftFrames();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    RemoveShiftFrameRefresh(b);
    calls.clear();
    RefreshShiftFrames();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    RemoveShiftFrameRefresh(a);
    RemoveShiftFrameRefresh(c);
    calls.clear();
    RefreshShiftFrames();
    EXPECT_TRUE(calls.empty());
}
