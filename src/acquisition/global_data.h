#pragma once
// The process-wide live state. The snapshot arrays and the shift hour table
// belong to the main thread alone; the polling threads never touch them.
#include <array>
#include <optional>

#include "acquisition/records.h"
#include "config/conv_utils.h"

class TRequestChannel;

struct TGlobalData {
    // Request channels by channel number; null = no channel. Not owned.
    std::array<TRequestChannel*, kMaxChannels> ConvChannels{};
    // Terminals to copy per channel (clamped to 4 by the copy).
    std::array<int, kMaxChannels> ConvTermCount{};
    TConvDataSnap ConvDataSnap[kMaxChannels][kMaxTerminals]{};
    TConvHourStat ConvStatSnap[kMaxChannels][kMaxTerminals]{};
    TConvHourStat ShiftHourStats[kShiftHours][kMaxChannels][kMaxTerminals]{};

    // All zero, no channels (the state at the creation of the main window).
    void Reset();
};

// The one instance of the process.
TGlobalData& Globals();

// The current data record and hour in progress of a terminal, by channel and
// terminal number: nothing outside 0..3, for an empty slot or an invalid
// terminal. Copies taken under the device's lock. Main thread.
std::optional<TConvData> GetConvData(int channel, int terminal);
std::optional<TConvHourStat> GetConvHourStat(int channel, int terminal);
