// The request channel: settings from the usd element, the round robin, poll
// codes, failures and the accessors by terminal index.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "acq_test_util.h"
#include "acquisition/requester.h"

namespace {

// A protocol that answers from a script and remembers whom it was asked for.
class TScriptedChannel : public TRequestChannel {
public:
    // Halt() runs while this class's members still exist, because the base destructor only runs
    // after this one.
    ~TScriptedChannel() override { Halt(); }
    int Request(TConvData& out) override
    {
        // The address is recorded before the failure check, so failed requests appear in asked
        // too.
        asked.push_back(currentAddress);
        if (fail)
            throw std::runtime_error("no answer");
        // fcounter is the request's serial number, which lets a test tell which request last
        // answered a device.
        out = MakeSample(1.0f, 0.0f, uint32_t(asked.size()));
        if (codes.empty())
            return 0;
        // Codes are picked by request number, and the last code repeats once the list runs out.
        // With codes {0,3}, the third request returns 3.
        return codes[std::min(asked.size(), codes.size()) - 1];
    }
    std::vector<int> codes;
    bool fail = false;
    std::vector<int> asked;
};

class ChannelTest : public ::testing::Test {
protected:
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 10, 0)};
    TScopedClock scope{&clock};
    TLineCatcher lines;

    // The addresses of the configured devices, in terminal index order.
    std::vector<int> Addresses(const TRequestChannel& ch)
    {
        std::vector<int> a;
        for (int i = 0; i < ch.DeviceCount(); ++i)
            a.push_back(ch.Device(i)->address);
        return a;
    }
};

}  // namespace

TEST_F(ChannelTest, ConfigureReadsPeriodAndDeviceAddresses)
{
    struct Case {
        const char* xml;
        int period;
        std::vector<int> addresses;
    } cases[] = {
        {"<usd period='250'><device/><device/><device/></usd>", 250, {1, 2, 3}},
        {"<usd period='abc'><device/></usd>", 500, {1}},
        {"<usd startaddress='5'><device/><device/><device/></usd>", 500, {5, 6, 7}},
        // Other elements between the devices are skipped; a missing address
        // counts from the start address by position.
        {"<usd startaddress='$10'><device address='3'/><float/><device/></usd>", 500, {3, 17}},
        {"<usd><device/><device/><device/><device/><device/><device/></usd>", 500, {1, 2, 3, 4}},
        {"<usd period='100'/>", 100, {}},
    };
    // These cases show several rules. A period that is not a number falls back to 500. "$10" is
    // read as 16, and a device without an address takes the start address plus its position among
    // devices only, so the third child is 16+1=17. Six devices give four terminals.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TXmlSnippet x(QString::fromLatin1(c.xml));
        TScriptedChannel ch;
        EXPECT_TRUE(ch.Configure(x.Root()));
        EXPECT_EQ(ch.Period(), c.period);
        EXPECT_EQ(Addresses(ch), c.addresses);
    }
}

TEST_F(ChannelTest, ConfigureAnnouncesEveryTerminal)
{
    TXmlSnippet x("<usd><device address='0'/><device address='7'/></usd>");
    TScriptedChannel ch;
    // The channel number becomes the "REQ2" prefix of the event lines.
    ch.SetChannel(2);
    // Lines posted before this point are dropped, so only Configure's announcements are compared.
    lines.Clear();
    ch.Configure(x.Root());
    EXPECT_EQ(lines.Lines(), QStringList({"REQ2: Создан терминал 0", "REQ2: Создан терминал 7"}));
}

TEST_F(ChannelTest, RoundRobinPassesOverDevicesWithoutAddress)
{
    TXmlSnippet x("<usd period='500'><device/><device address='0'/><device/></usd>");
    TScriptedChannel ch;
    ch.Configure(x.Root());
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(ch.Step(), 500);
    // A device with address 0 uses up a step but sends no request. So 7 steps go 1, skip, 3, 1,
    // skip, 3, 1, which gives five requests, and the index is left on device 1.
    EXPECT_EQ(ch.asked, std::vector<int>({1, 3, 1, 3, 1}));
    EXPECT_EQ(ch.PollIndex(), 1);

    // The device with address 0 is never touched: no data, no statistics.
    EXPECT_EQ(ch.CurrentData(1)->status, 0);
    EXPECT_EQ(ch.CurrentHour(1)->linkerr, 0);
    // Device 0 answered requests 1, 3 and 5, and device 2 answered 2 and 4.
    EXPECT_EQ(+ch.CurrentData(0)->fcounter, 5u);  // the fifth request answered device 0
    EXPECT_EQ(+ch.CurrentData(2)->fcounter, 4u);
}

