#pragma once
// Helpers shared by the display tests.
#include "acquisition/global_data.h"
#include "displays/smen_shedule.h"

// Clears the process-wide hour statistics and the shift schedule before and
// after a test.
struct TShiftStateGuard {
    TShiftStateGuard() { Reset(); }
    ~TShiftStateGuard() { Reset(); }
    static void Reset()
    {
        Globals().Reset();
        SmenShedule.Clear();
    }
};
