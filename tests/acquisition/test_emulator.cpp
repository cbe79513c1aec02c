// The terminal emulator: values from the description, the motion model and
// the answer to the polled device.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "acq_test_util.h"
#include "acquisition/emulator.h"

namespace {

// Installs a virtual clock at 10:00 for every test, so the minute-dependent stops do not follow
// the real time.
class EmulatorTest : public ::testing::Test {
protected:
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 10, 0)};
    TScopedClock scope{&clock};

    // attrs fills %1 and devices fills %2, so extra usd attributes go inside the opening tag.
    static QString Usd(const QString& devices, const QString& attrs = QString())
    {
        return QStringLiteral("<usd protocol='emul' %1>%2</usd>").arg(attrs, devices);
    }
};

}  // namespace

TEST_F(EmulatorTest, ConfigureTakesNominalValuesAndBounds)
{
    struct Case {
        const char* floats;
        float load, minLoad, maxLoad, speed;
    } cases[] = {
        {"<float id='0' nom='4' min='0' max='8'/><float id='1' nom='2'/>", 4, 2, 6, 2},
        {"<float id='0'/>", 5, 2.5f, 7.5f, 0},
        // Regional decimal comma; every float refreshes the speed.
        {"<float id='1' nom='1,6'/><float id='0' nom='6' min='1' max='12'/>", 6, 4, 9, 1.6f},
        {"<float id='7' nom='3'/><float id='x' nom='3'/>", 0, 0, 0, 0},
        // A point under the Russian settings is still a decimal point: the
        // belt runs. A speed that is no number keeps its default.
        {"<float id='1' nom='2.5'/><float id='0' nom='4.5' min='0.5' max='abc'/>", 4.5f, 2.75f, 7.25f, 2.5f},
        {"<float id='1' nom='fast'/>", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.floats);
        TXmlSnippet x(Usd(QStringLiteral("<device>%1</device>").arg(QLatin1String(c.floats))));
        TEmulRequester emu;
        // Configure accepts every case, including unknown ids and unreadable numbers.
        EXPECT_TRUE(emu.Configure(x.Root()));
        EXPECT_FLOAT_EQ(+emu.records[0].load, +c.load);
        EXPECT_FLOAT_EQ(emu.minLoad[0], c.minLoad);
        EXPECT_FLOAT_EQ(emu.maxLoad[0], c.maxLoad);
        EXPECT_FLOAT_EQ(+emu.records[0].speed, +c.speed);
        EXPECT_FLOAT_EQ(emu.loadStep[0], 0.01f);
    }
}

TEST_F(EmulatorTest, FirstRequestAdvancesTheModelAndAnswersThePolledDevice)
{
    TXmlSnippet x(Usd("<device><float id='0' nom='4' min='0' max='8'/><float id='1' nom='2'/></device>",
                      "period='200'"));
    TEmulRequester emu;
    emu.Configure(x.Root());
    // The usd period attribute is kept as read, while the value Step returns is fixed.
    EXPECT_EQ(emu.Period(), 200);
    EXPECT_EQ(emu.Step(), 1000);  // the emulator always runs at 1000 ms

    // This is the record device 0 answered, taken after the first step moved the load from 4 to
    // 4.01.
    const TConvData d = *emu.CurrentData(0);
    EXPECT_EQ(d.status, kStatusValid);
    EXPECT_FLOAT_EQ(+d.load, 4.01f);
    EXPECT_FLOAT_EQ(+d.speed, 2.0f);
    // Load 4.01 times speed 2 is 8.02 per step. The counter keeps 8, summ keeps 8.02 × 0.001, and
    // productivity is 8.02 × 3.6.
    EXPECT_FLOAT_EQ(+d.productivity, 4.01f * 2 * 3.6f);
    EXPECT_EQ(+d.fcounter, 8u);
    EXPECT_FLOAT_EQ(+d.summ, 0.00802f);
    EXPECT_EQ(+d.value3, 0.0f);
    EXPECT_EQ(+d.value4, 0.0f);

    // Every request advances the model; the counter drops each step's fraction.
    for (int k = 0; k < 9; ++k)
        emu.Step();
    const TConvData later = *emu.CurrentData(0);
    // Ten steps of 0.01 take the load from 4 to 4.1, and ten counter steps of 8 give 80.
    EXPECT_NEAR(+later.load, 4.1f, 1e-5);
    EXPECT_EQ(+later.fcounter, 80u);
    EXPECT_NEAR(+later.summ, 0.0811, 1e-6);  // 0.001 x (8.02 + 8.04 + ... + 8.20)
}

