/*
 * Tests the rows of the shift table: conveyor rows that show one terminal's hourly fiscsumm or
 * stopped figures, summator rows that add several terminals and may divide by a denominator, and
 * divider bands. Each RowsTest sets the SmenShedule fields and Globals().ShiftHourStats directly,
 * builds rows from XML elements with the row constructors or CreateShiftRow, then reads cell
 * texts, values, bar heights, totals and drawn pixels. Summator rows are read after Recalc;
 * conveyor rows are read at once. Expected texts use the decimal comma of the Russian default
 * locale set by the test environment.
 */
#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>

#include "acquisition/global_data.h"
#include "config/formatter.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"
#include "displays_test_util.h"
#include "displays/usmenframe_rows.h"

namespace {
// Each parsed document goes into a static vector and stays there for the rest of the run, so the
// returned element still belongs to a live document; nothing removes them.
QDomElement element(const char* xml)
{
    static std::vector<QDomDocument> keep;
    keep.push_back(LoadXmlText(xml).doc);
    return keep.back().documentElement();
}

// The table's canvas: 10-point DejaVu Sans in black on a white brush. A row whose element sets no
// font or brush keeps these, as ConstructionFromTheRowElement checks.
TRowCanvas tableCanvas()
{
    TRowCanvas c;
    c.font.font = QFont(QStringLiteral("DejaVu Sans"), 10);
    c.font.color = Qt::black;
    c.brush = QBrush(Qt::white);
    return c;
}

// Hour index h, channel c, terminal t of the shared hour data.
TConvHourStat& S(int h, int c, int t) { return Globals().ShiftHourStats[h][c][t]; }

// An 8-hour shift with hour 3 in progress, and hour data for three terminals:
// (0,0) fiscsumm 12345 in hour 3; (1,2) fiscsumm 1000 in hours 0..3 and 777 in
// the later hour 5; (2,1) stopped 0, 3600, 125 in hours 0..2 and 999 in hour 6.
struct RowsTest : ::testing::Test {
    TShiftStateGuard guard;
    void SetUp() override
    {
        // With hour 3 in progress, totals sum hours 0..3: fiscsumm 4 × 1000 for (1,2), and stopped
        // 0 + 3600 + 125 = 3725 s for (2,1). The data in hours 5 and 6 only counts once the shift
        // is finished.
        SmenShedule.hourCount = 8;
        SmenShedule.currentHour = 3;
        S(3, 0, 0).fiscsumm = 12345;
        for (int h = 0; h < 4; ++h)
            S(h, 1, 2).fiscsumm = 1000;
        S(5, 1, 2).fiscsumm = 777;
        S(1, 2, 1).stopped = 3600;
        S(2, 2, 1).stopped = 125;
        S(6, 2, 1).stopped = 999;
    }
};
}  // namespace

