/*
 * Packs hour keys, measures counter increases across jitter and wrap, and picks how many axis
 * labels to skip.
 */
#include "config/conv_utils.h"

#include <cmath>

#include "config/datetime.h"

uint32_t MakeHOURKEY(double dt, int channel, int terminal)
{
    const TDateParts p = DecodeDateTime(dt);
    if (p.year < 2000)
        return 0;
    // Fields are masked, not range-checked, so a year past 2255 wraps into the low 8 bits.
    return (static_cast<uint32_t>(p.year - 2000) & 0xFF) << 24
         | (static_cast<uint32_t>(p.month) & 0x0F) << 20
         | (static_cast<uint32_t>(p.day) & 0x1F) << 15
         | (static_cast<uint32_t>(p.hour) & 0x1F) << 10
         | (static_cast<uint32_t>(channel) & 0x1F) << 5
         | (static_cast<uint32_t>(terminal) & 0x1F);
}

uint32_t CounterDelta(uint32_t a, uint32_t b)
{
    if (b >= a)
        return b - a;
    // For example a=100, b=95 gives 0 as jitter.
    if (a - b < 10)
        return 0;
    const uint64_t wrapped = uint64_t(b) + 1000000000ull - uint64_t(a);
    // For example a=999999995, b=3 gives 8; a=100, b=50 wraps to 999999950, over half the range,
    // so 0.
    return wrapped > 499999999ull ? 0 : static_cast<uint32_t>(wrapped);
}

int LabelStep(double spacing, int width, int gap)
{
    if (!(spacing > 0))
        return 1;
    const double needed = double(width) + gap;
    // The 1e-9 keeps an exact quotient from rounding up: spacing 10, width 26, gap 4 gives 30/10,
    // step 3.
    const double step = std::ceil(needed / spacing - 1e-9);
    return step < 1 ? 1 : (step > 1e6 ? 1000000 : static_cast<int>(step));
}
