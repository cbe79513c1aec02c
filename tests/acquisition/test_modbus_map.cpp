// Register maps: parsing, the requests they plan, decoding answers into the
// live record (byte orders, scaling, status bits, faults), and the totals of
// real terminals across wraps and jumps.
#include <QDomDocument>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>

#include "acq_test_util.h"
#include "acquisition/modbus_counter.h"
#include "acquisition/modbus_map.h"

namespace {

TMapParseResult Parse(const QString& xml)
{
    QDomDocument doc;
    EXPECT_TRUE(bool(doc.setContent(xml))) << xml.toStdString();
    return ParseModbusMap(doc.documentElement());
}

TModbusMap MapOf(const QString& xml)
{
    TMapParseResult r = Parse(xml);
    EXPECT_TRUE(r.map.has_value()) << r.error.toStdString();
    return r.map ? *r.map : TModbusMap{};
}

}  // namespace

TEST(ModbusMap, ByteOrdersOfOneFloatAndOneCounter)
{
    // 12.5f is 0x41480000, the counter 0x01020304.
    struct Case {
        const char* order;
        uint16_t f0, f1, c0, c1;
    };
    const Case cases[] = {
        {"ABCD", 0x4148, 0x0000, 0x0102, 0x0304},
        {"CDAB", 0x0000, 0x4148, 0x0304, 0x0102},
        {"BADC", 0x4841, 0x0000, 0x0201, 0x0403},
        {"DCBA", 0x0000, 0x4841, 0x0403, 0x0201},
    };
    for (const Case& c : cases) {
        const TModbusMap m = MapOf(QStringLiteral("<regmap name='m'><load reg='0' order='%1'/>"
                                                  "<fcounter reg='2' type='u32' order='%1'/></regmap>")
                                       .arg(QLatin1String(c.order)));
        const uint16_t regs[4] = {c.f0, c.f1, c.c0, c.c1};
        TConvData out{};
        const TDecodeResult r = DecodeModbusRecord(m, regs, 4, out);
        EXPECT_EQ(r.fault, TDecodeFault::None) << c.order;
        EXPECT_EQ(+out.load, 12.5f) << c.order;
        EXPECT_EQ(+out.fcounter, 0x01020304u) << c.order;
        EXPECT_EQ(+out.status, kStatusValid) << c.order;  // derived from the answer

        // The simulator's encoding is the inverse.
        uint16_t back[2];
        EncodeModbusValue(m.fields[kFieldLoad], 12.5, back);
        EXPECT_EQ(back[0], c.f0) << c.order;
        EXPECT_EQ(back[1], c.f1) << c.order;
    }
}

TEST(ModbusMap, IntegerTypesScaleAndOffset)
{
    // speed: i16 tenths with an offset; productivity: i32; load: u16 /100;
    // value3: u32 byte-swapped 16-bit words.
    const TModbusMap m = MapOf(QStringLiteral(
        "<regmap name='m'><load fn='4' reg='10' type='u16' scale='0.01'/>"
        "<speed fn='4' reg='11' type='i16' scale='0,1' offset='1'/>"
        "<productivity fn='4' reg='12' type='i32'/>"
        "<value3 fn='4' reg='14' type='u16' order='BADC'/></regmap>"));
    ASSERT_EQ(m.spanCount, 1);
    EXPECT_EQ(m.spans[0].function, 4);
    EXPECT_EQ(m.spans[0].start, 10);
    EXPECT_EQ(m.spans[0].count, 5);
    const uint16_t regs[5] = {1234, static_cast<uint16_t>(-25), 0xFFFF, 0xFFFE, 0x3412};
    TConvData out{};
    ASSERT_EQ(DecodeModbusRecord(m, regs, 5, out).fault, TDecodeFault::None);
    EXPECT_FLOAT_EQ(+out.load, 12.34f);
    EXPECT_FLOAT_EQ(+out.speed, -1.5f);
    EXPECT_FLOAT_EQ(+out.productivity, -2.0f);
    EXPECT_FLOAT_EQ(+out.value3, 0x1234);
}

