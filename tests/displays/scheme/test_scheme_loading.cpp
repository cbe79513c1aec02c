// Building the primitives of a scheme: offsets and scales of groups and of
// the scheme, default devices from conveyers, hostile sizes.
#include <QDir>
#include <gtest/gtest.h>

#include "config/xml_doc.h"

#include "displays/scheme/scheme_test_util.h"

using namespace scheme_test;

// Group left and top are multiplied by the group's scale and added to the offsets passed in (top
// 3, left 7). The rect's own position and size are not scaled: 7 + 100 x 2 + 5 = 212 and 3 + 10 x
// 2 + 6 = 29.
TEST(SchemeLoading, GroupOffsetIsScaledButSizesAreNot)
{
    auto canvas = MakeCanvas();
    TConv2DList list;
    QDomDocument doc;
    const QDomElement g = Parse(doc,
        "<graphics left='100' top='10' scale='2'><label><rect left='5' top='6' width='50' height='20'/></label>"
        "<unknown/><Label><rect left='1' width='9999' height='9999'/></Label></graphics>");
    int bottom = 0, right = 0;
    // bottom and right come back as the extent of what was loaded.
    LoadGraphics(list, canvas, g, bottom, right, -1, -1, 3, 7);
    // <unknown/> is skipped, and so is <Label>, because element names match case-sensitively.
    ASSERT_EQ(list.Count(), 1);
    const TConvRect r = list.At(0)->rect;
    EXPECT_EQ(r.left, 7 + 200 + 5);
    EXPECT_EQ(r.top, 3 + 20 + 6);
    EXPECT_EQ(r.Width(), 50);
    EXPECT_EQ(r.Height(), 20);
    EXPECT_EQ(right, r.right);
    EXPECT_EQ(bottom, r.bottom);
}

// Scheme scale 0,5 halves left 101 and top 40 to 50 and 20. In document order, the bare graphics
// adds the label and the second conveyer adds the float label. The first conveyer is empty, and
// the rectless label adds nothing.
TEST(SchemeLoading, SchemeOffsetsConveyersAndDocumentOrder)
{
    SnapGuard guard;
    auto canvas = MakeCanvas();
    TConv2DList list;
    QDomDocument doc;
    const QDomElement scheme = Parse(doc,
        "<scheme scale='0,5' left='101' top='40'>"
        "<conveyer usd='1' dev='2'/>"
        "<graphics><label><rect left='0' top='0' width='10' height='10'/></label></graphics>"
        "<conveyer usd='1' dev='2'><graphics><floatlabel><rect left='10' top='10' width='300' height='15'/>"
        "<data par='0' format='%.0f'/></floatlabel></graphics><graphics><label/></graphics></conveyer>"
        "</scheme>");
    const QSize size = LoadScheme(list, canvas, scheme);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0)->rect.left, 50);
    EXPECT_EQ(list.At(0)->rect.top, 20);
    // Size is the furthest extent plus 8. The float label ends at 50 + 10 + 300 = 360 across and
    // 20 + 10 + 15 = 45 down, giving 368 by 53.
    EXPECT_EQ(size, QSize(50 + 10 + 300 + 8, 20 + 10 + 15 + 8));
    // The float label takes usd 1, dev 2 from its conveyer.
    Globals().ConvDataSnap[1][2].load = 42;
    list.Process(1);
    EXPECT_EQ(dynamic_cast<TConv2DFloatLabel*>(list.At(1))->text, QStringLiteral("42"));
}

