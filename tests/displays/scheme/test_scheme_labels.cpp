// Labels, floating labels and status pictures drawn on an image.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config/formatter.h"
#include "displays/scheme/scheme_test_util.h"

using namespace scheme_test;

namespace {
// Colour strings in the documents read as $BBGGRR: $0000FF gives kRed, $FF0000 gives kBlue and
// $00FF00 gives kGreen.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kBlack(0, 0, 0);

// Returns the first primitive as a float label, or null when it is another kind.
TConv2DFloatLabel* OnlyFloat(TConv2DList& list) { return dynamic_cast<TConv2DFloatLabel*>(list.At(0)); }
}  // namespace

// Shape 4 is the rounded rectangle with corner radii rx and ry, and align 4 centres the text.
TEST(SchemeLabel, RoundedLabelWithCentredText)
{
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><label shape='4'><rect left='20' top='20' width='120' height='40' rx='10' ry='10'/>"
         "<brush color='$00FF00'/><text align='4'>Бункер</text></label></graphics>");
    list.Process(0);
    const QImage& img = canvas->Image();
    const QRect r(20, 20, 120, 40);
    // The corner lies outside the rounded outline; the middle of an edge is the pen.
    EXPECT_EQ(img.pixelColor(20, 20), kWhite);
    EXPECT_EQ(img.pixelColor(80, 20), kBlack);
    // (25, 40) is inside the rounded outline on the left side, where the brush shows.
    EXPECT_EQ(img.pixelColor(25, 40), kGreen);
    // The text is centred: its ink lies around the middle of the rectangle.
    const QRect ink = InkBox(img, r.adjusted(3, 3, -3, -3), kGreen);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), r.center().x(), 3);
    EXPECT_NEAR(ink.center().y(), r.center().y(), 4);
}

// align reads as a 3 by 3 grid. align % 3 picks left, centre or right, and align / 3 picks top,
// middle or bottom. 99 falls back to top-left.
TEST(SchemeLabel, AlignmentsPlaceTextInsideTheRectangle)
{
    // align -> where the text's top-left corner must fall (relative to rect).
    struct Case { int align; bool right, bottom, centreX, centreY; };
    const Case cases[] = {{0, false, false, false, false}, {1, false, false, true, false},
                          {2, true, false, false, false},  {3, false, false, false, true},
                          {4, false, false, true, true},   {5, true, false, false, true},
                          {6, false, true, false, false},  {7, false, true, true, false},
                          {8, true, true, false, false},   {99, false, false, false, false}};
    for (const Case& c : cases) {
        auto canvas = MakeCanvas();
        TConv2DList list;
        Load(list, canvas,
             QStringLiteral("<graphics><label><rect left='10' top='10' width='200' height='100'/>"
                            "<pen width='2'/><text align='%1'>Т</text></label></graphics>").arg(c.align));
        auto* label = dynamic_cast<TConv2DRectLabel*>(list.At(0));
        ASSERT_NE(label, nullptr);
        // TextRect is the placed text box, checked against the rect less the pen width of 2.
        const QRect t = label->TextRect();
        SCOPED_TRACE(c.align);
        // QRect::right() is left + width - 1, hence the + 1. 208 = 10 + 200 - 2 keeps the text off
        // the pen, and 10 + 99 is the centre of x 10 to 209.
        if (c.right) EXPECT_EQ(t.right() + 1, 10 + 200 - 2);
        else if (c.centreX) EXPECT_NEAR(t.center().x(), 10 + 99, 2);
        else EXPECT_EQ(t.left(), 12);
        if (c.bottom) EXPECT_EQ(t.bottom() + 1, 10 + 100 - 2);
        else if (c.centreY) EXPECT_NEAR(t.center().y(), 10 + 49, 2);
        else EXPECT_EQ(t.top(), 12);
    }
}

