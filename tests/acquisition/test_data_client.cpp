// Set-up from the project description, the orderly stop and the snapshot copy.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "project_fixture.h"
#include "acquisition/data_client.h"
#include "acquisition/emulator.h"

using ClientTest = TProjectTest;

// Each case builds a client from a project text through Project and checks the start code and how
// many channel slots were filled. Code 1 is for text that is not complete XML or is empty, 3 for
// no daqsystem and 4 for no usd. Code 0 comes once a usd exists, even when no usd has a known
// protocol and no slot is filled.
TEST_F(ClientTest, StartResultCodes)
{
    struct Case {
        const char* name;
        QByteArray text;
        int result, channels;
    } cases[] = {
        {"not XML", "<project><daqsystem>", 1, 0},
        {"empty file", "", 1, 0},
        {"no daqsystem", "<project><plant/></project>", 3, 0},
        {"no usd", "<project><daqsystem><device/></daqsystem></project>", 4, 0},
        {"unknown protocol only", Daq("<usd protocol='other'><device/></usd>"), 0, 0},
        {"usd without devices", Daq("<usd protocol='emul'/>"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConvDataClient client(dm, Project(c.text));
        EXPECT_EQ(client.StartResult(), c.result);
        EXPECT_EQ(Channels(), c.channels);
    }

    // A file name under dir that was never written gives the same code 1 as unreadable text,
    // leaves dm inactive and fills no slot.
    TAcquisitionOptions missing;
    missing.projectFile = dir.filePath("none.xml");
    missing.startThreads = false;
    TConvDataClient client(dm, missing);
    EXPECT_EQ(client.StartResult(), 1);
    EXPECT_FALSE(dm.Active());
    EXPECT_EQ(Channels(), 0);
}

TEST_F(ClientTest, ChannelsAreNumberedByTheUsdElementsOfAKnownProtocol)
{
    {
        TLineCatcher lines;
        // Only the exact protocol 'emul' takes a slot. 'modbus', 'Emul' and the usd without a
        // protocol take none, so the fifth usd becomes channel 1 and not channel 4.
        TConvDataClient client(dm, Project(Daq("<usd protocol='emul'><device/></usd>"
                                               "<usd protocol='modbus'><device/></usd>"
                                               "<usd protocol='Emul'><device/></usd>"
                                               "<usd><device/></usd>"
                                               "<usd protocol='emul' startaddress='3'><device/><device/></usd>")));
        ASSERT_EQ(client.StartResult(), 0);
        const auto& chans = Globals().ConvChannels;
        ASSERT_TRUE(chans[0] && chans[1]);
        EXPECT_FALSE(chans[2]);
        EXPECT_EQ(chans[1], client.Channel(1));
        EXPECT_EQ(chans[1]->Channel(), 1);
        EXPECT_EQ(chans[1]->DeviceCount(), 2);
        EXPECT_FALSE(chans[0]->Running());  // set up without threads
        // Each line names its channel as REQn and a terminal address. Addresses count from 1, or
        // from startaddress, so the second channel's two devices are 3 and 4.
        EXPECT_EQ(lines.Lines(), QStringList({"REQ0: Создан терминал 1", "REQ1: Создан терминал 3",
                                              "REQ1: Создан терминал 4"}));
    }
    // Once the client leaves its scope the global slots are empty again, so the next set-up starts
    // from zero.
    EXPECT_EQ(Channels(), 0);

    // A fifth emulated usd finds no channel left.
    TConvDataClient five(dm, Project(Daq("<usd protocol='emul'/><usd protocol='emul'><device/></usd>"
                                         "<usd protocol='emul'/><usd protocol='emul'><device/><device/></usd>"
                                         "<usd protocol='emul'><device/><device/><device/></usd>")));
    // Usd elements without devices still take a slot, so the four slots go to the first four usd
    // elements and the fifth, with three devices, is dropped.
    EXPECT_EQ(Channels(), 4);
    EXPECT_EQ(Globals().ConvChannels[3]->DeviceCount(), 2);
    EXPECT_EQ(Globals().ConvChannels[3]->Channel(), 3);
}

TEST_F(ClientTest, ProductionContainersComeFromTheFirstFloorsConveyers)
{
    // On channel 0, device 0 is named by two conveyers with periods 5 and 15 and ends with 15.
    // Device 1 gets 7, device 2 gets 30 from period 45, and device 3 keeps 0 from period 0.
    // Channel 1 stays all zero: its conveyer has no chart, the summator adds nothing, dev 3 is
    // past its three devices, and its dev 2 entry is on the second floor. The usd 3, usd-less and
    // data-less entries name no device.
    const QByteArray plant =
        "<plant><floor><title>F1</title>"
        "<conveyer><data usd='0' dev='1'/><chart period='7'/></conveyer>"
        "<conveyer><data usd='0' dev='2'/><chart period='45'/></conveyer>"
        "<conveyer><data usd='0' dev='3'/><chart period='0'/></conveyer>"
        "<conveyer><data usd='1' dev='0'/></conveyer>"
        "<summator><data usd='1' dev='1'/><chart period='5'/></summator>"
        "<conveyer><data usd='0' dev='0'/><chart period='5'/></conveyer>"
        "<conveyer><data usd='0' dev='0'/><chart period='15'/></conveyer>"
        "<conveyer><data usd='3' dev='0'/><chart period='5'/></conveyer>"
        "<conveyer><data usd='1' dev='3'/><chart period='5'/></conveyer>"
        "<conveyer><data dev='2'/><chart period='5'/></conveyer>"
        "<conveyer><chart period='5'/></conveyer>"
        "</floor><floor><conveyer><data usd='1' dev='2'/><chart period='5'/></conveyer></floor></plant>";
    TConvDataClient client(dm, Project(Daq("<usd protocol='emul'><device/><device/><device/><device/></usd>"
                                           "<usd protocol='emul'><device/><device/><device/></usd>",
                                           plant)));
    ASSERT_EQ(client.StartResult(), 0);
    const std::vector<int> want[] = {{15, 7, 30, 0}, {0, 0, 0}};
    for (int c = 0; c < 2; ++c) {
        std::vector<int> got;
        for (int t = 0; t < client.Channel(c)->DeviceCount(); ++t)
            got.push_back(client.Channel(c)->Device(t)->ProdPeriod());
        EXPECT_EQ(got, want[c]) << "channel " << c;
    }
}

TEST_F(ClientTest, StopEndsTheThreadsAndEmptiesTheSlots)
{
    TAcquisitionOptions o = Project(Daq("<usd protocol='emul'><device/></usd><usd protocol='emul'><device/></usd>"));
    // With threads started each channel runs, and dm reports active until the stop.
    o.startThreads = true;
    TConvDataClient client(dm, o);
    ASSERT_EQ(Channels(), 2);
    EXPECT_TRUE(client.Channel(0)->Running());
    EXPECT_TRUE(dm.Active());
    // The stop ends every channel and empties the global slots, so Channel(0) returns null and dm
    // is inactive.
    client.StopAcquisition();
    EXPECT_EQ(Channels(), 0);
    EXPECT_FALSE(client.Channel(0));
    EXPECT_FALSE(dm.Active());
    // The snapshot copy works without channels.
    Globals().ConvTermCount = {1, 1, 0, 0};
    Globals().ConvDataSnap[0][0].status = 0x1234;
    CopySnapshots();
    EXPECT_EQ(Globals().ConvDataSnap[0][0].status, 0);
}

namespace {

// Channels made by hand for the snapshot copy, stepped on the test's thread.
class SnapshotTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so clock exists before scope takes its address and
    // is destroyed after it.
    TGlobalsGuard globals;
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 10, 0)};
    TScopedClock scope{&clock};
    // Owns the hand-made channels whose raw pointers go into Globals().ConvChannels. unique_ptr
    // keeps each address fixed when the vector grows.
    std::vector<std::unique_ptr<TEmulRequester>> owned;

    // Mark writes this into every snapshot entry, so a test can tell untouched entries from copied
    // ones (kStatusValid) or cleared ones (0).
    static constexpr uint16_t kMark = 0x1234;

    // A channel in slot c with n emulated devices, every device polled once.
    TEmulRequester& Add(int c, int n)
    {
        QString usd = QStringLiteral("<usd protocol='emul'>");
        for (int t = 0; t < n; ++t)
            usd += QStringLiteral("<device><float id='0' nom='%1'/><float id='1' nom='1'/></device>").arg(t + 1);
        TXmlSnippet x(usd + QStringLiteral("</usd>"));
        owned.push_back(std::make_unique<TEmulRequester>());
        TEmulRequester& ch = *owned.back();
        ch.SetChannel(c);
        ch.Configure(x.Root());
        // Each Step polls one device, so n steps give every device a valid record before any copy.
        for (int k = 0; k < n; ++k)
            ch.Step();
        // Placing the channel in slot c is what lets CopySnapshots see it.
        Globals().ConvChannels[c] = &ch;
        return ch;
    }
    static void Mark()
    {
        for (auto& row : Globals().ConvDataSnap)
            for (auto& d : row)
                d.status = kMark;
        for (auto& row : Globals().ConvStatSnap)
            for (auto& s : row)
                s.linkerr = kMark;
    }
    static bool DataCopied(int c, int t) { return Globals().ConvDataSnap[c][t].status == kStatusValid; }
    static bool DataMarked(int c, int t) { return Globals().ConvDataSnap[c][t].status == kMark; }
    static bool StatMarked(int c, int t) { return Globals().ConvStatSnap[c][t].linkerr == kMark; }
};

}  // namespace