TEST(ModbusMap, SpansGroupFieldsByFunctionAndLimit)
{
    // Holding 0..1 and 100..101 fit one request of 102 registers; input
    // registers need their own; with maxspan 50 the holding ones split.
    const QString fields = QStringLiteral("<load reg='0'/><speed reg='100'/><summ fn='4' reg='7'/>");
    const TModbusMap one = MapOf(QStringLiteral("<regmap name='a'>") + fields + QStringLiteral("</regmap>"));
    ASSERT_EQ(one.spanCount, 2);
    EXPECT_EQ(one.spans[0].count, 102);
    EXPECT_EQ(one.registerCount, 104);
    EXPECT_EQ(one.fields[kFieldSpeed].at, 100);
    EXPECT_EQ(one.fields[kFieldSumm].at, 102);

    const TModbusMap split =
        MapOf(QStringLiteral("<regmap name='b' maxspan='50'>") + fields + QStringLiteral("</regmap>"));
    ASSERT_EQ(split.spanCount, 3);
    EXPECT_EQ(split.registerCount, 6);

    // Fields of the native map are one request of 15 registers.
    EXPECT_EQ(NativeModbusMap().spanCount, 1);
    EXPECT_EQ(NativeModbusMap().registerCount, 15);
}

TEST(ModbusMap, MapsThatDoNotMakeSenseAreRefusedWithTheReason)
{
    struct Case {
        const char* xml;
        const char* reason;
    };
    const Case cases[] = {
        {"<regmap name='x'><load reg='0'/><speed reg='1'/></regmap>", "перекрываются"},
        {"<regmap name='x'><load reg='0' type='f32'/></regmap>", "неизвестный тип \"f32\""},
        {"<regmap name='x'><load reg='0' order='ADCB'/></regmap>", "порядок"},
        {"<regmap name='x'><load reg='0' fn='6'/></regmap>", "функция"},
        {"<regmap name='x'><load/></regmap>", "регистр"},
        {"<regmap name='x'><load reg='65535'/></regmap>", "последний регистр"},
        {"<regmap name='x' maxspan='126'><load reg='0'/></regmap>", "maxspan"},
        {"<regmap name='x'><weight reg='0'/></regmap>", "неизвестное поле <weight>"},
        {"<regmap name='x'><load reg='0'/><load reg='4'/></regmap>", "дважды"},
        {"<regmap name='x'><status reg='0' valid='16'/></regmap>", "бит valid"},
        {"<regmap name='x'><load reg='0' min='5' max='1'/></regmap>", "границ"},
        {"<regmap name='x'><load reg='0' scale='0'/></regmap>", "масштаб"},
        {"<regmap name='x' wrap='1'><load reg='0'/></regmap>", "предел счётчика"},
        {"<regmap name='x'><fcounter reg='0' type='float32'/></regmap>", "счётчик"},
        {"<regmap name='x'/>", "нет ни одного поля"},
    };
    for (const Case& c : cases) {
        const TMapParseResult r = Parse(QString::fromUtf8(c.xml));
        EXPECT_FALSE(r.map.has_value()) << c.xml;
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << c.xml << " -> " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QStringLiteral("\"x\""))) << r.error.toStdString();
    }
}

TEST(ModbusMap, StatusBitsAndFaultsOfAnAnswer)
{
    const TModbusMap m = MapOf(QStringLiteral(
        "<regmap name='m'><status reg='0' valid='0' speedfault='3' loadcell='5,6'/>"
        "<load reg='1' min='0' max='100'/><fcounter reg='3' type='u32'/></regmap>"));
    const auto f = [](float v, int k) { return static_cast<uint16_t>(std::bit_cast<uint32_t>(v) >> (k ? 0 : 16)); };
    struct Case {
        const char* what;
        uint16_t regs[5];
        int count;
        TDecodeFault fault;
        uint16_t status;
    };
    const Case cases[] = {
        {"valid", {0x0001, f(5, 0), f(5, 1), 0, 7}, 5, TDecodeFault::None, kStatusValid},
        {"speed fault", {0x0009, f(5, 0), f(5, 1), 0, 7}, 5, TDecodeFault::None, kStatusValid | kStatusSpeedError},
        {"load cell", {0x0041, f(5, 0), f(5, 1), 0, 7}, 5, TDecodeFault::None, kStatusValid | kStatusLoadCellError},
        {"not valid", {0x0008, f(5, 0), f(5, 1), 0, 7}, 5, TDecodeFault::NotValid, 0},
        {"NaN", {0x0001, 0x7FC0, 0x0000, 0, 7}, 5, TDecodeFault::NotANumber, 0},
        {"infinite", {0x0001, 0x7F80, 0x0000, 0, 7}, 5, TDecodeFault::NotANumber, 0},
        {"above range", {0x0001, f(100.5f, 0), f(100.5f, 1), 0, 7}, 5, TDecodeFault::OutOfRange, 0},
        {"counter beyond its wrap", {0x0001, f(5, 0), f(5, 1), 0x3B9A, 0xCA00}, 5, TDecodeFault::OutOfRange, 0},
        {"one register short", {0x0001, f(5, 0), f(5, 1), 0, 7}, 4, TDecodeFault::ByteCount, 0},
    };
    for (const Case& c : cases) {
        TConvData out{};
        out.load = 99;
        const TDecodeResult r = DecodeModbusRecord(m, c.regs, c.count, out);
        EXPECT_EQ(r.fault, c.fault) << c.what;
        EXPECT_EQ(+out.status, c.status) << c.what;
        if (c.fault == TDecodeFault::None) {
            EXPECT_EQ(+out.load, 5.0f) << c.what;
            EXPECT_EQ(+out.fcounter, 7u) << c.what;
        }
    }
    // The simulator's status word is the inverse of the bits.
    EXPECT_EQ(EncodeModbusStatus(m, kStatusValid | kStatusSpeedError | kStatusLoadCellError), 0x0069u);
    EXPECT_EQ(EncodeModbusStatus(NativeModbusMap(), 0x8103), 0x8103u);
}

