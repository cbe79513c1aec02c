#pragma once
// Shared definitions of the device address, the hour key, the counter delta,
// the 16-bit clamp and the spacing of axis labels. Used by acquisition,
// storage, reports, displays and viewers.
#include <cstdint>

constexpr int kMaxChannels = 4;
constexpr int kMaxTerminals = 4;
constexpr int kShiftHours = 12;

// 16-bit device address: channel in the high byte (7 bits), terminal in the low byte.
constexpr uint16_t MakeUSDEV(int channel, int terminal)
{
    return static_cast<uint16_t>(((channel & 0x7F) << 8) | (terminal & 0xFF));
}
constexpr int USDEVChannel(uint32_t usdev) { return static_cast<int>((usdev >> 8) & 0x7F); }
constexpr int USDEVTerminal(uint32_t usdev) { return static_cast<int>(usdev & 0xFF); }

// Hour key of an hour record: year-2000, month, day, hour, channel, terminal
// packed into 8/4/5/5/5/5 bits. A date-time before 2000 gives 0.
uint32_t MakeHOURKEY(double dt, int channel, int terminal);

// Increase of a free-running counter from reading a to reading b; allows for
// jitter (a small step back is 0) and a wrap at 1,000,000,000.
uint32_t CounterDelta(uint32_t a, uint32_t b);

// A count stored in a 16-bit column: 0..32767.
constexpr int Clamp16(long long v)
{
    return v < 0 ? 0 : (v > 32767 ? 32767 : static_cast<int>(v));
}

// Axis labels spacing pixels apart, each up to width pixels wide and at
// least gap pixels from the next: only every step-th is written so that none
// runs into the next; 1 when all fit.
int LabelStep(double spacing, int width, int gap = 4);
