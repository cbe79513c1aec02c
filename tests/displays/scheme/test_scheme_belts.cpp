// Belts: geometry of the parts, running and standing, the stepping and the
// seamless reset, XOR marks and the region an animation tick repaints.
#include <gtest/gtest.h>

#include "displays/scheme/scheme_test_util.h"

using namespace scheme_test;

namespace {
// Default pen colour: edges, end caps and marks drawn without a pen colour are expected in it.
const QColor kBlack(0, 0, 0);

// Wraps one rollertape in a graphics element. attrs go inside the opening tag, and the default
// rect puts the belt at x 20 to 220, y 40 to 60. Its data is usd 0, dev 0, par 1, and it has a
// grey roller brush.
QString Roller(const QString& attrs, const QString& rect = "left='20' top='40' width='200' height='20'",
               const QString& inner = "<data usd='0' dev='0' par='1'/><roller><brush color='$C0C0C0'/></roller>")
{
    return QStringLiteral("<graphics><rollertape %1><rect %2/><pen width='2'/>%3</rollertape></graphics>")
        .arg(attrs, rect, inner);
}
}  // namespace

// As these tests use it, Process(0) draws the whole scheme, Process(1) takes new snapshot data and
// Process(2) advances the animation by one tick. A speed of 0.0005 counts as standing and 1.2 as
// running.
TEST(SchemeRollerTape, StandsBelowTheThresholdAndRunsAbove)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas, Roller(""));
    list.Process(0);
    // A deep copy, so the reference shares no pixels with the image the canvas keeps drawing into.
    const QImage first = canvas->Image().copy();
    Globals().ConvDataSnap[0][0].speed = 0.0005f;
    list.Process(1);
    for (int i = 0; i < 3; ++i)
        list.Process(2);
    // Three ticks below the threshold leave the pixels as they were and flush no region.
    EXPECT_EQ(canvas->Image(), first);
    EXPECT_TRUE(canvas->LastFlushed().isEmpty());
    Globals().ConvDataSnap[0][0].speed = 1.2f;
    // One data update and then one tick are enough for a running belt to move its marks.
    list.Process(1);
    list.Process(2);
    EXPECT_NE(canvas->Image(), first);
    // Standing again freezes the marks where they are.
    Globals().ConvDataSnap[0][0].speed = 0;
    // The update is taken before the frozen snapshot, so only the tick that follows must leave the
    // picture alone.
    list.Process(1);
    const QImage frozen = canvas->Image().copy();
    list.Process(2);
    EXPECT_EQ(canvas->Image(), frozen);
}

// mode is a bit set of parts to hide. 3 sets the two lowest bits, which are expected to hide edge
// 1 and edge 2. 65535 sets all sixteen low bits and must leave the 400 by 200 area white.
TEST(SchemeRollerTape, ModeBitsHideParts)
{
    const QRect area(0, 0, 400, 200);
    // Each mode gets its own canvas and list, so one picture never carries ink from another.
    auto drawn = [&](int mode) {
        auto canvas = MakeCanvas();
        TConv2DList list;
        Load(list, canvas, Roller(QStringLiteral("mode='%1'").arg(mode)));
        list.Process(0);
        return canvas->Image().copy();
    };
    const QImage all = drawn(0), noEdges = drawn(3), nothing = drawn(65535);
    // Edge 1 runs along y = top (40), edge 2 along y = bottom (60), from x1 to x2.
    EXPECT_EQ(all.pixelColor(120, 40), kBlack);
    EXPECT_EQ(all.pixelColor(120, 60), kBlack);
    EXPECT_EQ(noEdges.pixelColor(120, 40), kWhite);
    EXPECT_EQ(noEdges.pixelColor(120, 60), kWhite);
    // (20, 50) is the left end of the belt, halfway between the edges.
    EXPECT_EQ(noEdges.pixelColor(20, 50), kBlack);  // the end cap is still there
    EXPECT_EQ(CountNot(nothing, area, kWhite), 0);
}

