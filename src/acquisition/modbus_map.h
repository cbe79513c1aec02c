#pragma once
// Register maps of field-bus terminals: where each value of a terminal's
// record lies in its holding (function 03) or input (function 04) registers,
// how it is encoded, and which requests read it. A map is data: one map
// serves every terminal of a make. Parsing and decoding are pure (no line,
// no clock), so that they test and fuzz without a socket.
#include <QDomElement>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "acquisition/records.h"

enum class TRegType : uint8_t { U16, I16, U32, I32, Float32 };
// Byte order of a value: A is its most significant byte. ABCD is the order
// on the wire of a big-endian value in consecutive registers.
enum class TWordOrder : uint8_t { ABCD, CDAB, BADC, DCBA };

// The fields of a terminal record, in the order of the record.
enum TModbusFieldId : int { kFieldStatus, kFieldLoad, kFieldSpeed, kFieldProductivity, kFieldValue3, kFieldValue4,
                            kFieldSumm, kFieldCounter, kFieldCount };
const char* ModbusFieldName(int id);

struct TModbusField {
    bool present = false;
    uint8_t function = 3;  // 3 holding, 4 input registers
    int reg = 0;           // register address in the request (0-based)
    TRegType type = TRegType::Float32;
    TWordOrder order = TWordOrder::ABCD;
    double scale = 1;      // value = raw * scale + offset
    double offset = 0;
    double min = 0;        // plausible range of the value (both inclusive)
    double max = 0;
    bool ranged = false;   // min/max given
    int span = 0;          // the request that reads it (index into spans)
    int at = 0;            // its first register in the concatenated answer

    int Width() const { return (type == TRegType::U16 || type == TRegType::I16) ? 1 : 2; }
};

// One read request: count registers from start with the given function.
struct TModbusSpan {
    uint8_t function = 3;
    int start = 0;
    int count = 0;
};

constexpr int kModbusMaxSpan = 125;  // registers one read may ask for
constexpr uint32_t kDefaultCounterWrap = 1000000000u;

struct TModbusMap {
    QString name;
    std::array<TModbusField, kFieldCount> fields{};
    // Status read from the terminal: the bits that mean valid data, a speed
    // fault and a load-cell fault (-1 / 0: not given). With none of them the
    // word is taken as the live record's own status word (bit 15 valid).
    int validBit = -1;
    int speedBit = -1;
    uint32_t loadCellMask = 0;
    // The terminal's counter wraps here; counts per tonne of mass.
    uint32_t wrap = kDefaultCounterWrap;
    double countsPerTonne = 1000;
    int maxSpan = kModbusMaxSpan;

    std::array<TModbusSpan, kFieldCount> spans{};
    int spanCount = 0;
    int registerCount = 0;  // of all spans together

    bool StatusAsRecord() const { return validBit < 0 && speedBit < 0 && loadCellMask == 0; }
};

// The built-in map "native": holding registers from 0 carry the live record
// as it is laid out (status u16; load, speed, productivity, value3, value4,
// summ float32; counter u32), each value big-endian (ABCD).
const TModbusMap& NativeModbusMap();
inline const QString kNativeMapName = QStringLiteral("native");

struct TMapParseResult {
    std::optional<TModbusMap> map;
    QString error;  // why the map is refused (empty when map is set)
};

// Reads a regmap element:
//   <regmap name="..." wrap="..." countspertonne="..." maxspan="...">
//     <status fn="3" reg="0" type="u16" valid="15" speedfault="8" loadcell="0,1"/>
//     <load fn="4" reg="2" type="float32" order="CDAB" scale="1" offset="0" min="0" max="100"/>
//     ... speed, productivity, value3, value4, summ, fcounter
//   </regmap>
// and groups its fields into requests. Refused: an unknown field, function,
// type or order; a field given twice; overlapping fields; registers beyond
// the address space; a span limit outside 2..125; a status bit beyond its
// type; min above max; a zero or non-finite scale; a wrap below 2.
TMapParseResult ParseModbusMap(const QDomElement& regmap);
// The map of a device element of a usd element: the device's attribute map,
// else the usd's, else the built-in one; the named regmap elements are
// children of the usd's parent (daqsystem). Nothing, with error, when the
// name is unknown or the map is refused.
std::optional<TModbusMap> DeviceModbusMap(const QDomElement& usd, const QDomElement& device, QString* error);
// Groups the present fields of m into requests (fields of one function,
// sorted by register, while a request stays within maxSpan registers) and
// sets their span and at. False with error on overlapping fields.
bool PlanModbusSpans(TModbusMap& m, QString* error);

enum class TDecodeFault : uint8_t { None, ByteCount, NotANumber, OutOfRange, NotValid };

struct TDecodeResult {
    TDecodeFault fault = TDecodeFault::None;
    int field = -1;  // the field at fault
};

// Decodes the answers of all spans of m, concatenated (count registers),
// into out (cleared first). On success out.status has bit 15 set; on a
// fault out stays without it. Allocation-free.
TDecodeResult DecodeModbusRecord(const TModbusMap& m, const uint16_t* regs, int count, TConvData& out);

// The registers that encode value v of field f (the inverse of decoding,
// for the terminal simulator): writes f.Width() registers to regs.
void EncodeModbusValue(const TModbusField& f, double v, uint16_t* regs);
// The registers of a raw value (bits as the terminal keeps them).
void EncodeModbusBits(const TModbusField& f, uint32_t bits, uint16_t* regs);
// The status word a map's terminal would serve for the record's status.
uint32_t EncodeModbusStatus(const TModbusMap& m, uint16_t status);
