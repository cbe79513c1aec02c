// Shift descriptions written by hand: a 10 MB row title, numbers beyond 32
// bits and beyond every float in the row and duty attributes. Each takes its
// documented default or clamp, and every row still draws.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <limits>

#include "acquisition/global_data.h"
#include "config/clock.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"
#include "displays_test_util.h"
#include "displays/usmenframe_rows.h"

namespace {

struct HostileRows : ::testing::Test {
    TShiftStateGuard guard;
    QDomElement Element(const QByteArray& xml)
    {
        docs.push_back(LoadXmlText(xml).doc);
        return docs.back().documentElement();
    }
    std::vector<QDomDocument> docs;
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 10, 30)};
    TScopedClock useClock{&clock};
};

}  // namespace

TEST_F(HostileRows, TenMegabyteTitleDraws)
{
    QByteArray xml = "<?xml version='1.0' encoding='windows-1251'?><conveyer><title>";
    xml += QByteArray(10 * 1024 * 1024, '\xC6');
    xml += "</title><data usd='0' dev='0' par='fiscsumm'/></conveyer>";
    QImage image(200, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    const std::unique_ptr<TConvRowBase> row = CreateShiftRow(RowCanvasOf(painter), Element(xml));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title.size(), 10 * 1024 * 1024);
    EXPECT_GT(row->RowHeight(), 8);
    image.fill(Qt::white);
    row->Draw(painter, QRect(0, 0, 200, 20), 0, 0);
    painter.end();
    bool drawn = false;  // some of the title's text reached the cell
    for (int x = 0; x < 200 && !drawn; ++x)
        for (int y = 0; y < 20 && !drawn; ++y)
            drawn = image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(drawn);
}

TEST_F(HostileRows, DutyNumbersBeyond32BitsTakeTheirDefaults)
{
    // Registered on 5 March 2024 at 10:30. An attribute that is no 32-bit
    // integer counts as 0; the hour count is clamped to 1..12.
    const auto at = [](int day, int hour) { return DateTimeToMSecs(EncodeDateTime(2024, 3, day, hour)); };
    constexpr int64_t kHourMs = 3600000;
    struct Case {
        const char* duty;
        int hourCount, beginHour;
        int64_t beginMs;
    } const cases[] = {
        {"<duty begin='8' hours='4294967308'/>", 1, 8, at(5, 8)},
        {"<duty begin='4294967304' hours='8'/>", 8, 0, at(5, 0)},
        {"<duty begin='-2' hours='99999999999999999999'/>", 1, 22, at(4, 22)},
        {"<duty begin='current' before='4294967297' after='3'/>", 3, 10, at(5, 10)},
        {"<duty begin='8' hours='2147483647'/>", 12, 8, at(5, 8)},
        // The extreme 32-bit values are integers: 2^31 hours before the
        // hour in progress lies far ahead, and the shift has not begun.
        {"<duty begin='current' before='-2147483648' after='-2147483648'/>", 1, 18, at(5, 10) + 2147483648LL * kHourMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duty);
        SmenShedule.Register(QDomElement(), Element(c.duty), EncodeDateTime(2024, 3, 5));
        EXPECT_EQ(SmenShedule.hourCount, c.hourCount);
        EXPECT_EQ(SmenShedule.beginHour, c.beginHour);
        EXPECT_EQ(DateTimeToMSecs(SmenShedule.beginTime), c.beginMs);
        EXPECT_EQ(DateTimeToMSecs(SmenShedule.endTime), c.beginMs + c.hourCount * kHourMs);
        EXPECT_GE(SmenShedule.currentHour, -1);
        EXPECT_LE(SmenShedule.currentHour, SmenShedule.hourCount);
    }
}

TEST_F(HostileRows, RowNumbersBeyondTheirRangeTakeTheirDefaults)
{
    SmenShedule.hourCount = 8;
    SmenShedule.currentHour = 2;
    for (int h = 0; h < 3; ++h)
        Globals().ShiftHourStats[h][0][1].fiscsumm = 1000;
    QImage image(50, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    struct Case {
        const char* row;
        QString hourText;  // hour 1
        int bar;           // hour 1, of 100 pixels
    } const cases[] = {
        // A channel that is no 32-bit integer counts as channel 0.
        {"<conveyer><data usd='4294967296' dev='1' par='fiscsumm' max='2000' format='%.0f'/></conveyer>", "1000", 50},
        {"<conveyer><data usd='2147483648' dev='1' par='fiscsumm' max='2000' format='%.0f'/></conveyer>", "1000", 50},
        // A channel beyond 0..3: no device, empty cells, no bar.
        {"<conveyer><data usd='2147483647' dev='1' par='fiscsumm' max='2000' format='%.0f'/></conveyer>", "", 0},
        // A factor or maximum beyond every number: 1.0, and 0 (no bar).
        {"<conveyer><data usd='0' dev='1' par='fiscsumm' koeff='1e400' max='2000' format='%.0f'/></conveyer>", "1000", 50},
        {"<conveyer><data usd='0' dev='1' par='fiscsumm' max='1e400' format='%.0f'/></conveyer>", "1000", 0},
        // Summator items with such channels are dropped at construction.
        {"<summator format='%.0f' max='4000'><data usd='0' dev='1'/><data usd='4294967296' dev='1'/>"
         "<data usd='0' dev='4294967297'/></summator>", "1000", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const std::unique_ptr<TConvRowBase> row = CreateShiftRow(RowCanvasOf(painter), Element(c.row));
        ASSERT_NE(row, nullptr);
        row->Recalc(kRecalcFull);
        EXPECT_EQ(row->GetCellText(nullptr, 1), c.hourText);
        EXPECT_EQ(row->GetBarHeight(1, 100), c.bar);
        for (int column = 0; column <= SmenShedule.hourCount + 1; ++column)
            row->Draw(painter, QRect(0, 0, 50, 20), 0, column);
    }
    const std::unique_ptr<TConvRowBase> sum = CreateShiftRow(
        RowCanvasOf(painter), Element("<summator><data usd='0' dev='1'/><data usd='4294967296' dev='1'/></summator>"));
    EXPECT_EQ(static_cast<TSummatorRow*>(sum.get())->numerator.size(), 1u);
}
