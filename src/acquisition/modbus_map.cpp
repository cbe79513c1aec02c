/*
 * Reads regmap elements into register maps, groups their fields into read requests, decodes a
 * terminal's concatenated answer into a record, and encodes the reverse. DeviceModbusMap picks the
 * map name and calls ParseModbusMap. That runs ParseField for each child element and then
 * PlanModbusSpans, which sets each field's span and its offset "at" in the joined answer.
 * DecodeModbusRecord relies on those offsets: for each field it takes the registers at "at",
 * orders the bytes with Assemble, widens with RawValue, then scales and checks the value.
 * EncodeModbusValue, EncodeModbusBits and EncodeModbusStatus undo this through Disassemble.
 */
#include "acquisition/modbus_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "config/values.h"
#include "config/xml_doc.h"

namespace {

// Indexed by field id; the same names are the tag names matched in ParseModbusMap.
const char* const kFieldNames[kFieldCount] = {"status", "load", "speed", "productivity",
                                              "value3", "value4", "summ", "fcounter"};

// A number in a map: the regional separator or a point.
std::optional<double> MapNumber(const QString& text)
{
    // The point form is tried first, then ParseFloat's default form.
    if (std::optional<double> v = ParseFloat(text, QStringLiteral(".")))
        return v;
    return ParseFloat(text);
}

std::optional<TRegType> TypeNamed(const QString& t)
{
    // Matched case-insensitively; an unknown name gives nothing, which ParseField refuses.
    static const std::pair<const char*, TRegType> kTypes[] = {{"u16", TRegType::U16},
                                                              {"i16", TRegType::I16},
                                                              {"u32", TRegType::U32},
                                                              {"i32", TRegType::I32},
                                                              {"float32", TRegType::Float32}};
    for (const auto& [name, type] : kTypes)
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return type;
    return std::nullopt;
}

std::optional<TWordOrder> OrderNamed(const QString& t)
{
    static const std::pair<const char*, TWordOrder> kOrders[] = {
        {"ABCD", TWordOrder::ABCD}, {"CDAB", TWordOrder::CDAB}, {"BADC", TWordOrder::BADC}, {"DCBA", TWordOrder::DCBA}};
    for (const auto& [name, order] : kOrders)
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return order;
    return std::nullopt;
}

// Used only by the encoder to choose the clamp range.
bool TypeIsSigned(TRegType t) { return t == TRegType::I16 || t == TRegType::I32; }

// The value's bytes A (most significant) .. D from its registers.
uint32_t Assemble(const TModbusField& f, const uint16_t* r)
{
    // A one-register value under BADC or DCBA has its two bytes swapped, e.g. 0x1234 becomes
    // 0x3412; ABCD and CDAB leave it as is.
    if (f.Width() == 1) {
        const uint16_t w = r[0];
        const bool swap = f.order == TWordOrder::BADC || f.order == TWordOrder::DCBA;
        return swap ? static_cast<uint16_t>((w >> 8) | (w << 8)) : w;
    }
    const auto swap16 = [](uint16_t w) { return static_cast<uint16_t>((w >> 8) | (w << 8)); };
    // With r[0]=0x1122 and r[1]=0x3344: ABCD gives 0x11223344, CDAB gives 0x33441122, BADC gives
    // 0x22114433 and DCBA gives 0x44332211.
    switch (f.order) {
    case TWordOrder::ABCD:
        return (uint32_t(r[0]) << 16) | r[1];
    case TWordOrder::CDAB:
        return (uint32_t(r[1]) << 16) | r[0];
    case TWordOrder::BADC:
        return (uint32_t(swap16(r[0])) << 16) | swap16(r[1]);
    case TWordOrder::DCBA:
        return (uint32_t(swap16(r[1])) << 16) | swap16(r[0]);
    }
    return 0;
}

// The inverse of Assemble. For example, DCBA with v=0x44332211 writes r[0]=0x1122 and r[1]=0x3344
// again.
void Disassemble(const TModbusField& f, uint32_t v, uint16_t* r)
{
    const auto swap16 = [](uint16_t w) { return static_cast<uint16_t>((w >> 8) | (w << 8)); };
    if (f.Width() == 1) {
        // Only the low 16 bits of v are written.
        const auto w = static_cast<uint16_t>(v);
        r[0] = (f.order == TWordOrder::BADC || f.order == TWordOrder::DCBA) ? swap16(w) : w;
        return;
    }
    const auto hi = static_cast<uint16_t>(v >> 16);
    const auto lo = static_cast<uint16_t>(v);
    switch (f.order) {
    case TWordOrder::ABCD:
        r[0] = hi, r[1] = lo;
        break;
    case TWordOrder::CDAB:
        r[0] = lo, r[1] = hi;
        break;
    case TWordOrder::BADC:
        r[0] = swap16(hi), r[1] = swap16(lo);
        break;
    case TWordOrder::DCBA:
        r[0] = swap16(lo), r[1] = swap16(hi);
        break;
    }
}

// The raw value as a number (NaN and infinities of a float pass through).
double RawValue(const TModbusField& f, uint32_t raw)
{
    // The 16-bit types use only the low half of raw. I16 sign-extends, so 0xFFFE gives -2; I32
    // turns 0xFFFFFFFF into -1; Float32 reinterprets the bits.
    switch (f.type) {
    case TRegType::U16:
        return static_cast<uint16_t>(raw);
    case TRegType::I16:
        return static_cast<int16_t>(static_cast<uint16_t>(raw));
    case TRegType::U32:
        return raw;
    case TRegType::I32:
        return static_cast<int32_t>(raw);
    case TRegType::Float32:
        return std::bit_cast<float>(raw);
    }
    return 0;
}

// Lays the fields out back to back: status at register 0, the six floats at 1..12 and the counter
// at 13..14. That makes one function-3 span of 15 registers, so planning cannot find an overlap
// and its error is not looked at.
TModbusMap MakeNativeMap()
{
    TModbusMap m;
    m.name = kNativeMapName;
    int reg = 0;
    for (int id = 0; id < kFieldCount; ++id) {
        TModbusField& f = m.fields[id];
        f.present = true;
        f.function = 3;
        f.reg = reg;
        f.type = id == kFieldStatus ? TRegType::U16 : id == kFieldCounter ? TRegType::U32 : TRegType::Float32;
        reg += f.Width();
    }
    QString error;
    PlanModbusSpans(m, &error);
    return m;
}

// Parses one field element into f; an empty result means it is sound.
QString ParseField(const QDomElement& e, int id, TModbusField& f, TModbusMap& m)
{
    // Starts from defaults, so nothing from an earlier field remains; the default type is u16 for
    // status, u32 for the counter and float32 for the rest.
    f = TModbusField{};
    f.present = true;
    f.type = id == kFieldStatus ? TRegType::U16 : id == kFieldCounter ? TRegType::U32 : TRegType::Float32;
    const QString fn = AttrText(e, QStringLiteral("fn"));
    if (!fn.isEmpty()) {
        const std::optional<int> v = ParseInt(fn);
        // fn is optional (3 is kept); any other value than 3 or 4 is refused.
        if (!v || (*v != 3 && *v != 4))
            return QStringLiteral("функция \"%1\" (нужна 3 или 4)").arg(fn);
        f.function = static_cast<uint8_t>(*v);
    }
    const QString reg = AttrText(e, QStringLiteral("reg"));
    // reg has no default: anything ParseInt does not accept, or anything outside 0..65535, is
    // refused.
    const std::optional<int> r = ParseInt(reg);
    if (!r || *r < 0 || *r > 65535)
        return QStringLiteral("регистр \"%1\" (нужен 0..65535)").arg(reg);
    f.reg = *r;
    const QString type = AttrText(e, QStringLiteral("type"));
    if (!type.isEmpty()) {
        const std::optional<TRegType> t = TypeNamed(type);
        if (!t)
            return QStringLiteral("неизвестный тип \"%1\"").arg(type);
        f.type = *t;
    }
    // Checked only after the type is known, because the width depends on it: reg 65535 passes as
    // u16 but is refused as u32 (65537 > 65536).
    if (f.reg + f.Width() > 65536)
        return QStringLiteral("значение выходит за последний регистр");
    const QString order = AttrText(e, QStringLiteral("order"));
    if (!order.isEmpty()) {
        const std::optional<TWordOrder> o = OrderNamed(order);
        if (!o)
            return QStringLiteral("неизвестный порядок байтов \"%1\"").arg(order);
        f.order = *o;
    }
    for (const auto& [attr, target] : {std::pair{"scale", &f.scale}, std::pair{"offset", &f.offset}}) {
        const QString text = AttrText(e, QLatin1String(attr));
        if (text.isEmpty())
            continue;
        const std::optional<double> v = MapNumber(text);
        if (!v || !std::isfinite(*v))
            return QStringLiteral("%1 \"%2\" не число").arg(QLatin1String(attr), text);
        *target = *v;
    }
    // EncodeModbusValue divides by the scale.
    if (f.scale == 0)
        return QStringLiteral("нулевой масштаб");
    const QString minText = AttrText(e, QStringLiteral("min"));
    const QString maxText = AttrText(e, QStringLiteral("max"));
    if (!minText.isEmpty() || !maxText.isEmpty()) {
        // A bound that is not given stands open as an infinity, so min="0" alone gives 0..+inf.
        const std::optional<double> lo = minText.isEmpty() ? std::optional<double>(-HUGE_VAL) : MapNumber(minText);
        const std::optional<double> hi = maxText.isEmpty() ? std::optional<double>(HUGE_VAL) : MapNumber(maxText);
        if (!lo || !hi || std::isnan(*lo) || std::isnan(*hi))
            return QStringLiteral("границы \"%1\"..\"%2\" не числа").arg(minText, maxText);
        if (*lo > *hi)
            return QStringLiteral("нижняя граница больше верхней");
        f.min = *lo;
        f.max = *hi;
        f.ranged = true;
    }
    if (id == kFieldStatus) {
        // The status bits must fit the status type: 0..15 for a 16-bit type, 0..31 for a 32-bit
        // one. They are stored in the map, not in the field.
        const int bits = f.Width() * 16;
        const auto bit = [&](const char* attr, int* out) -> QString {
            const QString text = AttrText(e, QLatin1String(attr));
            if (text.isEmpty())
                return {};
            const std::optional<int> b = ParseInt(text);
            if (!b || *b < 0 || *b >= bits)
                return QStringLiteral("бит %1 \"%2\" (нужен 0..%3)").arg(QLatin1String(attr), text).arg(bits - 1);
            *out = *b;
            return {};
        };
        if (QString err = bit("valid", &m.validBit); !err.isEmpty())
            return err;
        if (QString err = bit("speedfault", &m.speedBit); !err.isEmpty())
            return err;
        const QString cells = AttrText(e, QStringLiteral("loadcell"));
        // A comma list whose empty parts are skipped; each bit is ORed into the mask, so "0,1"
        // gives 0x3.
        for (const QString& part : cells.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const std::optional<int> b = ParseInt(part);
            if (!b || *b < 0 || *b >= bits)
                return QStringLiteral("бит loadcell \"%1\" (нужен 0..%2)").arg(part).arg(bits - 1);
            m.loadCellMask |= 1u << *b;
        }
        if (f.type == TRegType::Float32)
            return QStringLiteral("слово состояния не может быть float32");
    }
    if (id == kFieldCounter && f.type == TRegType::Float32)
        return QStringLiteral("счётчик не может быть float32");
    return {};
}

}  // namespace

