/*
 * A single TGlobalData lives in a function-local static, and Reset overwrites it with a
 * value-initialised one. The two accessors range-check channel and terminal before asking the
 * registered channel, so out-of-range numbers and empty slots yield nullopt.
 */
#include "acquisition/global_data.h"

#include "acquisition/requester.h"

void TGlobalData::Reset() { *this = TGlobalData{}; }

TGlobalData& Globals()
{
    static TGlobalData data;
    return data;
}

namespace {
TRequestChannel* ChannelAt(int channel, int terminal)
{
    if (channel < 0 || channel >= kMaxChannels || terminal < 0 || terminal >= kMaxTerminals)
        return nullptr;
    return Globals().ConvChannels[channel];
}
}  // namespace

std::optional<TConvData> GetConvData(int channel, int terminal)
{
    if (TRequestChannel* ch = ChannelAt(channel, terminal))
        return ch->CurrentData(terminal);
    return std::nullopt;
}

std::optional<TConvHourStat> GetConvHourStat(int channel, int terminal)
{
    if (TRequestChannel* ch = ChannelAt(channel, terminal))
        return ch->CurrentHour(terminal);
    return std::nullopt;
}
