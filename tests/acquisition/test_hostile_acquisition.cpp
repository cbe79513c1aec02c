// Damaged or hand-mangled project descriptions at the acquisition set-up:
// the set-up reports its failure code and starts nothing, or starts with the
// documented defaults; absurd values make poll steps fail and be counted,
// never undefined arithmetic.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <climits>

#include "project_fixture.h"
#include "acquisition/data_client.h"
#include "acquisition/emulator.h"
#include "config/xml_doc.h"

using HostileProject = TProjectTest;

TEST_F(HostileProject, DamagedFilesStartNothing)
{
    const QByteArray good = Daq("<usd protocol='emul'><device address='1'/></usd>");
    QByteArray deep = "<project><daqsystem><usd protocol='emul'><device/></usd></daqsystem>";
    for (int i = 0; i < kMaxXmlDepth; ++i)
        deep += "<x>";
    for (int i = 0; i < kMaxXmlDepth; ++i)
        deep += "</x>";
    deep += "</project>";
    struct Case {
        const char* name;
        QByteArray text;
    } const cases[] = {
        {"truncated inside a usd", good.left(good.indexOf("<device") + 4)},
        {"closing tag missing", good.left(good.size() - 2)},
        {"crossed tags", "<project><daqsystem><usd protocol='emul'></daqsystem></usd></project>"},
        {"nested deeper than allowed", deep},
        {"unknown encoding", "<?xml version='1.0' encoding='x-cp-none'?><project><daqsystem><usd protocol='emul'/>"
                             "</daqsystem></project>"},
        {"binary garbage", QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00\xff\xfe<usd>\x00\x01", 17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConvDataClient client(dm, Project(c.text));
        EXPECT_EQ(client.StartResult(), 1);
        EXPECT_EQ(Channels(), 0);
        EXPECT_FALSE(dm.Active());
    }
    // The same client starts once the file is repaired.
    TConvDataClient client(dm, Project(good));
    EXPECT_EQ(client.StartResult(), 0);
    EXPECT_EQ(Channels(), 1);
}

TEST_F(HostileProject, HugeTitleStartsUpToTheSizeLimitAndIsRefusedBeyond)
{
    // Files up to the size limit are read whatever their titles; a larger
    // one is refused before it is parsed, and the set-up says it failed.
    auto withTitle = [](qint64 bytes) {
        QByteArray text = "<?xml version='1.0' encoding='windows-1251'?><project><title>";
        text += QByteArray(bytes, '\xCA');  // cp1251 letters
        text += "</title><daqsystem><usd protocol='emul'><device address='1'><float id='1' nom='2'/></device></usd>"
                "</daqsystem></project>";
        return text;
    };
    {
        TConvDataClient client(dm, Project(withTitle(kMaxXmlFileBytes - 4096)));
        ASSERT_EQ(client.StartResult(), 0);
        ASSERT_NE(client.Channel(0), nullptr);
        EXPECT_EQ(client.Channel(0)->DeviceCount(), 1);
    }
    TConvDataClient refused(dm, Project(withTitle(10 * 1024 * 1024)));
    EXPECT_NE(refused.StartResult(), 0);
    EXPECT_EQ(refused.Channel(0), nullptr);
}

TEST_F(HostileProject, NumbersBeyond32BitsTakeTheirDefaults)
{
    // Decimal numbers that do not fit 32 bits are no integers: each attribute
    // takes its default (period 500, addresses counted from 1, no chart period).
    const QByteArray text = Daq(
        "<usd protocol='emul' period='4294967296' startaddress='99999999999'>"
        "<device address='4294967297'/><device address='-4294967295'/></usd>",
        "<plant><floor><conveyer><data usd='0' dev='0'/><chart period='4294967301'/></conveyer>"
        "<conveyer><data usd='4294967296' dev='1'/><chart period='5'/></conveyer></floor></plant>");
    TConvDataClient client(dm, Project(text));
    ASSERT_EQ(client.StartResult(), 0);
    TRequestChannel* ch = client.Channel(0);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->Period(), 500);
    ASSERT_EQ(ch->DeviceCount(), 2);
    EXPECT_EQ(ch->Device(0)->address, 1);
    EXPECT_EQ(ch->Device(1)->address, 2);
    EXPECT_EQ(ch->Device(0)->prod, nullptr);
    EXPECT_EQ(ch->Device(1)->prod, nullptr);
}

TEST_F(HostileProject, AddressesCountedPastTheLargestIntegerWrap)
{
    // The next address after the largest integer wraps to a negative one,
    // which is never requested.
    TConvDataClient client(dm, Project(Daq("<usd protocol='emul' startaddress='2147483646'>"
                                           "<device/><device/><device/></usd>")));
    TRequestChannel* ch = client.Channel(0);
    ASSERT_NE(ch, nullptr);
    ASSERT_EQ(ch->DeviceCount(), 3);
    EXPECT_EQ(ch->Device(0)->address, INT_MAX - 1);
    EXPECT_EQ(ch->Device(1)->address, INT_MAX);
    EXPECT_EQ(ch->Device(2)->address, INT_MIN);
    for (int i = 0; i < 6; ++i)
        ch->Step();
    EXPECT_EQ(ch->ErrorCount(), 0);
    EXPECT_EQ(ch->Device(2)->CurrentHour().linkerr, 0);  // never requested, never counted
    EXPECT_GT(ch->Device(0)->CurrentHour().linkerr, 0);  // requested, no emulated terminal answers
}

TEST_F(HostileProject, OverflowingEmulatorValuesFailTheStep)
{
    // A load times speed beyond every integer: the counter cannot be taken,
    // so each step fails, is counted and logged, and polling goes on.
    TLineCatcher lines;
    struct Case {
        const char* name;
        QByteArray device;
    } const cases[] = {
        {"product overflows the counter", "<float id='0' nom='1e30' min='0' max='1e38'/><float id='1' nom='1e30'/>"},
        {"load beyond every integer", "<float id='0' nom='3e19'/><float id='1' nom='0'/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.Clear();
        // Device 1 feeds the derived loads of devices 3 and 4.
        TConvDataClient client(dm, Project(Daq("<usd protocol='emul'><device>" + c.device +
                                               "</device><device/><device/><device/></usd>")));
        TRequestChannel* ch = client.Channel(0);
        ASSERT_NE(ch, nullptr);
        for (int i = 0; i < 3; ++i)
            ch->Step();
        EXPECT_EQ(ch->ErrorCount(), 3);
        EXPECT_EQ(ch->PollIndex(), 0);  // the failed device is polled again
        EXPECT_EQ(ch->Device(0)->CurrentData().status, 0);  // nothing stored
        EXPECT_TRUE(lines.Lines().contains("REQ0: Error count = 3"));
    }
}
