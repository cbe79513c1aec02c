#pragma once
// The simulation behind conv-tool simulate: the channels, devices, emulator
// and statistics store of the installation driven by a virtual clock from
// one moment to another, as fast as the machine allows.
//
// Schedule (deterministic): every channel's first step is at the start;
// after a step the channel's next step is at that step's time plus the
// period the step left; the store tick runs at the start + k x 11111 ms;
// at equal times the channels step first, in channel order, then the store
// tick. At the end a last store tick runs and the acquisition stops as the
// orderly stop does (the hour in progress is not written).
//
// Faults replay deterministically on the simulation's own timeline (the
// time from --from at the pace of the polls): during an outage the store
// cannot reach the database; at a clock step the wall clock that the
// devices and the store read jumps by its seconds while the polls go on at
// their pace. --to ends the timeline.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "config/datetime.h"

class TdmDB;

struct TSimulation {
    TDateTime from = 0;
    TDateTime to = 0;
    QString projectFile;     // empty: project/project.xml of the working directory
    QString settingsPath;    // empty: conv_settings.ini of the working directory
    struct TOutage {
        TDateTime from = 0;
        TDateTime to = 0;
    };
    struct TClockStep {
        TDateTime at = 0;
        int64_t seconds = 0;
    };
    std::vector<TOutage> outages;
    std::vector<TClockStep> clockSteps;
    // The end as the orderly stop of the workstation: the hour and the
    // production period in progress are stored as partial records too.
    bool partialsAtEnd = false;
    // Called before the polls of each moment with its time on the timeline
    // and the wall clock's (both in ms): a driver of terminals outside the
    // process keeps them on the simulation's clock with it.
    std::function<void(int64_t paceMs, int64_t wallMs)> onTime;
    // Called now and then with the simulated milliseconds done and in all.
    std::function<void(int64_t done, int64_t total)> progress;
};

struct TSimulationOutcome {
    int startResult = 0;     // of the acquisition set-up: 0 started, 1..4 see TConvDataClient
    int64_t channelSteps = 0;
    int64_t storeTicks = 0;
    int64_t commits = 0;     // store ticks that wrote something
};

// The clock file of terminal-sim: the wall clock's milliseconds, 8 bytes
// little-endian at the start of the open file fd.
bool WriteClockFile(int fd, int64_t wallMs);

// db: the connection the store uses (opened by the store when needed).
TSimulationOutcome RunSimulation(TdmDB& db, const TSimulation& simulation);