TEST_F(RowsTest, ConveyorCellTextsByKind)
{
    const QString misfit = FormatMisfitText(QStringLiteral("%.3f"));
    // Hour 8 is the total column of the 8-hour shift. koeff "0,001" is read with the decimal
    // comma: 12345 × 0.001 = 12.345, and "%.1f" gives "12,3". Stopped seconds fill "%d:%.2d" as
    // minutes and seconds, so 125 gives "2:05", while the total 3725 s gives "1:02:05". A zero
    // stopped value and any par other than fiscsumm or stopped give empty text; par is matched
    // case by case.
    struct Case { const char* data; int hour; QString text; double value; } const cases[] = {
        // fiscsumm with koeff: 12345 * 0.001 in hour column 4
        {R"(usd="0" dev="0" par="fiscsumm" koeff="0,001" format="%.1f")", 3, "12,3", 12.345},
        {R"(usd="0" dev="0" par="fiscsumm" koeff="0,001" format="%.1f")", 0, "0,0", 0},
        {R"(usd="1" dev="2" par="fiscsumm" koeff="0,001" format="%.1f")", 8, "4,0", 4.0},  // total of 0..3
        {R"(usd="1" dev="2" par="fiscsumm")", 1, "1000,000", 1000},                         // default format
        {R"(usd="1" dev="2" par="fiscsumm" format="%d")", 1, FormatMisfitText("%d"), 1000},
        // stopped: minutes and seconds in the hours, h:mm:ss in the total
        {R"(usd="2" dev="1" par="stopped" format="%d:%.2d")", 2, "2:05", 125},
        {R"(usd="2" dev="1" par="stopped" format="%d:%.2d")", 1, "60:00", 3600},
        {R"(usd="2" dev="1" par="stopped" format="%d:%.2d")", 0, "", 0},
        {R"(usd="2" dev="1" par="stopped" format="%d:%.2d")", 8, "1:02:05", 3725},
        {R"(usd="2" dev="1" par="stopped" format="%d:%.2d" koeff="2")", 2, "4:10", 250},
        {R"(usd="2" dev="1" par="stopped")", 2, misfit, 125},  // two integers do not fit "%.3f"
        // any other par: nothing
        {R"(usd="2" dev="1" par="load" format="%d:%.2d")", 2, "", 0},
        {R"(usd="1" dev="2" par="Fiscsumm")", 8, "", 0},
        // no such device, no such hour
        {R"(usd="5" dev="0" par="fiscsumm")", 3, "", 0},
        {R"(usd="0" dev="4" par="fiscsumm")", 3, "", 0},
        {R"(usd="0" dev="0" par="fiscsumm")", 9, "", 0},
        {R"(usd="0" dev="0" par="fiscsumm")", -1, "", 0},
    };
    for (const Case& c : cases) {
        // The data attributes are wrapped in a conveyer element, and the row reads them from its
        // data child.
        const QByteArray xml = QByteArray("<conveyer><data ") + c.data + "/></conveyer>";
        SCOPED_TRACE(xml.toStdString() + " hour " + std::to_string(c.hour));
        TConveyerRow row(tableCanvas(), element(xml.constData()));
        // Starting from -1 shows that GetCellText writes the value even where its text is empty:
        // those cases expect 0.
        double value = -1;
        EXPECT_EQ(row.GetCellText(&value, c.hour), c.text);
        EXPECT_NEAR(value, c.value, 1e-4);
        // A null value pointer must give the same text.
        EXPECT_EQ(row.GetCellText(nullptr, c.hour), c.text);
    }
}

TEST_F(RowsTest, TotalsCoverTheHoursSoFar)
{
    // ShiftSummedLastHour is currentHour limited to hourCount - 1, or -1 before the shift or with
    // no shift. For example, 5 hours with currentHour 30 sum hours 0..4, and the 777 of hour 5 is
    // left out. Before the shift, fiscsumm still formats 0 while stopped shows nothing.
    struct Case { int hourCount, currentHour, last; const char* fiscTotal; const char* stoppedTotal; } const cases[] = {
        {8, -1, -1, "0,000", ""},          // before the shift: format of 0, no stopped text
        {8, 0, 0, "1,000", ""},
        {8, 3, 3, "4,000", "1:02:05"},     // during: hours 0..3
        {8, 8, 7, "4,777", "1:18:44"},     // finished: every hour
        {12, 12, 11, "4,777", "1:18:44"},
        {5, 30, 4, "4,000", "1:02:05"},
        {0, 0, -1, "0,000", ""},           // no shift set
    };
    // Both rows are built once. Their texts follow each change of SmenShedule below without any
    // recalculation.
    TConveyerRow fisc(tableCanvas(), element(R"(<conveyer><data usd="1" dev="2" par="fiscsumm" koeff="0,001"/></conveyer>)"));
    TConveyerRow stopped(tableCanvas(), element(R"(<conveyer><data usd="2" dev="1" par="stopped" format="%d:%.2d"/></conveyer>)"));
    for (const Case& c : cases) {
        SCOPED_TRACE("hourCount " + std::to_string(c.hourCount) + " currentHour " + std::to_string(c.currentHour));
        SmenShedule.hourCount = c.hourCount;
        SmenShedule.currentHour = c.currentHour;
        EXPECT_EQ(ShiftSummedLastHour(), c.last);
        EXPECT_EQ(fisc.GetCellText(nullptr, c.hourCount), QString::fromUtf8(c.fiscTotal));
        EXPECT_EQ(stopped.GetCellText(nullptr, c.hourCount), QString::fromUtf8(c.stoppedTotal));
    }
}

