/*
 * A motion model of emulated terminals. Configure takes each device's load limits and nominal
 * speed from its float elements. Each Request moves the load of devices 0 and 1 by a step that
 * reverses at the limits and derives devices 2 and 3 from the difference of the first two. It then
 * advances every device's counter, total mass and productivity and copies the polled device's
 * record out. Conversions to 64-bit integers go through TruncInt64, which throws instead of
 * wrapping.
 */
#include "acquisition/emulator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "config/clock.h"
#include "config/values.h"
#include "config/xml_doc.h"

TEmulRequester::TEmulRequester()
{
    // Each device's load starts moving by 0.01 per request.
    for (float& s : loadStep)
        s = 0.01f;
}

namespace {
// Drops the fraction toward zero into a 64-bit integer. A value outside its
// range (or not a number) raises, as the platform's conversion does: the
// step fails and the loop counts it.
long long TruncInt64(long double v)
{
    const long double t = std::trunc(v);
    // NaN fails both comparisons, so it throws as well as values at or beyond 2^63 in size.
    if (!(t >= -0x1p63L && t < 0x1p63L))
        throw std::range_error("emulator value out of the 64-bit range");
    return static_cast<long long>(t);
}

// The absolute value; the most negative value stays as it is (two's
// complement negation wraps).
long long AbsInt64(long long k) { return k == std::numeric_limits<long long>::min() ? k : std::llabs(k); }
}  // namespace

bool TEmulRequester::Configure(const QDomElement& usd)
{
    TRequestChannel::Configure(usd);
    int i = 0;
    for (QDomElement d = FirstChildNamed(usd, QStringLiteral("device")); !d.isNull() && i < kMaxDevices;
         d = NextSiblingNamed(d), ++i) {
        for (QDomElement f = FirstChildNamed(d, QStringLiteral("float")); !f.isNull(); f = NextSiblingNamed(f)) {
            const int id = AttrInt(f, QStringLiteral("id"), -1);
            // Limits are pulled toward the nominal load: with the defaults nom 5, min 0, max 10,
            // minLoad is 0 + 2.5 = 2.5 and maxLoad is 10 - 0.5 × 5 = 7.5.
            if (id == 0) {
                const float load = static_cast<float>(AttrFloat(f, QStringLiteral("nom"), 5.0));
                records[i].load = load;
                minLoad[i] = static_cast<float>(AttrFloat(f, QStringLiteral("min"), 0.0));
                minLoad[i] = static_cast<float>(minLoad[i] + 0.5L * load);
                maxLoad[i] = static_cast<float>(AttrFloat(f, QStringLiteral("max"), 10.0));
                maxLoad[i] = static_cast<float>(maxLoad[i] - 0.5L * (maxLoad[i] - load));
            } else if (id == 1) {
                nomSpeed[i] = static_cast<float>(AttrFloat(f, QStringLiteral("nom"), 0.0));
            }
            // Set after every float element, so it holds the nominal speed once an id 1 element
            // has been read.
            records[i].speed = nomSpeed[i];
        }
    }
    // The emulator never refuses its settings.
    return true;
}

int TEmulRequester::Request(TConvData& out)
{
    SetPeriod(1000);
    const int minute = MinuteOfHour(Clock().Now());
    for (int i = 0; i < deviceCount && i < kMaxDevices; ++i) {
        TConvData& r = records[i];
        // Device 2 carries |round(load0) - load1| × 0.44, device 3 |load0 - load1| × 0.54; both
        // use the loads already updated this step.
        if (i == 2) {
            // Products in extended precision, stored as floats.
            const long long k = AbsInt64(
                TruncInt64(static_cast<double>(std::nearbyint(records[0].load)) - records[1].load));
            r.load = static_cast<float>(static_cast<long double>(k) * 0.44L);
        } else if (i == 3) {
            const long long k = AbsInt64(TruncInt64(static_cast<double>(records[0].load) - records[1].load));
            r.load = static_cast<float>(static_cast<long double>(k) * 0.54L);
        } else {
            r.load = r.load + loadStep[i];
        }
        // The load can pass a limit by one step before the next request brings it back. Devices 2
        // and 3 also flip their step, though they do not add it.
        if (r.load > maxLoad[i])
            loadStep[i] = -loadStep[i];
        if (r.load < minLoad[i])
            loadStep[i] = -loadStep[i];
        // Device i stops for the minute i + 10 of each hour: device 1 at minute 11, device 3 at
        // 13; device 0 never stops.
        r.speed = (i > 0 && minute == i + 10) ? 0.0f : nomSpeed[i];
        const float p = r.load * r.speed;
        // With load 5 and speed 2 the counter gains 10 per request, the total mass 0.01, and
        // productivity reads 36.
        r.fcounter = static_cast<uint32_t>(TruncInt64(static_cast<long double>(r.fcounter) + p));
        r.summ = static_cast<float>(r.summ + 0.001L * p);
        r.productivity = static_cast<float>(p * 3.6L);
        r.status = kStatusValid;
    }
    // An address outside 1..kMaxDevices leaves out untouched, though the model still advances and
    // 0 is returned.
    if (currentAddress >= 1 && currentAddress <= kMaxDevices)
        std::memcpy(&out, &records[currentAddress - 1], sizeof out);
    return 0;
}