// inside is the centre (40, 25) of the 60 by 30 rect, and edge is the middle of its top side.
// Shapes 1 and 5 fill and outline in black, 2 only fills, 3 outlines in the brush colour, and 0
// and 7 draw nothing.
TEST(SchemeLabel, ShapesFillAndOutline)
{
    struct Case { int shape; QColor inside, edge; };
    const Case cases[] = {{0, kWhite, kWhite}, {1, kGreen, kBlack}, {2, kGreen, kGreen},
                          {3, kWhite, kGreen}, {5, kGreen, kBlack}, {7, kWhite, kWhite}};
    for (const Case& c : cases) {
        auto canvas = MakeCanvas();
        TConv2DList list;
        Load(list, canvas,
             QStringLiteral("<graphics><label shape='%1'><rect left='10' top='10' width='60' height='30'/>"
                            "<brush color='$00FF00'/></label></graphics>").arg(c.shape));
        list.Process(0);
        SCOPED_TRACE(c.shape);
        EXPECT_EQ(canvas->Image().pixelColor(40, 25), c.inside);
        EXPECT_EQ(canvas->Image().pixelColor(40, 10), c.edge);  // middle of the top edge
    }
    // Shape 6: a line from the top-left to the bottom-right corner.
    auto canvas = MakeCanvas();
    TConv2DList list;
    // (30, 30) lies on the diagonal from (10, 10) to (50, 50), and (40, 20) lies off it.
    Load(list, canvas, "<graphics><label shape='6'><rect left='10' top='10' width='40' height='40'/></label></graphics>");
    list.Process(0);
    EXPECT_EQ(canvas->Image().pixelColor(30, 30), kBlack);
    EXPECT_EQ(canvas->Image().pixelColor(40, 20), kWhite);
}

// koeff '3,6' uses a decimal comma, and the text does too: 10 x 3.6 gives '36,0'.
TEST(SchemeFloatLabel, KoeffFormatAndMaxBrushOnTheUnscaledValue)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><floatlabel shape='2'><rect left='10' top='10' width='100' height='24'/>"
         "<brush color='$00FF00'/><data usd='0' dev='1' par='2' koeff='3,6' format='%.1f'/>"
         "<max val='100'><brush color='$0000FF'/></max><text align='4'/></floatlabel></graphics>");
    auto* label = OnlyFloat(list);
    ASSERT_NE(label, nullptr);
    // [0][1] matches usd 0, dev 1, and par 2 is read through the productivity field.
    Globals().ConvDataSnap[0][1].productivity = 10;
    list.Process(1);
    EXPECT_EQ(label->text, QStringLiteral("36,0"));
    // (12, 12) lies just inside the label's top-left corner.
    EXPECT_EQ(canvas->Image().pixelColor(12, 12), kGreen);
    // 36 after koeff is below 100 and so is 30 itself: still green at 108.
    Globals().ConvDataSnap[0][1].productivity = 30;
    list.Process(1);
    EXPECT_EQ(label->text, QStringLiteral("108,0"));
    EXPECT_EQ(canvas->Image().pixelColor(12, 12), kGreen);
    // 100.5 exceeds max 100 unscaled, so the max brush, red, is used. The scaled text alone would
    // already have crossed 100 at 30.
    Globals().ConvDataSnap[0][1].productivity = 100.5f;
    list.Process(1);
    EXPECT_EQ(canvas->Image().pixelColor(12, 12), kRed);
    // The repaint covers the label, not the drawing.
    EXPECT_TRUE(canvas->LastFlushed().boundingRect().contains(QRect(10, 10, 100, 24)));
    EXPECT_LT(canvas->LastFlushed().boundingRect().width(), 150);
}

// min '0,5' also uses a decimal comma, and the min brush $FF0000 shows blue.
TEST(SchemeFloatLabel, MinBrushBelowTheMinimum)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><floatlabel shape='2'><rect left='10' top='10' width='100' height='24'/>"
         "<brush color='$00FF00'/><data usd='0' dev='0' par='0' format='%.2f'/>"
         "<min val='0,5'><brush color='$FF0000'/></min></floatlabel></graphics>");
    Globals().ConvDataSnap[0][0].load = 0.4f;
    list.Process(1);
    EXPECT_EQ(canvas->Image().pixelColor(12, 12), kBlue);
    // Exactly at the minimum the normal brush returns, so only values below min pick the min
    // brush.
    Globals().ConvDataSnap[0][0].load = 0.5f;
    list.Process(1);
    EXPECT_EQ(canvas->Image().pixelColor(12, 12), kGreen);
}