// With dir -4 the angle falls by 4 each tick and wraps within 180: 0 - 4 gives 176, then 172 and
// 168. Speed 2 does not change the step.
TEST(SchemeRollerTape, BackwardStepTurnsTheOtherWay)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas, Roller("dir='-4'"));
    auto* belt = dynamic_cast<TConv2DRollerTape*>(list.At(0));
    Globals().ConvDataSnap[0][0].speed = 2;
    list.Process(1);
    // The first entry is the angle before any tick.
    std::vector<int> angles{belt->angle};
    for (int i = 0; i < 3; ++i) {
        list.Process(2);
        angles.push_back(belt->angle);
    }
    EXPECT_EQ(angles, (std::vector<int>{0, 176, 172, 168}));
    // A backward belt moves its marks with a negative offset.
    EXPECT_LT(belt->offset, 0);
    // 42 more ticks make 45 in all, and 45 x 4 = 180 is a whole turn. After it, angle and offset
    // are both back at 0.
    for (int i = 3; i < 45; ++i)
        list.Process(2);
    EXPECT_EQ(belt->angle, 0);
    EXPECT_EQ(belt->offset, 0);
}

// The four belts repeat after 45, 30, 30 and 18 ticks, so after 180 ticks every belt is back at
// the start of its cycle and the whole image should match the first one.
TEST(SchemeBelts, AFullTurnReturnsTheDrawingToItsFirstState)
{
    SnapGuard guard;
    // Horizontal and vertical, with and without rollers; steps that divide the turn.
    auto canvas = MakeCanvas(400, 300);
    TConv2DList list;
    Load(list, canvas,
         "<graphics>"
         "<rollertape dir='4'><rect left='20' top='20' width='200' height='24'/><pen width='2'/>"
         "<data usd='0' dev='0' par='1'/><roller><brush color='$A0A0A0'/></roller></rollertape>"
         "<rollertape dir='-6'><rect left='300' top='20' width='20' height='200'/>"
         "<data usd='0' dev='0' par='1'/><roller/></rollertape>"
         "<tape dir='3'><rect left='20' top='100' width='200' height='16'/><pen width='2' color='$0000FF'/>"
         "<data usd='0' dev='0' par='1'/></tape>"
         "<tape dir='-5'><rect left='240' top='60' width='16' height='200'/><data usd='0' dev='0' par='1'/></tape>"
         "</graphics>");
    // Speed is set before the first draw and update, so first already shows the running state with
    // no tick taken.
    Globals().ConvDataSnap[0][0].speed = 1;
    list.Process(0);
    list.Process(1);
    const QImage first = canvas->Image().copy();
    // moved rules out a vacuous pass: an image that never changed would also equal first after 180
    // ticks.
    bool moved = false;
    // 180 / 4, 180 / 6, 90 / 3 and 90 / 5 all divide 180 ticks.
    for (int i = 0; i < 180; ++i) {
        list.Process(2);
        moved = moved || canvas->Image() != first;
    }
    EXPECT_TRUE(moved);
    // DiffBox bounds the pixels that differ; its position and size are printed on failure.
    const QRect diff = DiffBox(canvas->Image(), first);
    EXPECT_TRUE(diff.isEmpty()) << diff.x() << "," << diff.y() << " " << diff.width() << "x" << diff.height();
}

// Colour strings read as $BBGGRR, so pen $00FFFF is RGB (255, 255, 0). Shape 2 fills the whole
// canvas with the brush colour, and Draw() is called directly without Process.
TEST(SchemeTape, XorMarksDrawnTwiceLeaveTheDrawingAsItWas)
{
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><label shape='2'><rect left='0' top='0' width='400' height='200'/><brush color='$336699'/></label>"
         "<tape><rect left='20' top='40' width='300' height='20'/><pen width='3' color='$00FFFF'/>"
         "<brush color='$336699'/></tape></graphics>");
    list.At(0)->Draw();
    const QImage before = canvas->Image().copy();
    list.At(1)->Draw();
    // Over the brush colour the pen shows its own colour.
    EXPECT_GT(CountColor(canvas->Image(), QRect(20, 38, 300, 25), QColor(255, 255, 0)), 100);
    // A second XOR pass over the same marks cancels the first, pixel for pixel.
    list.At(1)->Draw();
    EXPECT_EQ(canvas->Image(), before);
}