TEST(TotalsTracker, WrapsAndJumpsOfATerminalsCounter)
{
    // A terminal that carries at most 1 count per ms (3.6 t/h at 1000
    // counts/t, as twice its nominal), polled every second, counter wrapping
    // at 65536.
    struct Step {
        uint32_t raw;
        int64_t ms;
        TTotalsTracker::TJump jump;
        uint32_t accounted;
    };
    const Step steps[] = {
        {65000, 0, TTotalsTracker::TJump::None, 65000},
        {65500, 1000, TTotalsTracker::TJump::None, 65500},
        {400, 2000, TTotalsTracker::TJump::Wrap, 65936},       // 436 counts over the wrap
        {395, 3000, TTotalsTracker::TJump::None, 65931},       // jitter passes as it is
        {900, 4000, TTotalsTracker::TJump::None, 66436},
        {10, 5000, TTotalsTracker::TJump::Backward, 66436},    // reset: adds nothing
        {500, 6000, TTotalsTracker::TJump::None, 66926},
        {40000, 7000, TTotalsTracker::TJump::Forward, 66926},  // replaced: adds nothing
        {40800, 8000, TTotalsTracker::TJump::None, 67726},
        {42800, 10000, TTotalsTracker::TJump::None, 69726},    // a two-second gap carries twice
    };
    TTotalsTracker t;
    t.Configure(65536, 1.0, 0.001);
    for (const Step& s : steps) {
        const TTotalsTracker::TResult r = t.Account(s.raw, 0, s.ms, 0);
        EXPECT_EQ(r.counterJump, s.jump) << "raw " << s.raw;
        EXPECT_EQ(r.counter, s.accounted) << "raw " << s.raw;
    }
}

TEST(TotalsTracker, TheSystemWrapAndAnUnknownBelt)
{
    // Default wrap: the accounted counter is the terminal's own, the wrap
    // left to the counter delta of the hour.
    TTotalsTracker t;
    t.Configure(kDefaultCounterWrap, 0, 0);
    t.Account(999999995, 10.0f, 0, 1000);
    const TTotalsTracker::TResult wrap = t.Account(3, 10.5f, 1000, 1000);
    EXPECT_EQ(wrap.counterJump, TTotalsTracker::TJump::Wrap);
    EXPECT_EQ(wrap.counter, 3u);
    EXPECT_EQ(wrap.summ, 10.5f);
    // Without a known productivity a step back of half the range is a reset,
    // and the total mass going back is one too: both continue from before.
    t.Account(500000000, 11.0f, 2000, 1000);
    const TTotalsTracker::TResult reset = t.Account(100, 0.25f, 3000, 1000);
    EXPECT_EQ(reset.counterJump, TTotalsTracker::TJump::Backward);
    EXPECT_EQ(reset.summJump, TTotalsTracker::TJump::Backward);
    EXPECT_EQ(reset.rawBefore, 500000000u);
    EXPECT_EQ(reset.counter, 500000000u);
    EXPECT_FLOAT_EQ(reset.summ, 11.0f);
    const TTotalsTracker::TResult after = t.Account(150, 0.5f, 4000, 1000);
    EXPECT_EQ(after.counter, 500000050u);
    EXPECT_FLOAT_EQ(after.summ, 11.25f);
}
