// Set-up of field-bus channels: the line from the usd element or the
// settings' defaults, the maps of the devices, and a refused channel that
// keeps its number while the rest of the plant runs.
#include <gtest/gtest.h>

#include "acquisition/data_client.h"
#include "acquisition/modbus_channel.h"
#include "project_fixture.h"

using ModbusSetupTest = TProjectTest;

// Four usd elements give channels 0..3 in order; the first three are refused at set-up, yet the
// client still starts with result 0 and the emulator keeps number 3.
TEST_F(ModbusSetupTest, ARefusedMapLeavesItsChannelEmptyAndTheOthersNumbered)
{
    TLineCatcher lines;
    const QByteArray text = Daq(
        "<regmap name='bad'><load reg='0'/><speed reg='1'/></regmap>"
        "<regmap name='good'><load fn='4' reg='0'/></regmap>"
        "<usd protocol='modbus-tcp' host='127.0.0.1' port='1' map='good'><device/><device map='bad'/></usd>"
        "<usd protocol='modbus-rtu' serial='/dev/null' parity='X'><device/></usd>"
        "<usd protocol='modbus-tcp' port='2'><device map='none'/></usd>"
        "<usd protocol='emul'><device/></usd>");
    TConvDataClient client(dm, Project(text));
    ASSERT_EQ(client.StartResult(), 0);
    // The three refused channels keep their numbers 0..2; the emulator is 3.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Globals().ConvChannels[c], nullptr) << c;
    ASSERT_NE(Globals().ConvChannels[3], nullptr);
    EXPECT_EQ(Globals().ConvChannels[3]->Channel(), 3);
    // Lines are joined so each expected message is found wherever it falls; each starts with REQ
    // and the channel number, and terminals in it count from 1.
    const QString all = lines.Lines().join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral(
        "REQ0: Канал не создан: usd modbus-tcp 127.0.0.1:1, терминал 2: карта регистров \"bad\": поля load и speed "
        "перекрываются")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("REQ1: Канал не создан: usd modbus-rtu /dev/null: чётность \"X\"")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("REQ2: Канал не создан: usd modbus-tcp 127.0.0.1:2, терминал 1: нет карты "
                                            "регистров \"none\"")))
        << all.toStdString();
}

TEST_F(ModbusSetupTest, TheLineComesFromTheUsdElementOrTheSettingsDefaults)
{
    // Each case pairs a usd element with settings' defaults of host, port and time-out in ms, and
    // the line name and time-out the channel must end with.
    struct Case {
        const char* usd;
        TModbusLineDefaults defaults;
        const char* line;
        int timeout;
    };
    const Case cases[] = {
        {"<usd protocol='modbus-tcp' host='10.0.0.5' port='1502' timeout='250'><device/></usd>",
         {QStringLiteral("10.1.1.1"), 503, 900}, "10.0.0.5:1502", 250},
        {"<usd protocol='modbus-tcp'><device/></usd>", {QStringLiteral("10.1.1.1"), 503, 900}, "10.1.1.1:503", 900},
        {"<usd protocol='modbus-tcp'><device/></usd>", {}, "127.0.0.1:502", 500},
        {"<usd protocol='modbus-rtu' serial='/dev/ttyS3' baud='19200' parity='E'><device/></usd>", {}, "/dev/ttyS3",
         500},
    };
    for (const Case& c : cases) {
        TAcquisitionOptions o = Project(Daq(c.usd));
        // Set after Project, so these defaults replace whatever the project load put there.
        o.modbus = c.defaults;
        TConvDataClient client(dm, o);
        const auto* ch = dynamic_cast<const TModbusChannel*>(client.Channel(0));
        ASSERT_NE(ch, nullptr) << c.usd;
        EXPECT_EQ(ch->LineName(), QLatin1String(c.line)) << c.usd;
        EXPECT_EQ(ch->TimeoutMs(), c.timeout) << c.usd;
        // A device with no map attribute gets the map named native.
        ASSERT_NE(ch->MapOf(0), nullptr);
        EXPECT_EQ(ch->MapOf(0)->name, QStringLiteral("native"));
    }
}