// The first tape is taller than wide and so vertical. The second has height 0 and a huge dir, and
// the third has a negative width and height.
TEST(SchemeTape, VerticalMarksAcrossTheBeltAndDegenerateSizes)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    Load(list, canvas,
         "<graphics><tape><rect left='50' top='10' width='20' height='150'/><data usd='0' dev='0' par='0'/></tape>"
         "<tape dir='100000'><rect left='100' top='10' width='200' height='0'/><data usd='0' dev='0' par='0'/></tape>"
         "<tape><rect left='100' top='50' width='-50' height='-3'/><data usd='0' dev='0' par='0'/></tape>"
         "</graphics>");
    auto* tape = dynamic_cast<TConv2DTape*>(list.At(0));
    ASSERT_TRUE(tape->vertical);
    list.Process(0);
    // Marks run across between the edges, one spacing (20 pi / 4) apart.
    int rows = 0;
    // Column x 60 is the middle of the tape (left 50, width 20), so each black row there is one
    // mark.
    for (int y = 10; y <= 160; ++y)
        rows += canvas->Image().pixelColor(60, y) == kBlack;
    EXPECT_EQ(rows, 11);  // 10, 25, 40, ... 160
    // The three tapes read par 0, which comes from the load field, so 5 sets them running.
    Globals().ConvDataSnap[0][0].load = 5;
    list.Process(1);
    for (int i = 0; i < 200; ++i)
        list.Process(2);  // the flat and the inverted tapes must not hang
    // dir 100000 is expected to leave the flat tape with a step of 89.
    EXPECT_EQ(dynamic_cast<TConv2DTape*>(list.At(1))->step, 89);
}

// 0xF00 sets bits 8 to 11, which are expected to hide the spokes; 1 << 14 hides the marks beside
// edge 1.
TEST(SchemeRollerTape, VerticalBeltMarksAndSpokesOnlyWhereTheyFit)
{
    auto drawn = [](int mode, const QString& rect) {
        auto canvas = MakeCanvas();
        TConv2DList list;
        Load(list, canvas, Roller(QStringLiteral("mode='%1'").arg(mode), rect));
        list.Process(0);
        return canvas->Image().copy();
    };
    const QString big = "left='50' top='20' width='40' height='160'";
    // Spokes of a 40-pixel roller show: hiding them changes the drawing.
    EXPECT_NE(drawn(0, big), drawn(0xF00, big));
    // Marks on the side of edge 1 stand right of the right edge.
    const QImage all = drawn(0, big), noMarks1 = drawn(1 << 14, big);
    // The band x 91 to 98 starts one pixel right of the belt, whose right side is at 50 + 40 = 90.
    EXPECT_GT(CountColor(all, QRect(91, 45, 8, 110), kBlack), 0);
    EXPECT_EQ(CountColor(noMarks1, QRect(91, 45, 8, 110), kBlack), 0);
    // r = 4, pw = 2: r - 2 pw - 2 < 0, so no spokes are drawn at all.
    const QString thin = "left='50' top='20' width='8' height='160'";
    EXPECT_EQ(drawn(0, thin), drawn(0xF00, thin));
}

// Snapshots are indexed [usd][dev]. Speed goes to [0][0] and [1][0], so belts 0 and 2 run while
// belt 1, on dev 1, stands.
TEST(SchemeAnimation, RepaintsOnlyTheRunningBelts)
{
    SnapGuard guard;
    auto canvas = MakeCanvas(800, 600);
    TConv2DList list;
    QRegion asked;
    // Keeps the last region the canvas asks its owner to repaint.
    canvas->SetRepaintRequest([&](const QRegion& r) { asked = r; });
    Load(list, canvas,
         "<graphics>"
         "<rollertape><rect left='20' top='20' width='200' height='20'/><data usd='0' dev='0' par='1'/></rollertape>"
         "<rollertape><rect left='20' top='300' width='200' height='20'/><data usd='0' dev='1' par='1'/></rollertape>"
         "<tape><rect left='500' top='100' width='20' height='300'/><data usd='1' dev='0' par='1'/></tape>"
         "<floatlabel><rect left='600' top='10' width='60' height='20'/><data usd='0' dev='0' par='1' format='%.1f'/></floatlabel>"
         "</graphics>");
    list.Process(0);
    // The first full draw asks for the whole image.
    EXPECT_EQ(asked, QRegion(canvas->Image().rect()));
    Globals().ConvDataSnap[0][0].speed = 1;
    Globals().ConvDataSnap[1][0].speed = 1;
    list.Process(1);
    list.Process(2);
    // After a tick, the request is exactly the union of the running belts' paint bounds; the float
    // label is not part of it.
    const QRegion expected = QRegion(list.At(0)->PaintBounds()) + QRegion(list.At(2)->PaintBounds());
    EXPECT_EQ(asked, expected);
    EXPECT_FALSE(asked.intersects(list.At(1)->rect.ToQRect()));
    // Less than half of the 800 x 600 canvas is repainted.
    EXPECT_LT(asked.boundingRect().height() * asked.boundingRect().width(), 800 * 600 / 2);
}