TEST_F(SnapshotTest, CopyStopsAtTheFirstChannelWithoutTerminals)
{
    Add(0, 3);
    Add(2, 3);
    // Channel 0 copies its first two terminals only. Channel 1 has count 0, so the copy stops
    // there, and channel 2 keeps every mark despite its count of 3.
    Globals().ConvTermCount = {2, 0, 3, 0};
    Mark();
    CopySnapshots();
    EXPECT_TRUE(DataCopied(0, 0));
    EXPECT_TRUE(DataCopied(0, 1));
    EXPECT_FALSE(StatMarked(0, 1));
    EXPECT_TRUE(DataMarked(0, 2));
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(DataMarked(2, t)) << t;
        EXPECT_TRUE(StatMarked(2, t)) << t;
    }
    // The copy holds bytes 0..25 of the current record.
    const TConvData d = *GetConvData(0, 1);
    EXPECT_EQ(std::memcmp(&Globals().ConvDataSnap[0][1], &d, sizeof(TConvDataSnap)), 0);
    // Terminal 1 has nominal load 2 and the load rises 0.01 per model step, so its second step
    // gives 2.02.
    EXPECT_FLOAT_EQ(+Globals().ConvDataSnap[0][1].load, 2.02f);  // answered at the second model step
}

TEST_F(SnapshotTest, CountAboveFourIsClampedAndMissingTerminalsEndTheChannel)
{
    Add(0, 4);
    Add(1, 2);
    Globals().ConvTermCount = {6, 4, 1, 0};  // channel 2 has no slot
    Mark();
    CopySnapshots();
    // The clamp from 6 to 4 is written back into the global count.
    EXPECT_EQ(Globals().ConvTermCount[0], 4);
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(DataCopied(0, t)) << t;
    EXPECT_TRUE(DataCopied(1, 1));
    // Terminal 2 of channel 1 does not exist: its data entry is cleared, the
    // rest of the channel keeps what it had, the statistics are not touched.
    EXPECT_EQ(Globals().ConvDataSnap[1][2].status, 0);
    EXPECT_TRUE(DataMarked(1, 3));
    EXPECT_FALSE(StatMarked(1, 1));
    EXPECT_TRUE(StatMarked(1, 2));
    EXPECT_TRUE(StatMarked(1, 3));
    // An empty slot with a count clears its first entry.
    EXPECT_EQ(Globals().ConvDataSnap[2][0].status, 0);
    // Clearing the empty slot's data entry leaves its statistics entry marked.
    EXPECT_TRUE(StatMarked(2, 0));
}

TEST_F(SnapshotTest, StatisticsSnapshotHoldsWholeSeconds)
{
    TEmulRequester& ch = Add(0, 1);
    TConvDevice* d = ch.Device(0);
    // This writes milliseconds into the current hour record, which stats.index selects. The
    // snapshot keeps whole seconds with the fraction dropped, so 59999 gives 59.
    d->stats.records[d->stats.index].stopped = 59999;
    Globals().ConvTermCount = {1, 0, 0, 0};
    CopySnapshots();
    EXPECT_EQ(Globals().ConvStatSnap[0][0].stopped, 59);
    EXPECT_EQ(ch.CurrentHour(0)->stopped, 59999);  // the device keeps milliseconds
    EXPECT_EQ(+Globals().ConvStatSnap[0][0].fcounter, +ch.CurrentHour(0)->fcounter);
    // The snapshot time stamp is the virtual clock's current time, compared in milliseconds.
    EXPECT_EQ(DateTimeToMSecs(Globals().ConvStatSnap[0][0].dt), DateTimeToMSecs(clock.Now()));
}