// An id outside the fields gives "?".
const char* ModbusFieldName(int id) { return id >= 0 && id < kFieldCount ? kFieldNames[id] : "?"; }

const TModbusMap& NativeModbusMap()
{
    // Built once on first use; callers get copies or references of this one instance.
    static const TModbusMap m = MakeNativeMap();
    return m;
}

bool PlanModbusSpans(TModbusMap& m, QString* error)
{
    std::array<int, kFieldCount> order{};
    int n = 0;
    for (int id = 0; id < kFieldCount; ++id)
        if (m.fields[id].present)
            order[n++] = id;
    // By function, then register (at most eight: an insertion sort).
    const auto before = [&m](int a, int b) {
        const TModbusField& x = m.fields[a];
        const TModbusField& y = m.fields[b];
        return x.function != y.function ? x.function < y.function : x.reg < y.reg;
    };
    for (int k = 1; k < n; ++k)
        for (int j = k; j > 0 && before(order[j], order[j - 1]); --j)
            std::swap(order[j], order[j - 1]);
    m.spanCount = 0;
    m.registerCount = 0;
    for (int k = 0; k < n; ++k) {
        TModbusField& f = m.fields[order[k]];
        TModbusSpan* s = m.spanCount > 0 ? &m.spans[m.spanCount - 1] : nullptr;
        // The fields are sorted and a span ends at its last field's end, so a field that starts
        // before that end overlaps the field just placed.
        if (s && s->function == f.function && f.reg < s->start + s->count) {
            if (error)
                *error = QStringLiteral("поля %1 и %2 перекрываются")
                             .arg(QLatin1String(ModbusFieldName(order[k - 1])), QLatin1String(ModbusFieldName(order[k])));
            return false;
        }
        // A new span starts for the first field, on a change of function, or when extending would
        // pass maxSpan. For example, with maxSpan 10, fields at 0 and 9 (both two registers wide)
        // need 11 registers, so the second opens a span at 9.
        if (!s || s->function != f.function || f.reg + f.Width() - s->start > m.maxSpan) {
            s = &m.spans[m.spanCount++];
            s->function = f.function;
            s->start = f.reg;
            s->count = 0;
        } else {
            // The span is extended, gaps included: fields at 0 (u16) and 5 (float32) make one span
            // of 7 registers, and registers 1..4 are read but not used.
            m.registerCount -= s->count;
        }
        s->count = f.reg + f.Width() - s->start;
        m.registerCount += s->count;
        f.span = m.spanCount - 1;
    }
    // The offsets in the concatenated answer.
    int at = 0;
    std::array<int, kFieldCount> spanAt{};
    for (int i = 0; i < m.spanCount; ++i) {
        spanAt[i] = at;
        at += m.spans[i].count;
    }
    for (TModbusField& f : m.fields)
        if (f.present)
            f.at = spanAt[f.span] + (f.reg - m.spans[f.span].start);
    return true;
}

