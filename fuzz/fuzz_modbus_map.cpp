// Register maps from a mutated regmap element: a map is either refused with
// a reason or sound: its requests stay within their limit, every field lies
// inside its request, no two fields share a register, and an answer of the
// planned length decodes.
#include <QDomDocument>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "acquisition/modbus_map.h"
#include "fuzz_util.h"

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseRussianLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDomDocument doc;
    if (!doc.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))))
        return 0;
    const TMapParseResult r = ParseModbusMap(doc.documentElement());
    if (!r.map) {
        Check(!r.error.isEmpty(), "a map refused without a reason");
        return 0;
    }
    const TModbusMap& m = *r.map;
    Check(m.spanCount >= 1 && m.spanCount <= kFieldCount, "span count");
    int total = 0;
    for (int k = 0; k < m.spanCount; ++k) {
        const TModbusSpan& s = m.spans[k];
        Check(s.count >= 1 && s.count <= m.maxSpan && m.maxSpan <= kModbusMaxSpan, "span beyond its limit");
        Check(s.start >= 0 && s.start + s.count <= 65536, "span beyond the registers");
        Check(s.function == 3 || s.function == 4, "span function");
        total += s.count;
    }
    Check(total == m.registerCount, "register count");
    for (int a = 0; a < kFieldCount; ++a) {
        const TModbusField& f = m.fields[a];
        if (!f.present)
            continue;
        const TModbusSpan& s = m.spans[f.span];
        Check(f.function == s.function && f.reg >= s.start && f.reg + f.Width() <= s.start + s.count,
              "field outside its request");
        Check(f.scale != 0, "zero scale");
        for (int b = a + 1; b < kFieldCount; ++b) {
            const TModbusField& g = m.fields[b];
            Check(!g.present || g.function != f.function || g.reg + g.Width() <= f.reg || f.reg + f.Width() <= g.reg,
                  "overlapping fields");
        }
    }
    static uint16_t zeros[kFieldCount * kModbusMaxSpan];
    TConvData out;
    DecodeModbusRecord(m, zeros, m.registerCount, out);
    return 0;
}
