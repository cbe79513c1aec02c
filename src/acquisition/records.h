#pragma once
// The packed live records: one poll of a terminal, its snapshot, one hour of
// statistics, and one production period. Little-endian, no alignment gaps.
#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)

// One poll of one terminal (42 bytes). Float k of the record (value index
// 0..5) lies at offset 2 + 4k.
struct TConvData {
    uint16_t status;       // 0x8000 valid data, 0x0100 speed fault, 0x0003 load-cell fault
    float load;            // value index 0
    float speed;           // 1; below 0.001 the belt stands
    float productivity;    // 2
    float value3;          // 3
    float value4;          // 4
    float summ;            // 5: running total mass, tonnes
    uint32_t fcounter;     // fiscal counter, wraps at 1,000,000,000
    uint8_t reserve[12];
};

// Bytes 0..25 of a TConvData (26 bytes).
struct TConvDataSnap {
    uint16_t status;
    float load;
    float speed;
    float productivity;
    float value3;
    float value4;
    float summ;
};

// One hour of one terminal (32 bytes). stopped is in milliseconds inside the
// device containers and in seconds in ConvStatSnap and ShiftHourStats.
struct TConvHourStat {
    double dt;
    int32_t stopped;
    int32_t linkerr;
    int32_t speederr;
    float hoursumm;
    int32_t fiscsumm;
    uint32_t fcounter;
};

#pragma pack(pop)

static_assert(sizeof(TConvData) == 42);
static_assert(sizeof(TConvDataSnap) == 26);
static_assert(sizeof(TConvHourStat) == 32);
static_assert(offsetof(TConvData, fcounter) == 26);
static_assert(offsetof(TConvHourStat, hoursumm) == 20);

constexpr uint16_t kStatusValid = 0x8000;
constexpr uint16_t kStatusSpeedError = 0x0100;
constexpr uint16_t kStatusLoadCellError = 0x0003;

// One production period of one device.
struct TProdEntry {
    double dtBegin = 0;  // first valid sample of the period; 0 while none came
    double dtEnd = 0;    // last valid sample of the period
    uint32_t counterBegin = 0;
    uint32_t counterEnd = 0;
};

// Value index k (0..5) of a data record or snapshot.
inline float ConvValue(const TConvDataSnap& d, int k)
{
    float v = 0;
    if (k >= 0 && k <= 5)
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&d) + 2 + 4 * k, sizeof v);
    return v;
}