TMapParseResult ParseModbusMap(const QDomElement& regmap)
{
    TMapParseResult result;
    TModbusMap m;
    // Read first so that every refusal can name the map.
    m.name = AttrText(regmap, QStringLiteral("name"));
    const auto refuse = [&result, &m](const QString& why) {
        result.error = QStringLiteral("карта регистров \"%1\": %2").arg(m.name, why);
        return result;
    };
    const QString wrap = AttrText(regmap, QStringLiteral("wrap"));
    if (!wrap.isEmpty()) {
        const std::optional<double> v = MapNumber(wrap);
        // Must be a whole number from 2 to 2^32; the negated test also refuses NaN.
        if (!v || !(*v >= 2 && *v <= 4294967296.0) || *v != std::floor(*v))
            return refuse(QStringLiteral("предел счётчика \"%1\" (нужно целое 2..4294967296)").arg(wrap));
        // 2^32 means a counter that uses all of its 32 bits: it wraps by itself.
        m.wrap = *v >= 4294967296.0 ? 0u : static_cast<uint32_t>(*v);
    }
    const QString counts = AttrText(regmap, QStringLiteral("countspertonne"));
    if (!counts.isEmpty()) {
        const std::optional<double> v = MapNumber(counts);
        if (!v || !std::isfinite(*v) || *v <= 0)
            return refuse(QStringLiteral("countspertonne \"%1\" не положительное число").arg(counts));
        m.countsPerTonne = *v;
    }
    const QString span = AttrText(regmap, QStringLiteral("maxspan"));
    if (!span.isEmpty()) {
        const std::optional<int> v = ParseInt(span);
        if (!v || *v < 2 || *v > kModbusMaxSpan)
            return refuse(QStringLiteral("maxspan \"%1\" (нужно 2..%2)").arg(span).arg(kModbusMaxSpan));
        m.maxSpan = *v;
    }
    bool any = false;
    // Text and comment nodes are skipped; tags are matched exactly, case included.
    for (QDomNode n = regmap.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (e.isNull())
            continue;
        int id = -1;
        for (int k = 0; k < kFieldCount; ++k)
            if (e.tagName() == QLatin1String(kFieldNames[k]))
                id = k;
        if (id < 0)
            return refuse(QStringLiteral("неизвестное поле <%1>").arg(e.tagName()));
        if (m.fields[id].present)
            return refuse(QStringLiteral("поле %1 задано дважды").arg(e.tagName()));
        // ParseField writes straight into the map's field, which is harmless because a refused map
        // is never returned.
        if (const QString err = ParseField(e, id, m.fields[id], m); !err.isEmpty())
            return refuse(QStringLiteral("поле %1: %2").arg(e.tagName(), err));
        any = true;
    }
    if (!any)
        return refuse(QStringLiteral("нет ни одного поля"));
    QString error;
    if (!PlanModbusSpans(m, &error))
        return refuse(error);
    result.map = std::move(m);
    return result;
}