TEST_F(RowsTest, SummatorSumsAndRatios)
{
    // Numerator data for channel 0: terminal 0 holds 10, 20, 30 and terminal 1 holds 1 in hours
    // 0..2. With koeff 2 on terminal 1, the hour sums are 10 + 2 = 12, 22 and 32, and the total is
    // 66.
    for (int h = 0; h < 3; ++h) {
        S(h, 0, 0).fiscsumm = 10 * (h + 1);  // 10, 20, 30
        S(h, 0, 1).fiscsumm = 1;
    }
    S(0, 3, 3).fiscsumm = 2;  // the denominator: 2, 0, 6
    S(2, 3, 3).fiscsumm = 6;
    SmenShedule.currentHour = 2;

    TSummatorRow sum(tableCanvas(), element(R"(<summator format="%.1f">
        <data usd="0" dev="0"/><data usd="0" dev="1" koeff="2"/>
        <data usd="4" dev="0"/><data usd="0" dev="x"/><item usd="0" dev="2"/></summator>)"));
    // The element with dev "x" also makes no item. By contrast, the conveyor row below reads a usd
    // that is no number as channel 0.
    ASSERT_EQ(sum.numerator.size(), 2u);  // out-of-range and foreign elements make no item
    EXPECT_TRUE(sum.denominator.empty());
    // A summator row shows nothing useful until Recalc has filled its hour values and total.
    sum.Recalc(kRecalcFull);
    const char* sumTexts[] = {"12,0", "22,0", "32,0"};
    for (int h = 0; h < 3; ++h)
        EXPECT_EQ(sum.GetCellText(nullptr, h), sumTexts[h]) << h;
    double value = 0;
    EXPECT_EQ(sum.GetCellText(&value, 8), "66,0");
    EXPECT_DOUBLE_EQ(value, 66);
    // Hour 9 lies beyond the total column of an 8-hour shift and gives empty text.
    EXPECT_EQ(sum.GetCellText(nullptr, 9), "");

    // A ratio row: koeff × numerator / denominator in each hour, where the denominator is channel
    // 3, terminal 3. The default format "%.3f" applies both to the total, 2 × 60 / 8 = 15, and to
    // max.
    TSummatorRow ratio(tableCanvas(), element(R"(<summator koeff="2" max="10">
        <data usd="0" dev="0"/><denominator><data usd="3" dev="3"/></denominator></summator>)"));
    ASSERT_EQ(ratio.denominator.size(), 1u);
    ratio.Recalc(kRecalcFull);
    const double hourValues[] = {10, 0, 10};  // 2*10/2, a zero denominator shows 0, 2*30/6
    for (int h = 0; h < 3; ++h)
        EXPECT_DOUBLE_EQ(ratio.hourValue[h], hourValues[h]) << h;
    EXPECT_DOUBLE_EQ(ratio.total, 2.0 * 60 / 8);  // the ratio of the sums, not the sum of the ratios
    EXPECT_EQ(ratio.GetCellText(nullptr, 8), "15,000");
    EXPECT_EQ(ratio.GetMaxText(), "10,000");

    // Incremental: only the hour in progress and the total follow the data.
    S(0, 0, 0).fiscsumm = 1000;
    S(2, 0, 0).fiscsumm = 42;
    ratio.Recalc(kRecalcIncremental);
    // Hour 0 keeps its 10 although its data is now 1000. Hour 2 becomes 2 × 42 / 6 = 14. The total
    // combines the kept hour 0 and 1 values with the new hour 2, giving 2 × 72 / 8 = 18.
    EXPECT_DOUBLE_EQ(ratio.hourValue[0], 10);
    EXPECT_DOUBLE_EQ(ratio.hourValue[2], 14);
    EXPECT_DOUBLE_EQ(ratio.total, 2.0 * (10 + 20 + 42) / 8);
    ratio.Recalc(kRecalcFull);
    // A full recalculation reads every hour again: 2 × 1000 / 2 = 1000.
    EXPECT_DOUBLE_EQ(ratio.hourValue[0], 1000);

    // A denominator that sums to 0 over the shift gives a total of 0.
    TSummatorRow empty(tableCanvas(), element(R"(<summator><data usd="0" dev="0"/>
        <denominator><data usd="2" dev="2"/></denominator></summator>)"));
    // Channel 2, terminal 2 holds no fiscsumm in any hour.
    empty.Recalc(kRecalcFull);
    EXPECT_EQ(empty.total, 0);

    // Before the shift an incremental recalculation changes nothing.
    SmenShedule.currentHour = -1;
    // A full recalculation with no hour summed gives a total of 0, shown as "0,000".
    const double before = ratio.total;
    ratio.Recalc(kRecalcIncremental);
    EXPECT_EQ(ratio.total, before);
    ratio.Recalc(kRecalcFull);
    EXPECT_EQ(ratio.total, 0);
    EXPECT_EQ(ratio.GetCellText(nullptr, 8), "0,000");
}

TEST_F(RowsTest, BarHeightsRoundHalvesToEven)
{
    // The height is value / max × the pixel count, with halves rounded to even: 125 / 1000 × 100 =
    // 12.5 gives 12, and 375 gives 37.5 → 38. koeff 2 doubles the value to 25. A par other than
    // fiscsumm or stopped, a zero or unreadable max, channel 4, or a summator without max each
    // give 0.
    struct Case { const char* xml; int fiscsumm, stopped; int height; } const cases[] = {
        {R"(<conveyer><data par="fiscsumm" max="1000"/></conveyer>)", 125, 0, 12},  // 12.5
        {R"(<conveyer><data par="fiscsumm" max="1000"/></conveyer>)", 135, 0, 14},  // 13.5
        {R"(<conveyer><data par="fiscsumm" max="1000"/></conveyer>)", 136, 0, 14},
        {R"(<conveyer><data par="fiscsumm" max="1000" koeff="2"/></conveyer>)", 125, 0, 25},
        {R"(<conveyer><data par="stopped" max="1000"/></conveyer>)", 0, 125, 12},
        {R"(<conveyer><data par="stopped" max="1000"/></conveyer>)", 0, 375, 38},   // 37.5
        {R"(<conveyer><data par="fiscsumm" max="1000"/></conveyer>)", 2000, 0, 200}, // the caller limits it
        {R"(<conveyer><data par="load" max="1000"/></conveyer>)", 125, 125, 0},
        {R"(<conveyer><data par="fiscsumm" max="0"/></conveyer>)", 125, 0, 0},
        {R"(<conveyer><data par="fiscsumm" max="x"/></conveyer>)", 125, 0, 0},
        {R"(<conveyer><data par="fiscsumm" max="1000" usd="4"/></conveyer>)", 125, 0, 0},
        {R"(<summator max="1000"><data usd="0" dev="0"/></summator>)", 125, 0, 12},
        {R"(<summator max="1000"><data usd="0" dev="0"/></summator>)", 375, 0, 38},  // 37.5
        {R"(<summator><data usd="0" dev="0"/></summator>)", 125, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // The conveyer rows here carry no usd or dev and still read channel 0, terminal 0, as the
        // expected heights show.
        S(1, 0, 0).fiscsumm = c.fiscsumm;
        S(1, 0, 0).stopped = c.stopped;
        auto row = CreateShiftRow(tableCanvas(), element(c.xml));
        ASSERT_TRUE(row);
        // Needed for the summator cases; a conveyor row reads its data directly.
        row->Recalc(kRecalcFull);
        EXPECT_EQ(row->GetBarHeight(1, 100), c.height);
        // Hour indexes outside the shift, before it or beyond it, give no bar.
        EXPECT_EQ(row->GetBarHeight(-1, 100), 0);
        EXPECT_EQ(row->GetBarHeight(12, 100), 0);
    }
}

TEST_F(RowsTest, ConstructionFromTheRowElement)
{
    const TRowCanvas canvas = tableCanvas();
    const int lineHeight = QFontMetrics(canvas.font.font).height();

    // Values that are no number fall back: usd "x" gives channel 0, an empty max gives 0, and
    // koeff "abc" gives 1.0. Without par the kind is 0, and without a title the row gets its
    // default title and the format "%.3f". Device data is the snapshot slot for channel 0,
    // terminal 3.
    TConveyerRow plain(canvas, element(R"(<conveyer><data usd="x" dev="3" max="" koeff="abc"/></conveyer>)"));
    EXPECT_EQ(plain.title, QStringLiteral("Конвейер"));
    EXPECT_EQ(plain.channel, 0);
    EXPECT_EQ(plain.terminal, 3);
    EXPECT_EQ(plain.max, 0);
    EXPECT_EQ(plain.koeff, 1.0f);
    EXPECT_EQ(plain.kind, 0);
    EXPECT_EQ(plain.format, QStringLiteral("%.3f"));
    // The row height is the table font's line height plus 8.
    EXPECT_EQ(plain.RowHeight(), lineHeight + 8);
    EXPECT_EQ(plain.GetDeviceData(), &Globals().ConvDataSnap[0][3]);
    EXPECT_EQ(plain.GetMaxText(), QStringLiteral("0,000"));
    EXPECT_EQ(plain.brush.color(), QColor(Qt::white));
    EXPECT_EQ(plain.font.font.pointSize(), 10);

    // Colours are written $BBGGRR, so font $0000FF is red and brush $FF0000 is blue. Only the
    // first data element sets the channel.
    TConveyerRow styled(canvas, element(R"(<conveyer><title>Конвейер 2</title>
        <font size="14" style="1" color="$0000FF"/><brush color="$FF0000"/>
        <data usd="1" dev="2" par="stopped" max="60" format="%.1f"/><data usd="3" dev="3"/></conveyer>)"));
    EXPECT_EQ(styled.title, QStringLiteral("Конвейер 2"));
    EXPECT_EQ(styled.channel, 1);  // only the first data element counts
    EXPECT_EQ(styled.kind, 's');
    EXPECT_EQ(styled.max, 60);
    // A stopped row shows max in minutes.
    EXPECT_EQ(styled.GetMaxText(), QStringLiteral("60 мин"));
    EXPECT_EQ(styled.font.font.pointSize(), 14);
    EXPECT_TRUE(styled.font.font.bold());
    EXPECT_EQ(styled.font.color, QColor(255, 0, 0));
    EXPECT_EQ(styled.brush.color(), QColor(0, 0, 255));
    EXPECT_EQ(styled.RowHeight(), lineHeight + 8);  // measured in the table font

    // A title of only "—" makes a spacer row 4 pixels high.
    TConveyerRow spacer(canvas, element("<conveyer><title>—</title></conveyer>"));
    EXPECT_EQ(spacer.RowHeight(), 4);
    EXPECT_EQ(spacer.GetCellText(nullptr, 0), QString());  // kind 0

    // Channel 4 lies outside 0..3, so the row has no device data, yet its max still formats.
    TConveyerRow outside(canvas, element(R"(<conveyer><data usd="4" par="fiscsumm" max="5"/></conveyer>)"));
    EXPECT_EQ(outside.GetDeviceData(), nullptr);
    EXPECT_EQ(outside.GetMaxText(), QStringLiteral("5,000"));

    // The brush colour that is no number falls back to the table's colour.
    TDividerRow divider(canvas, element(R"(<divider><title>Участок 1</title><brush color="red" style="1"/></divider>)"));
    EXPECT_EQ(divider.brush.color(), QColor(Qt::white));
    EXPECT_EQ(divider.brush.style(), Qt::NoBrush);
    EXPECT_EQ(divider.GetCellText(nullptr, 0), QString());
    EXPECT_EQ(divider.GetMaxText(), QString());
    EXPECT_EQ(divider.GetBarHeight(0, 100), 0);
    EXPECT_EQ(divider.GetDeviceData(), nullptr);

    // max "2,5" is read with the decimal comma, an unreadable koeff gives 1.0, and a summator row
    // has no device data of its own.
    TSummatorRow summator(canvas, element(R"(<summator max="2,5" koeff="x" format="%.2f"><data usd="0" dev="0"/></summator>)"));
    EXPECT_EQ(summator.max, 2.5);
    EXPECT_EQ(summator.koeff, 1.0);
    EXPECT_EQ(summator.GetMaxText(), QStringLiteral("2,50"));
    EXPECT_EQ(summator.GetDeviceData(), nullptr);

    // CreateShiftRow picks the row type by tag name and matches it case by case: "Conveyer" gives
    // no row.
    EXPECT_TRUE(dynamic_cast<TDividerRow*>(CreateShiftRow(canvas, element("<divider/>")).get()));
    EXPECT_TRUE(dynamic_cast<TConveyerRow*>(CreateShiftRow(canvas, element("<conveyer/>")).get()));
    EXPECT_TRUE(dynamic_cast<TSummatorRow*>(CreateShiftRow(canvas, element("<summator/>")).get()));
    EXPECT_FALSE(CreateShiftRow(canvas, element("<Conveyer/>")));
}

namespace {
// Pixels inside a rectangle of the image that satisfy pred.
template <typename Pred>
int countWhere(const QImage& image, const QRect& rect, Pred pred)
{
    // Both edges are inclusive, because QRect::right() and bottom() are the last pixel inside the
    // rectangle.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (pred(image.pixelColor(x, y)))
                ++n;
    return n;
}
int countPixels(const QImage& image, const QRect& rect, const QColor& color)
{
    return countWhere(image, rect, [&](const QColor& c) { return c == color; });
}
// Red ink on a cyan fill, smoothed or not: red clearly above green.
bool reddish(const QColor& c) { return c.red() - c.green() > 60; }
// White ink on the highlight colour: red clearly above the highlight's 0x33.
bool whitish(const QColor& c) { return c.red() > 0x33 + 60; }
}  // namespace

TEST_F(RowsTest, DrawingFillsTheCellAndWritesItsText)
{
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TRowCanvas canvas = tableCanvas();
    canvas.device = &image;
    TConveyerRow row(canvas, element(R"(<conveyer><title>Лента</title><brush color="$FFFF00"/>
        <font color="$0000FF"/><data usd="1" dev="2" par="fiscsumm" format="%.0f"/></conveyer>)"));
    const QColor fill(0, 255, 255);  // $FFFF00 is cyan: blue and green

    // Hour index 1 (column 2) is before the hour in progress: filled and written.
    const QRect cell(0, 0, 60, 30);
    const QRect later(100, 0, 60, 30);
    const QRect title(200, 0, 80, 30);
    const QRect selected(300, 0, 60, 30);
    // Column 2 shows hour index 1, so the columns hold hour index + 1, with column 0 for the title
    // and column 9 for the total. Hour 1 holds 1000 for channel 1, terminal 2.
    row.Draw(painter, cell, 0, 2);
    row.Draw(painter, later, 0, 6);  // hour index 5 lies after the hour in progress: no text
    row.Draw(painter, title, 0, 0);
    row.Draw(painter, selected, kRowDrawSelected, 9);  // the total column
    painter.end();

    // Both corners of the cell carry the brush fill.
    EXPECT_EQ(image.pixelColor(cell.topLeft()), fill);
    EXPECT_EQ(image.pixelColor(cell.bottomRight()), fill);
    EXPECT_GT(countWhere(image, cell, reddish), 20);  // "1000" in the font colour
    // The text's corner is 4 pixels right of and below the cell's.
    EXPECT_EQ(countPixels(image, QRect(cell.left(), cell.top(), cell.width(), 4), fill), cell.width() * 4);
    EXPECT_EQ(countPixels(image, QRect(cell.left(), cell.top(), 4, cell.height()), fill), 4 * cell.height());
    EXPECT_EQ(countPixels(image, later, fill), later.width() * later.height());
    EXPECT_GT(countWhere(image, title, reddish), 20);
    // A selected cell fills with this highlight colour instead of the row brush, and writes its
    // text in light ink rather than the font colour.
    const QColor highlight(0x33, 0x99, 0xFF);
    EXPECT_EQ(image.pixelColor(selected.topLeft()), highlight);
    EXPECT_GT(countWhere(image, selected, whitish), 20);  // highlight text on the highlight
    EXPECT_EQ(countWhere(image, selected, reddish), 0);
    EXPECT_EQ(image.pixelColor(cell.right() + 5, 5), QColor(Qt::white));  // nothing outside the cells
    // Setting CONV_DUMP_ROW_IMAGE to a file path saves the drawn image there for inspection.
    if (const char* dump = std::getenv("CONV_DUMP_ROW_IMAGE"))
        image.save(QString::fromLocal8Bit(dump));
}

TEST_F(RowsTest, DividerBandCoversTheGridLines)
{
    QImage image(100, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TDividerRow divider(tableCanvas(), element(R"(<divider><title>Участок</title><brush color="$00FF00"/></divider>)"));
    // The cell spans x 10..39. The band reaches one pixel further on each side, to x 9 and x 40,
    // but not to x 8 or x 41.
    const QRect cell(10, 0, 30, 20);
    divider.Draw(painter, cell, 0, 3);
    painter.end();
    const QColor green(0, 255, 0);
    EXPECT_EQ(image.pixelColor(9, 5), green);
    EXPECT_EQ(image.pixelColor(40, 5), green);
    EXPECT_EQ(image.pixelColor(8, 5), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(41, 5), QColor(Qt::white));
    EXPECT_EQ(countPixels(image, cell, Qt::black), 0);  // a band has no text
}