// ConvStatSnap[2][3] is read for usd 2, dev 3, with par naming a field. Names match
// case-sensitively. 'Stopped' and a number both leave the text empty, replacing the static text.
TEST(SchemeFloatLabel, HourStatisticsSourcesAndUnknownNames)
{
    SnapGuard guard;
    TConvHourStat& st = Globals().ConvStatSnap[2][3];
    st.stopped = 125;
    st.linkerr = 3;
    st.speederr = 4;
    st.fiscsumm = 77;
    st.hoursumm = 12.25f;
    // hoursumm 12.25 prints as '12' through %.0f.
    const std::pair<QString, QString> cases[] = {{"stopped", "125"},   {"linkerr", "3"}, {"speederr", "4"},
                                                 {"fiscsumm", "77"},   {"hoursumm", "12"},
                                                 {"Stopped", ""},       {"6", ""}};
    for (const auto& [par, shown] : cases) {
        auto canvas = MakeCanvas();
        TConv2DList list;
        Load(list, canvas,
             QStringLiteral("<graphics><floatlabel shape='2'><rect left='0' top='0' width='80' height='20'/>"
                            "<brush color='$00FF00'/><data usd='2' dev='3' par='%1' format='%.0f'/>"
                            "<max val='1'><brush color='$0000FF'/></max><min val='1000'><brush color='$FF0000'/></min>"
                            "<text>статика</text></floatlabel></graphics>").arg(par));
        list.Process(1);
        SCOPED_TRACE(par.toStdString());
        EXPECT_EQ(OnlyFloat(list)->text, shown);
        // Only a float value picks a limit brush: "stopped" and the counters never do.
        const bool isFloat = par == QStringLiteral("hoursumm");
        // 12.25 is above max 1 and below min 1000 at once. The expected red is the max brush, so
        // max takes precedence over min.
        EXPECT_EQ(canvas->Image().pixelColor(70, 18), isFloat ? kRed : kGreen);
    }
}

// Without usd and dev, and with the invalid -1 and 'x', both labels fall back to the pair given to
// Load. They read [1][2], which holds 7, not [0][0], which holds 99.
TEST(SchemeFloatLabel, StaticTextUntilFirstUpdateAndConveyerDefaults)
{
    SnapGuard guard;
    Globals().ConvDataSnap[1][2].load = 7;
    Globals().ConvDataSnap[0][0].load = 99;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><floatlabel><rect left='0' top='0' width='80' height='20'/>"
         "<data par='0' format='%.1f'/><text>нет связи</text></floatlabel>"
         "<floatlabel><rect left='0' top='30' width='80' height='20'/>"
         "<data usd='-1' dev='x' par='0' format='%.1f'/></floatlabel></graphics>",
         /*defTerminal*/ 2, /*defChannel*/ 1);
    auto* first = OnlyFloat(list);
    // Before any update the label shows its static text.
    EXPECT_EQ(first->text, QStringLiteral("нет связи"));
    list.Process(1);
    EXPECT_EQ(first->text, QStringLiteral("7,0"));
    EXPECT_EQ(dynamic_cast<TConv2DFloatLabel*>(list.At(1))->text, QStringLiteral("7,0"));
}

// The expected texts: usd 4 leaves the text empty, a format not made for one float yields whatever
// FormatMisfitText gives for it, and no format gives an empty text.
TEST(SchemeFloatLabel, UnconnectedOrMisfitFormatsAreSafe)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><floatlabel><rect width='80' height='20'/><data usd='4' dev='0' par='0' format='%.1f'/></floatlabel>"
         "<floatlabel><rect width='80' height='20'/><data usd='0' dev='0' par='0' format='%s%s%n'/></floatlabel>"
         "<floatlabel><rect width='80' height='20'/><data usd='0' dev='0' par='0'/></floatlabel></graphics>");
    list.Process(1);
    EXPECT_EQ(dynamic_cast<TConv2DFloatLabel*>(list.At(0))->text, QString());
    EXPECT_EQ(dynamic_cast<TConv2DFloatLabel*>(list.At(1))->text, FormatMisfitText("%s%s%n"));
    EXPECT_EQ(dynamic_cast<TConv2DFloatLabel*>(list.At(2))->text, QString());
}

// Brush style 1 is expected to draw no fill, so the old text can vanish only by being erased. par
// 5 is read from the summ field.
TEST(SchemeFloatLabel, ShorterTextLeavesNoTraceWithoutAFill)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><floatlabel><rect left='10' top='10' width='200' height='20'/><brush style='1'/>"
         "<data usd='0' dev='0' par='5' format='%.3f'/></floatlabel></graphics>");
    Globals().ConvDataSnap[0][0].summ = 123456.789f;
    list.Process(1);
    // 123456.789 with three decimals gives a wide text box, and 1 gives a narrow one.
    const QRect wide = OnlyFloat(list)->TextRect();
    Globals().ConvDataSnap[0][0].summ = 1;
    list.Process(1);
    const QRect narrow = OnlyFloat(list)->TextRect();
    ASSERT_LT(narrow.width(), wide.width());
    // The band runs from two pixels past the narrow text to wide.right(): left nr + 2 and width wr
    // - nr - 1 end exactly at wr.
    EXPECT_EQ(CountNot(canvas->Image(), QRect(narrow.right() + 2, wide.top(), wide.right() - narrow.right() - 1,
                                              wide.height()), kWhite), 0);
}