std::optional<TModbusMap> DeviceModbusMap(const QDomElement& usd, const QDomElement& device, QString* error)
{
    // The device's attribute overrides the usd's; no name or "native" gives the built-in map.
    QString name = AttrText(device, QStringLiteral("map"));
    if (name.isEmpty())
        name = AttrText(usd, QStringLiteral("map"));
    if (name.isEmpty() || name == kNativeMapName)
        return NativeModbusMap();
    // The first regmap with the name is used and any later one is ignored. A refused map gives
    // nothing, with the parse error.
    for (QDomElement m = FirstChildNamed(usd.parentNode(), QStringLiteral("regmap")); !m.isNull(); m = NextSiblingNamed(m)) {
        if (AttrText(m, QStringLiteral("name")) != name)
            continue;
        TMapParseResult r = ParseModbusMap(m);
        if (!r.map && error)
            *error = r.error;
        return r.map;
    }
    if (error)
        *error = QStringLiteral("нет карты регистров \"%1\"").arg(name);
    return std::nullopt;
}

TDecodeResult DecodeModbusRecord(const TModbusMap& m, const uint16_t* regs, int count, TConvData& out)
{
    std::memset(&out, 0, sizeof out);
    // count must equal the planned total of all spans, whose answers are joined in span order.
    if (count != m.registerCount || (count > 0 && !regs))
        return {TDecodeFault::ByteCount, -1};
    // A map without a status field gives a record whose status has only the valid bit.
    uint16_t status = kStatusValid;
    for (int id = 0; id < kFieldCount; ++id) {
        const TModbusField& f = m.fields[id];
        if (!f.present)
            continue;
        const uint32_t raw = Assemble(f, regs + f.at);
        if (id == kFieldStatus) {
            // With no status bits mapped, the low 16 bits are taken as the record's own status and
            // its valid bit must be set. Otherwise the mapped valid bit must be set, and the
            // mapped fault bits add flags.
            if (m.StatusAsRecord()) {
                status = static_cast<uint16_t>(raw);
                if (!(status & kStatusValid))
                    return {TDecodeFault::NotValid, id};
            } else {
                if (m.validBit >= 0 && !((raw >> m.validBit) & 1u))
                    return {TDecodeFault::NotValid, id};
                if (m.speedBit >= 0 && ((raw >> m.speedBit) & 1u))
                    status |= kStatusSpeedError;
                if (raw & m.loadCellMask)
                    status |= kStatusLoadCellError;
            }
            // The status is neither scaled nor range-checked.
            continue;
        }
        const double raw_v = RawValue(f, raw);
        if (!std::isfinite(raw_v))
            return {TDecodeFault::NotANumber, id};
        const double v = raw_v * f.scale + f.offset;
        if (!std::isfinite(v))
            return {TDecodeFault::NotANumber, id};
        if (f.ranged && !(v >= f.min && v <= f.max))
            return {TDecodeFault::OutOfRange, id};
        if (id == kFieldCounter) {
            // The counter is rounded to a whole number and must lie in 0..wrap-1, with 2^32 as the
            // limit when wrap is 0. For example, wrap 10000 and a value of 10000.4 are refused.
            const double c = std::nearbyint(v);
            const double limit = m.wrap == 0 ? 4294967296.0 : static_cast<double>(m.wrap);
            if (!(c >= 0 && c < limit))
                return {TDecodeFault::OutOfRange, id};
            out.fcounter = static_cast<uint32_t>(c);
            continue;
        }
        // A value beyond the range of a float is as good as infinite.
        if (std::fabs(v) > 3.4028234663852886e38)
            return {TDecodeFault::OutOfRange, id};
        const float fv = static_cast<float>(v);
        // The fields from load onward are written as floats from byte 2 in steps of 4, so load
        // goes to byte 2 and summ (id 6) to byte 22.
        std::memcpy(reinterpret_cast<uint8_t*>(&out) + 2 + 4 * (id - kFieldLoad), &fv, sizeof fv);
    }
    // Set only after every field has passed.
    out.status = status;
    return {};
}