TEST_F(ChannelTest, ChangesOfThePollCodeAreReportedOncePerChange)
{
    TXmlSnippet x("<usd><device/></usd>");
    TScriptedChannel ch;
    ch.SetChannel(1);
    ch.Configure(x.Root());
    // One code per step. A line is posted only when the code differs from the previous one, at the
    // third step and at the fifth.
    ch.codes = {0, 0, 3, 3, 0};
    lines.Clear();
    for (int k = 0; k < 5; ++k)
        ch.Step();
    EXPECT_EQ(lines.Lines(), QStringList({"REQ1: Код опроса 0->3", "REQ1: Код опроса 3->0"}));
    EXPECT_EQ(ch.LastCode(), 0);
    EXPECT_EQ(ch.CurrentHour(0)->linkerr, 0);  // a non-zero code does not spoil the sample
}

TEST_F(ChannelTest, FailingRequestIsCountedAndKeepsPollingTheSameDevice)
{
    TXmlSnippet x("<usd><device/><device/><device/></usd>");
    TScriptedChannel ch;
    ch.Configure(x.Root());
    ch.Step();  // device 0 answers once
    ch.fail = true;
    lines.Clear();
    for (int k = 0; k < 3; ++k)
        ch.Step();
    // After a failure the index stays on device 1 (address 2), so every later step asks it again.
    EXPECT_EQ(ch.asked, std::vector<int>({1, 2, 2, 2}));
    EXPECT_EQ(ch.ErrorCount(), 3);
    EXPECT_EQ(ch.PollIndex(), 1);
    // Each failure posts one line with the running total.
    EXPECT_EQ(lines.Lines(),
              QStringList({"REQ0: Error count = 1", "REQ0: Error count = 2", "REQ0: Error count = 3"}));
    // The failed steps stored nothing and counted nothing.
    EXPECT_EQ(ch.CurrentData(1)->status, 0);
    EXPECT_EQ(ch.CurrentHour(1)->linkerr, 0);
    EXPECT_EQ(+ch.CurrentData(0)->fcounter, 1u);
}

TEST_F(ChannelTest, AccessorsGiveNothingForAnInvalidTerminal)
{
    TXmlSnippet x("<usd><device/><device/></usd>");
    TScriptedChannel ch;
    ch.Configure(x.Root());
    // Indices -1 and anything at or beyond DeviceCount() (2) are out of range. The getters return
    // nothing, and the clear and create calls must simply be ignored.
    for (int i : {-1, 2, 3, 4}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(ch.IsDevice(i));
        EXPECT_FALSE(ch.CurrentData(i));
        EXPECT_FALSE(ch.CurrentHour(i));
        EXPECT_FALSE(ch.LastHour(i));
        EXPECT_FALSE(ch.HourDone(i));
        EXPECT_FALSE(ch.ProdDone(i));
        EXPECT_FALSE(ch.LastProd(i));
        EXPECT_FALSE(ch.PendingHours(i));
        EXPECT_FALSE(ch.PendingProd(i));
        ch.ClearHourDone(i);
        ch.ClearProdDone(i);
        ch.CreateProdContainer(i, 5);
    }
    EXPECT_EQ(ch.DeviceCount(), 2);
    EXPECT_TRUE(ch.IsDevice(1));
    EXPECT_TRUE(ch.CurrentHour(1));
    // A device without production container.
    EXPECT_FALSE(ch.ProdDone(1));
    EXPECT_FALSE(ch.LastProd(1));
    // Even without a container, PendingProd gives a record, and its count is zero.
    EXPECT_EQ(ch.PendingProd(1)->count, 0);
}

TEST_F(ChannelTest, ProductionPeriodIsRoundedToADivisorOfAnHour)
{
    // In this table the minutes below 1 become 1, 1 to 8 stay as they are, larger values round up
    // to 10, 12, 15, 20 or 30, and anything above 30 becomes 30.
    const std::pair<int, int> cases[] = {{-5, 1}, {0, 1},   {1, 1},   {5, 5},   {7, 7},   {8, 8},
                                         {9, 10}, {10, 10}, {11, 12}, {12, 12}, {13, 15}, {15, 15},
                                         {16, 20}, {20, 20}, {21, 30}, {29, 30}, {30, 30}, {45, 30}};
    TXmlSnippet x("<usd><device/></usd>");
    TScriptedChannel ch;
    ch.Configure(x.Root());
    for (auto [a, period] : cases) {
        ch.CreateProdContainer(0, a);
        EXPECT_EQ(ch.Device(0)->ProdPeriod(), period) << "a = " << a;
    }

    // A new container replaces the old one with its state.
    ch.CreateProdContainer(0, 5);
    // The container was made at 10:00, so a step at 10:05 ends a five-minute period.
    clock.Set(EncodeDateTime(2024, 3, 5, 10, 5));
    ch.Step();
    EXPECT_TRUE(ch.ProdDone(0));
    // A new container built after that completed period starts without the done flag.
    ch.CreateProdContainer(0, 15);
    EXPECT_EQ(ch.Device(0)->ProdPeriod(), 15);
    EXPECT_FALSE(ch.ProdDone(0));
}
