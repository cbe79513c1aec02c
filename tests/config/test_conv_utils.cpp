/*
 * Checks the integer packings in conv_utils: a channel and terminal folded into one USDEV value,
 * an hour key built from a date-time with channel and terminal, the delta between two readings of
 * a counter that wraps at one billion, and a clamp into 0..32767.
 */
#include <gtest/gtest.h>

#include "config/conv_utils.h"
#include "config/datetime.h"

TEST(ConvUtils, USDEVPacksChannelAndTerminal)
{
    EXPECT_EQ(MakeUSDEV(0, 0), 0);
    EXPECT_EQ(MakeUSDEV(3, 2), 3 * 256 + 2);
    // 0x85 keeps its low 7 bits, 0x05, and 0x1FF its low 8, 0xFF, so neither spills into the
    // other's field.
    EXPECT_EQ(MakeUSDEV(0x85, 0x1FF), (0x05 << 8) | 0xFF);  // masks 7 and 8 bits
    EXPECT_EQ(USDEVChannel(MakeUSDEV(3, 1)), 3);
    EXPECT_EQ(USDEVTerminal(MakeUSDEV(3, 1)), 1);
}

struct HourKeyCase {
    int y, mo, d, h, mi, ch, term;
    uint32_t key;
};

TEST(ConvUtils, HourKeyTable)
{
    // Year minus 2000 sits at bit 24, month at 20, day at 15, hour at 10, channel at 5 and
    // terminal at 0; minutes are dropped, and any date before 2000 gives 0.
    const HourKeyCase cases[] = {
        {1999, 12, 31, 23, 59, 0, 0, 0u},                        // before 2000
        {2000, 1, 1, 0, 0, 0, 0, (1u << 20) | (1u << 15)},       // first hour of 2000
        {2015, 4, 16, 8, 5, 1, 2, (15u << 24) | (4u << 20) | (16u << 15) | (8u << 10) | (1u << 5) | 2u},
        {2026, 12, 31, 23, 59, 3, 3, (26u << 24) | (12u << 20) | (31u << 15) | (23u << 10) | (3u << 5) | 3u},
    };
    for (const auto& c : cases) {
        const double dt = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi);
        EXPECT_EQ(MakeHOURKEY(dt, c.ch, c.term), c.key) << c.y << "-" << c.mo << "-" << c.d << " " << c.h;
    }
    // The last millisecond of 1999 still gives 0; the rounding to ms must not move it.
    EXPECT_EQ(MakeHOURKEY(EncodeDateTime(1999, 12, 31, 23, 59, 59, 999), 1, 1), 0u);
}

TEST(ConvUtils, CounterDeltaTable)
{
    // A forward step counts in full; a backward one counts as a wrap, one billion minus a plus b,
    // only while that is at most 499,999,999, else 0: 999999990 to 5 gives 15, while 150 to 140
    // would give 999,999,990 and so gives 0.
    struct Case { uint32_t a, b, delta; } const cases[] = {
        {100, 150, 50},
        {150, 150, 0},
        {150, 141, 0},                  // jitter: 9 back
        {150, 140, 0},                  // 10 back: wrap gives > 499,999,999 -> 0
        {999999990, 5, 15},             // wrap at 1e9
        {500000000, 0, 500000000u > 499999999u ? 0u : 500000000u},
        {500000001, 0, 499999999},      // the largest wrap that counts
        {0, 999999999, 999999999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CounterDelta(c.a, c.b), c.delta) << c.a << " -> " << c.b;
}

TEST(ConvUtils, Clamp16)
{
    EXPECT_EQ(Clamp16(-5), 0);
    EXPECT_EQ(Clamp16(0), 0);
    EXPECT_EQ(Clamp16(32767), 32767);
    EXPECT_EQ(Clamp16(32768), 32767);
    EXPECT_EQ(Clamp16(1LL << 40), 32767);
}
