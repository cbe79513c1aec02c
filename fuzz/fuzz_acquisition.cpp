// The acquisition set-up from a mutated project description: the channels,
// devices and production containers it creates, then a few minutes of
// polling across an hour, a day and a month boundary on a virtual clock
// (no threads), the snapshot copy, and the store statements built from the
// completed records.
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "acquisition/data_client.h"
#include "acquisition/global_data.h"
#include "config/clock.h"
#include "config/datetime.h"
#include "fuzz_util.h"
#include "storage/datamodulefb.h"

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

void NoChannels(const char* when)
{
    for (const TRequestChannel* ch : Globals().ConvChannels)
        Check(ch == nullptr, when);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseRussianLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TScratchFile file("project.xml");
    static TVirtualClock clock;
    static TScopedClock useClock(&clock);
    if (!file.Write(data, size))
        return 0;
    clock.Set(EncodeDateTime(2024, 3, 31, 23, 57, 30));
    Globals().Reset();

    Tdm dm;
    {
        TConvDataClient client(dm, TAcquisitionOptions{file.Path(), false});
        const int result = client.StartResult();
        Check(result >= 0 && result <= 4, "start result outside 0..4");
        if (result != 0) {
            NoChannels("a failed start left a channel");
            return 0;
        }
        for (int c = 0; c < 4; ++c) {
            Check(Globals().ConvChannels[c] == client.Channel(c), "channel slot differs from the client's");
            if (const TRequestChannel* ch = client.Channel(c))
                Globals().ConvTermCount[c] = ch->DeviceCount();
        }
        // 20 rounds of every channel, 15 s apart: the hour, the day and the
        // month change, and one-minute production periods complete.
        for (int round = 0; round < 20; ++round) {
            for (int c = 0; c < 4; ++c)
                if (TRequestChannel* ch = client.Channel(c))
                    (void)ch->Step();
            clock.AdvanceMSecs(15000);
            CopySnapshots();
        }
        for (int c = 0; c < 4; ++c) {
            TRequestChannel* ch = client.Channel(c);
            if (!ch)
                continue;
            for (int t = -1; t <= 4; ++t) {
                if (const auto hours = ch->PendingHours(t)) {
                    Check(hours->count >= 0 && hours->count <= 3, "pending hour count outside 0..3");
                    for (int i = 0; i < hours->count; ++i)
                        (void)TdmFb::InsertHour(c, t, hours->records[i]);
                    ch->AckHours(t, hours->seq);
                }
                if (const auto prod = ch->PendingProd(t)) {
                    Check(prod->count >= 0 && prod->count <= 3, "pending period count outside 0..3");
                    for (int i = 0; i < prod->count; ++i)
                        (void)TdmFb::InsertProd(c, t, prod->entries[i], 60);
                    ch->AckProd(t, prod->seq);
                }
            }
        }
    }
    NoChannels("the stop left a channel");
    return 0;
}