TEST_F(EmulatorTest, LoadWalksBetweenItsBoundsAndTurns)
{
    TXmlSnippet x(Usd("<device><float id='0' nom='4' min='0' max='8'/><float id='1' nom='2'/></device>"
                      "<device><float id='1' nom='1'/></device>"));
    TEmulRequester emu;
    emu.Configure(x.Root());

    // Without a load value the walk turns at once around 0.
    std::vector<float> loads1;
    // Device 0's bounds are 2 and 6. From 4 the load climbs 200 steps to 6 and then 400 steps down
    // to 2, so 700 steps cover both turns. Each bound is passed by less than one step.
    float lo = 100, hi = -100;
    for (int k = 0; k < 700; ++k) {
        emu.Step();
        if (k < 5)
            loads1.push_back(+emu.records[1].load);
        lo = std::min(lo, +emu.records[0].load);
        hi = std::max(hi, +emu.records[0].load);
    }
    EXPECT_EQ(loads1, std::vector<float>({0.01f, 0.0f, -0.01f, 0.0f, 0.01f}));
    EXPECT_GT(hi, 6.0f);
    EXPECT_LT(hi, 6.02f);
    EXPECT_LT(lo, 2.0f);
    EXPECT_GT(lo, 1.98f);
}

TEST_F(EmulatorTest, TerminalsTwoAndThreeFollowTheFirstTwo)
{
    // In these cases load 2 is 0.44 per unit of the rounded difference of the first two loads: 1,
    // 0, 3 and 2 units give 0.44, 0, 1.32 and 0.88.
    struct Case {
        float l0, l1, load2, load3;
    } cases[] = {
        {5.5f, 5.0f, 0.44f, 0.0f},  // 5.5 rounds to 6
        {4.5f, 4.0f, 0.0f, 0.0f},   // 4.5 rounds to 4 (halves to even)
        {7.5f, 5.0f, 1.32f, 1.08f},
        {3.0f, 5.2f, 0.88f, 1.08f},  // negative differences count by their size
    };
    TXmlSnippet x(Usd("<device/><device/><device/><device/>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l0 << " " << c.l1);
        TEmulRequester emu;
        // A fresh emulator per case, so the previous case's loads do not carry over.
        emu.Configure(x.Root());
        emu.records[0].load = c.l0;
        emu.records[1].load = c.l1;
        emu.loadStep[0] = emu.loadStep[1] = 0;  // keep the loads as set
        emu.Step();
        EXPECT_FLOAT_EQ(+emu.records[2].load, c.load2);
        EXPECT_FLOAT_EQ(+emu.records[3].load, c.load3);
    }
}

TEST_F(EmulatorTest, TerminalsOneToThreeStandInTheirMinuteOfEveryHour)
{
    TXmlSnippet x(Usd("<device><float id='1' nom='1'/></device><device><float id='1' nom='2'/></device>"
                      "<device><float id='1' nom='3'/></device><device><float id='1' nom='4'/></device>"));
    // Terminal 1 stops in minute 11, terminal 2 in minute 12 and terminal 3 in minute 13 of any
    // hour, as hours 23 and 0 show. Terminal 0 never stops, and minutes 10 and 14 stop no
    // terminal.
    struct Case {
        int hour, minute;
        std::vector<float> speeds;
    } cases[] = {
        {10, 10, {1, 2, 3, 4}}, {10, 11, {1, 0, 3, 4}}, {10, 12, {1, 2, 0, 4}},
        {23, 13, {1, 2, 3, 0}}, {10, 14, {1, 2, 3, 4}}, {0, 11, {1, 0, 3, 4}},
    };
    TEmulRequester emu;
    emu.Configure(x.Root());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute);
        // Second 30 keeps the step inside the named minute.
        clock.Set(EncodeDateTime(2024, 3, 5, c.hour, c.minute, 30));
        emu.Step();
        std::vector<float> speeds;
        for (const TConvData& r : emu.records)
            speeds.push_back(+r.speed);
        EXPECT_EQ(speeds, c.speeds);
    }
    // A stopped terminal still answers valid data, with nothing carried.
    clock.Set(EncodeDateTime(2024, 3, 5, 10, 11, 40));
    const float summ = emu.records[1].summ;
    emu.Step();
    EXPECT_EQ(emu.records[1].status, kStatusValid);
    EXPECT_EQ(+emu.records[1].productivity, 0.0f);
    EXPECT_EQ(+emu.records[1].summ, summ);
}

TEST_F(EmulatorTest, DevicesOutsideTheModelAddressesNeverAnswer)
{
    TXmlSnippet x(Usd("<device><float id='0'/><float id='1' nom='1'/></device>"
                      "<device><float id='0'/><float id='1' nom='1'/></device>",
                      "startaddress='5'"));
    TEmulRequester emu;
    emu.Configure(x.Root());
    // Addresses 5 and 6 have no emulated terminal. Four steps poll each of the two devices twice,
    // so each ends with linkerr 2 and status 0.
    for (int k = 0; k < 4; ++k)
        emu.Step();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(emu.CurrentData(i)->status, 0) << i;
        EXPECT_EQ(emu.CurrentHour(i)->linkerr, 2) << i;
    }
    EXPECT_EQ(emu.records[0].status, kStatusValid);  // the model itself runs on
}
