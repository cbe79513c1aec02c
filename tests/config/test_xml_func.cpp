/*
 * Checks how the pen, brush and font readers fold a description element's attributes onto existing
 * drawing settings. Only the attributes named change, and empty ones leave the value as it is.
 * Unparsable or out-of-range values fall back to defaults. The last test draws twice with a XOR
 * pen to check that the mode reaches the painter through ApplyTo.
 */
#include <QImage>
#include <gtest/gtest.h>

#include "config/xml_doc.h"
#include "config/xml_func.h"

namespace {
QDomElement element(const char* xml)
{
    // Each parsed document is kept in a static vector for the rest of the run, so every returned
    // element stays tied to a live document.
    static std::vector<QDomDocument> keep;
    keep.push_back(LoadXmlText(xml).doc);
    return keep.back().documentElement();
}
}  // namespace

TEST(XmlFunc, PenOnlyChangesWhatIsNamed)
{
    TConvPen pen;
    pen.pen.setColor(Qt::green);
    ApplyPenXml(&pen, element("<pen width=\"3\"/>"));
    EXPECT_EQ(pen.pen.width(), 3);
    EXPECT_EQ(pen.pen.color(), QColor(Qt::green));
    // A new TConvPen starts with mode 4.
    EXPECT_EQ(pen.mode, 4);
    ApplyPenXml(&pen, element("<pen color=\"red\" style=\"2\" mode=\"14\" width=\"\"/>"));
    EXPECT_EQ(pen.pen.color(), QColor(0, 0, 0));  // no number: black
    EXPECT_EQ(pen.pen.style(), Qt::DotLine);
    EXPECT_EQ(pen.pen.width(), 3);  // empty leaves it
    // Mode 14 maps to XOR composition, which the pixel test below confirms.
    EXPECT_EQ(pen.composition(), QPainter::RasterOp_SourceXorDestination);
    ApplyPenXml(&pen, element("<pen style=\"9\" mode=\"99\"/>"));  // out of range: defaults
    EXPECT_EQ(pen.pen.style(), Qt::SolidLine);
    EXPECT_EQ(pen.mode, 0);
    ApplyPenXml(&pen, QDomElement());  // no element, no change
    EXPECT_EQ(pen.mode, 0);
}

TEST(XmlFunc, BrushColoursAndStyles)
{
    QBrush brush(Qt::white);
    ApplyBrushXml(&brush, element("<brush color=\"$0000FF\"/>"), Qt::yellow);
    EXPECT_EQ(brush.color(), QColor(255, 0, 0));
    ApplyBrushXml(&brush, element("<brush color=\"red\" style=\"5\"/>"), Qt::yellow);
    // "red" is no number, so the fallback colour passed as the third argument is used.
    EXPECT_EQ(brush.color(), QColor(Qt::yellow));
    EXPECT_EQ(brush.style(), Qt::BDiagPattern);
    ApplyBrushXml(&brush, element("<brush style=\"1\"/>"), Qt::yellow);
    EXPECT_EQ(brush.style(), Qt::NoBrush);
}

TEST(XmlFunc, FontStylesOnlyAdd)
{
    TConvFont font;
    font.font.setPointSize(12);
    font.font.setBold(true);
    // The style adds italic and keeps bold. A leading blank in colour is accepted, while the
    // trailing blank in the next call gives black, the same rule as ParseInt.
    ApplyFontXml(&font, element("<font style=\"2\" size=\"\" color=\" 255\"/>"));
    EXPECT_TRUE(font.font.bold());
    EXPECT_TRUE(font.font.italic());
    EXPECT_EQ(font.font.pointSize(), 12);
    EXPECT_EQ(font.color, QColor(255, 0, 0));
    ApplyFontXml(&font, element("<font size=\"big\" color=\"255 \" name=\"DejaVu Sans\"/>"));
    // An unparsable size resets to 8 instead of keeping 12.
    EXPECT_EQ(font.font.pointSize(), 8);
    EXPECT_EQ(font.color, QColor(0, 0, 0));
    EXPECT_EQ(font.font.family(), QStringLiteral("DejaVu Sans"));
}

TEST(XmlFunc, XorModeInvertsTwice)
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(QColor(10, 20, 30));
    TConvPen pen;
    ApplyPenXml(&pen, element("<pen color=\"$FFFFFF\" mode=\"14\"/>"));
    for (int k = 0; k < 2; ++k) {
        QPainter p(&img);
        pen.ApplyTo(p);
        p.drawLine(0, 4, 7, 4);
        if (k == 0) {
            p.end();
            // XOR with white inverts each channel: 255-10, 255-20 and 255-30. The second pass
            // restores the original colour.
            EXPECT_EQ(QColor(img.pixel(3, 4)), QColor(245, 235, 225));
        }
    }
    EXPECT_EQ(QColor(img.pixel(3, 4)), QColor(10, 20, 30));
}