// Pictures are read from project/img under the working directory.
class SchemePicture : public ::testing::Test {
protected:
    // Creates project/img in a temporary directory, makes that directory current, and writes a 16
    // by 12 red PNG plus a file whose bytes are no picture.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Saved before the change so TearDown can restore it.
        previous = QDir::currentPath();
        QDir(dir.path()).mkpath("project/img");
        QDir::setCurrent(dir.path());
        QImage pic(16, 12, QImage::Format_ARGB32);
        pic.fill(kRed);
        ASSERT_TRUE(pic.save("project/img/fault.png", "PNG"));
        QFile bad("project/img/bad.png");
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        // A GIF signature with nothing valid after it, so decoding must fail.
        bad.write("GIF89a not a picture at all");
    }
    // Members are destroyed after TearDown, so the working directory leaves dir before
    // QTemporaryDir removes it.
    void TearDown() override { QDir::setCurrent(previous); }
    QTemporaryDir dir;
    QString previous;
};

// mask 32768 is 0x8000. The four cases match the picture showing when (status XOR inv) AND mask is
// non-zero: 0x8000 XOR 0x8000 = 0 hides it, while 0 XOR 0x8000 shows it.
TEST_F(SchemePicture, MaskAndInvDecideVisibility)
{
    SnapGuard guard;
    struct Case { int inv; uint16_t status; bool shown; };
    const Case cases[] = {{0, 0x8000, true}, {0, 0x0003, false}, {32768, 0x8000, false}, {32768, 0x0000, true}};
    for (const Case& c : cases) {
        auto canvas = MakeCanvas();
        TConv2DList list;
        Load(list, canvas,
             QStringLiteral("<graphics><image><rect left='5' top='5'/><filename>fault.png</filename>"
                            "<data usd='3' dev='3' mask='32768' inv='%1'/></image></graphics>").arg(c.inv));
        // The rect gives no width or height, so it takes the picture's 16 by 12.
        const TConvRect r = list.At(0)->rect;
        EXPECT_EQ(r.Width(), 16);
        EXPECT_EQ(r.Height(), 12);
        list.Process(0);
        // (10, 10) lies in the picture, which covers x 5 to 20 and y 5 to 16.
        EXPECT_EQ(canvas->Image().pixelColor(10, 10), kRed);  // shown until the first update
        Globals().ConvDataSnap[3][3].status = c.status;
        list.Process(1);
        SCOPED_TRACE(QStringLiteral("inv %1 status %2").arg(c.inv).arg(c.status).toStdString());
        EXPECT_EQ(canvas->Image().pixelColor(10, 10), c.shown ? kRed : kWhite);
        // A change of visibility repaints the picture only; none repaints nothing.
        list.Process(1);
        EXPECT_TRUE(canvas->LastFlushed().isEmpty());
    }
}

// Only fault.png loads. bad.png fails to decode, absent.png does not exist, and the backslash path
// finds no picture. These three keep their given 10-pixel rects but draw nothing.
TEST_F(SchemePicture, WithoutDataAlwaysShownAndBadFilesLeaveAnEmptyPlace)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><image><rect left='5' top='5'/><filename>fault.png</filename></image>"
         "<image><rect left='40' top='5' width='10' height='10'/><filename>bad.png</filename></image>"
         "<image><rect left='60' top='5' width='10' height='10'/><filename>absent.png</filename></image>"
         "<image><rect left='80' top='5' width='10' height='10'/><filename>..\\img\\fault.png</filename></image>"
         "</graphics>");
    list.Process(0);
    list.Process(1);
    EXPECT_EQ(canvas->Image().pixelColor(10, 10), kRed);
    for (int i = 1; i < 4; ++i) {
        auto* image = dynamic_cast<TConv2DPNGImage*>(list.At(i));
        EXPECT_FALSE(image->picture.has_value()) << i;
        EXPECT_EQ(image->rect.Width(), 10) << i;
    }
    // x 40 to 139 covers the three empty places.
    EXPECT_EQ(CountNot(canvas->Image(), QRect(40, 0, 100, 40), kWhite), 0);
}