void EncodeModbusValue(const TModbusField& f, double v, uint16_t* regs)
{
    // A non-finite v is passed on as is: float32 carries it and the integer types write 0. For
    // example, scale 0.1 and v 12.34 give raw 123.4, rounded to 123.
    const double raw = std::isfinite(v) ? (v - f.offset) / f.scale : v;
    uint32_t bits = 0;
    switch (f.type) {
    case TRegType::Float32:
        bits = std::bit_cast<uint32_t>(static_cast<float>(raw));
        break;
    default: {
        const double r = std::isfinite(raw) ? std::nearbyint(raw) : 0;
        if (TypeIsSigned(f.type))
            bits = static_cast<uint32_t>(static_cast<int64_t>(std::clamp(r, -2147483648.0, 2147483647.0)));
        else
            bits = static_cast<uint32_t>(static_cast<uint64_t>(std::clamp(r, 0.0, 4294967295.0)));
        break;
    }
    }
    Disassemble(f, bits, regs);
}

void EncodeModbusBits(const TModbusField& f, uint32_t bits, uint16_t* regs) { Disassemble(f, bits, regs); }

uint32_t EncodeModbusStatus(const TModbusMap& m, uint16_t status)
{
    // The inverse of the status decode. For example, validBit 15 and speedBit 8 with a status that
    // is valid and has a speed fault give 0x8100; a load-cell fault sets every bit of the mask.
    if (m.StatusAsRecord())
        return status;
    uint32_t w = 0;
    if (m.validBit >= 0 && (status & kStatusValid))
        w |= 1u << m.validBit;
    if (m.speedBit >= 0 && (status & kStatusSpeedError))
        w |= 1u << m.speedBit;
    if (status & kStatusLoadCellError)
        w |= m.loadCellMask;
    return w;
}