// Extreme coordinates, scales, pen widths and dir must load into rects within kConvCoordLimit.
// They must also give a canvas no larger than kMaxSide per side and kMaxPixels in all, and then
// draw, update and tick.
TEST(SchemeLoading, HostileSizesAreClippedNeverAllocated)
{
    // Built directly with a white background and the default font, so Resize below receives the
    // loaded size.
    auto canvas = std::make_shared<TConvImageCanvas>(kWhite, TConvFont{});
    TConv2DList list;
    QDomDocument doc;
    const QDomElement scheme = Parse(doc,
        "<scheme scale='1e300' left='2147483647' top='-5'>"
        "<graphics left='2147483647' scale='1e308'>"
        "<rollertape dir='-2147483648'><rect left='2147483647' top='2147483647' width='2147483647' height='2147483647'/>"
        "<pen width='2147483647'/><roller><pen width='2147483647'/></roller><data usd='0' dev='0' par='1'/></rollertape>"
        "<label shape='4'><rect width='-2147483648' height='5' rx='2147483647'/><text align='8'>x</text></label>"
        "</graphics></scheme>");
    const QSize size = LoadScheme(list, canvas, scheme);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_LE(list.At(0)->rect.right, kConvCoordLimit);
    const QSize made = canvas->Resize(size.width(), size.height());
    EXPECT_LE(made.width(), TConvImageCanvas::kMaxSide);
    // The product is taken in 64 bits so it cannot overflow in the comparison.
    EXPECT_LE(qint64(made.width()) * made.height(), TConvImageCanvas::kMaxPixels);
    Globals().ConvDataSnap[0][0].speed = 1;
    list.Process(0);
    list.Process(1);
    list.Process(2);
    // No SnapGuard is held here, so the snapshot written above is reset by hand.
    Globals().Reset();
}

TEST(SchemeLoading, ListIgnoresNullAndSurvivesItsCanvasOwner)
{
    TConv2DList list;
    // A null primitive is not added.
    list.Add(nullptr);
    EXPECT_EQ(list.Count(), 0);
    {
        auto canvas = MakeCanvas();
        Load(list, canvas, "<graphics><label shape='1'><rect width='10' height='10'/></label></graphics>");
    }
    // The canvas lives on with the primitives that draw on it.
    list.Process(0);
    EXPECT_EQ(list.Count(), 1);
}

// The demo workstation's scheme: every primitive kind, every picture found.
TEST(SchemeLoading, DemoSchemeLoadsWhole)
{
    // The scheme file and its pictures are read relative to the working directory.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(CONV_DEMO_DIR));
    const auto res = LoadXmlFile(QStringLiteral("project/operator.xml"));
    ASSERT_TRUE(res.ok()) << res.error.toStdString();
    // Takes the first sheet under tabs, whose title and scheme are read next.
    const QDomElement sheet = FirstChildNamed(FirstChildNamed(res.doc.documentElement(), "tabs"), "sheet");
    EXPECT_EQ(ElementText(FirstChildNamed(sheet, "title")), QStringLiteral("Мнемосхема"));
    auto canvas = MakeCanvas();
    TConv2DList list;
    const QSize size = LoadScheme(list, canvas, FirstChildNamed(sheet, "scheme"));
    // Restored once the scheme and its pictures are loaded.
    QDir::setCurrent(previous);
    EXPECT_LT(size.width(), 1280);
    EXPECT_LT(size.height(), 800);
    int labels = 0, values = 0, pictures = 0, rollers = 0, tapes = 0, vertical = 0;
    // Each primitive is counted in the first branch whose cast succeeds, so the order of the casts
    // decides where a type matching several is counted.
    for (int i = 0; i < list.Count(); ++i) {
        TConv2DPrimitive* p = list.At(i);
        if (auto* image = dynamic_cast<TConv2DPNGImage*>(p)) {
            ++pictures;
            EXPECT_TRUE(image->picture.has_value()) << i;
        } else if (dynamic_cast<TConv2DFloatLabel*>(p)) {
            ++values;
        } else if (dynamic_cast<TConv2DRectLabel*>(p)) {
            ++labels;
        } else if (auto* r = dynamic_cast<TConv2DRollerTape*>(p)) {
            ++rollers;
            // A bool adds 0 or 1.
            vertical += r->vertical;
            // Each roller belt is expected to carry a roller pen.
            EXPECT_TRUE(r->rollerPen.has_value());
        } else if (auto* t = dynamic_cast<TConv2DTape*>(p)) {
            ++tapes;
            vertical += t->vertical;
        }
    }
    EXPECT_GT(labels, 10);
    EXPECT_GE(values, 20);
    EXPECT_GE(pictures, 6);
    EXPECT_GE(rollers, 3);
    EXPECT_GE(tapes, 2);
    EXPECT_GE(vertical, 2);
}
