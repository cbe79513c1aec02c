// Decoding of terminal answers: a register map built from the first bytes
// of the input (fields, functions, registers, types, byte orders, scales,
// ranges, status bits), the answer from the rest. The decoded record is
// valid exactly when no fault is reported, and then holds only finite
// values inside the map's ranges.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acquisition/modbus_map.h"

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// Reads the input front to back. Once the bytes run out, Next returns 0, so a short input still
// builds a whole map from zero bytes. Rest and Left give the unread tail, and that tail becomes
// the answer.
class TBytes {
public:
    TBytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    uint8_t Next() { return at_ < n_ ? d_[at_++] : 0; }
    const uint8_t* Rest() const { return d_ + at_; }
    size_t Left() const { return n_ - at_; }

private:
    const uint8_t* d_;
    size_t n_;
    size_t at_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TBytes in(data, size);
    TModbusMap m;
    const uint8_t mode = in.Next();
    // An odd first byte takes the native map and skips span planning. Bit 1 of the same byte later
    // decides whether the answer is cut to the map's length.
    if (mode & 1) {
        m = NativeModbusMap();
    } else {
        static const double kScales[] = {1, 0.1, 0.01, 0.001, 10, -1, 1e-30, 1e30};
        // Each field uses three bytes. Byte b holds presence (bit 0), function 4 or 3 (bit 1),
        // type (bits 2 to 4, mod 5), word order (bits 5 and 6) and the high register page (bit 7).
        // The next byte is the low register part, and byte s holds scale, offset and range.
        for (int id = 0; id < kFieldCount; ++id) {
            const uint8_t b = in.Next();
            TModbusField& f = m.fields[id];
            f.present = b & 1;
            f.function = (b & 2) ? 4 : 3;
            f.type = static_cast<TRegType>((b >> 2) % 5);
            // The status and counter fields are never Float32. That choice becomes U32.
            if ((id == kFieldStatus || id == kFieldCounter) && f.type == TRegType::Float32)
                f.type = TRegType::U32;
            f.order = static_cast<TWordOrder>((b >> 5) & 3);
            f.reg = in.Next() % 140 + ((b & 0x80) ? 65400 : 0);
            // A field that runs past the last register is dropped. For example, 65400 + 139 =
            // 65539 exceeds 65536.
            if (f.reg + f.Width() > 65536)
                f.present = false;
            const uint8_t s = in.Next();
            f.scale = kScales[s & 7];
            f.offset = (s >> 3) & 1 ? -5.5 : 0;
            f.ranged = (s >> 4) & 1;
            f.min = -100;
            f.max = 1000;
        }
        const uint8_t bits = in.Next();
        // The bit numbers share bits. For bits = 0x23, validBit = (0x23 >> 1) % 16 = 1, and bit 5
        // is set, so speedBit = (0x23 >> 2) % 16 = 8.
        m.validBit = (bits & 1) ? (bits >> 1) % 16 : -1;
        m.speedBit = (bits & 0x20) ? (bits >> 2) % 16 : -1;
        m.loadCellMask = in.Next() & 0x0F;
        // Bit 6 gives a wrap of 65536, otherwise bit 7 gives 0 and the counter check at the end is
        // skipped, and otherwise the default wrap applies.
        m.wrap = (bits & 0x40) ? 65536u : ((bits & 0x80) ? 0u : kDefaultCounterWrap);
        // Requests are 2 to 125 registers long.
        m.maxSpan = 2 + in.Next() % 124;
        if (!PlanModbusSpans(m, nullptr))
            return 0;
        int total = 0;
        for (int k = 0; k < m.spanCount; ++k) {
            Check(m.spans[k].count >= 1 && m.spans[k].count <= m.maxSpan, "span beyond its limit");
            total += m.spans[k].count;
        }
        Check(total == m.registerCount, "register count is not the sum of the spans");
    }

    // The answer: whatever registers are left, sometimes one short or long.
    static uint16_t regs[kFieldCount * kModbusMaxSpan + 1];
    // Registers are big-endian byte pairs. An odd trailing byte is ignored, and the count is
    // capped at the buffer size.
    const size_t n = std::min<size_t>(in.Left() / 2, sizeof regs / sizeof regs[0]);
    for (size_t k = 0; k < n; ++k)
        regs[k] = static_cast<uint16_t>((in.Rest()[2 * k] << 8) | in.Rest()[2 * k + 1]);
    // With bit 1 set, every supplied register is passed, so the count can differ from
    // registerCount. A successful decode must then still have the planned length.
    const int count = (mode & 2) ? static_cast<int>(n) : std::min(static_cast<int>(n), m.registerCount);
    TConvData out;
    // The 0xA5 fill makes any field the decoder leaves unwritten show as nonzero, so the zero and
    // finiteness checks catch it.
    std::memset(&out, 0xA5, sizeof out);
    const TDecodeResult r = DecodeModbusRecord(m, regs, count, out);
    if (r.fault != TDecodeFault::None) {
        Check(!(out.status & kStatusValid), "a fault left the record valid");
        return 0;
    }
    Check(count == m.registerCount, "decoded an answer of the wrong length");
    Check(out.status & kStatusValid, "a decoded record without the valid bit");
    for (int id = kFieldLoad; id <= kFieldSumm; ++id) {
        float v;
        // The values are read as consecutive 4-byte floats that start at byte 2 of TConvData, one
        // for each field from kFieldLoad to kFieldSumm.
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&out) + 2 + 4 * (id - kFieldLoad), sizeof v);
        Check(std::isfinite(v), "a decoded value is not finite");
        const TModbusField& f = m.fields[id];
        if (f.present && f.ranged)
            Check(v >= static_cast<float>(f.min) && v <= static_cast<float>(f.max), "a decoded value outside its range");
        if (!f.present)
            Check(v == 0, "a field the map lacks is not zero");
    }
    if (m.wrap != 0)
        Check(out.fcounter < m.wrap, "a counter beyond its wrap");
    return 0;
}
