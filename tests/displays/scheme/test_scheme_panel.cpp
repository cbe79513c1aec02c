// The scheme panel of the workspace: scroll area, surface, size, background,
// and the repaint of the regions the primitives change.
#include <QDomDocument>
#include <QAccessible>
#include <QScrollArea>
#include <QtTest>

#include "acquisition/global_data.h"
#include "displays/convgraphics2d.h"
#include "displays/scheme_ui/scheme_panel.h"
#include "displays/scheme_ui/scheme_surface.h"

namespace {
// Scale 2 and left 5 shift the content 10 pixels right, and font style 1 is expected to be bold.
// The conveyer gives both primitives usd 0, dev 0.
const char* kScheme =
    "<scheme width='300' scale='2' left='5'>"
    "<font size='14' style='1'/>"
    "<conveyer usd='0' dev='0'><graphics>"
    "<rollertape><rect left='10' top='30' width='400' height='24'/><pen width='2'/>"
    "<data par='1'/><roller><brush color='$808080'/></roller></rollertape>"
    "<floatlabel shape='1'><rect left='10' top='70' width='90' height='24'/>"
    "<data par='0' format='%.2f'/><text align='4'/></floatlabel>"
    "</graphics></conveyer></scheme>";
}  // namespace

// QtTest runs init before and cleanup after each private slot, so every test function starts and
// ends with reset snapshots.
class TestSchemePanel : public QObject {
    Q_OBJECT
private slots:
    void init() { Globals().Reset(); }
    void cleanup() { Globals().Reset(); }

    // The panel's palette colour should show around the drawn primitives. The surface must sit in
    // a frameless scroll area named sbScheme and be named pbScheme itself.
    void buildsSurfaceInAFramelessScrollArea()
    {
        QWidget panel;
        QPalette pal = panel.palette();
        pal.setColor(QPalette::Window, QColor(0xC0, 0xDC, 0xC0));
        panel.setPalette(pal);
        panel.setAutoFillBackground(true);
        panel.resize(300, 200);
        QDomDocument doc;
        doc.setContent(QByteArray(kScheme));
        TConv2DList list;
        BuildSchemePanel(&panel, doc.documentElement(), list);
        QCOMPARE(list.Count(), 2);
        auto* scroll = panel.findChild<QScrollArea*>("sbScheme");
        QVERIFY(scroll);
        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
        auto* surface = panel.findChild<TConvSchemeSurface*>("pbScheme");
        QVERIFY(surface);
        QVERIFY(!surface->accessibleName().isEmpty());
        // left 5 x scale 2 = 10; the belt reaches 10 + 10 + 400.
        QCOMPARE(surface->size(), QSize(420 + 8, 94 + 8));
        QVERIFY(surface->font().bold());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QImage shot = surface->grab().toImage();
        // (2, 2) is in the margin, where the panel colour shows through.
        QCOMPARE(shot.pixelColor(2, 2), QColor(0xC0, 0xDC, 0xC0));
        // (27, 42) is 7 pixels into the belt, which starts at x 20, and 12 pixels below its top at
        // y 30.
        QCOMPARE(QColor(surface->Canvas()->Image().pixel(27, 42)), QColor(0x80, 0x80, 0x80));  // roller fill

        Globals().ConvDataSnap[0][0].load = 3.25f;
        Globals().ConvDataSnap[0][0].speed = 1;
        list.Process(1);
        list.Process(2);
        QApplication::processEvents();
        const QImage after = surface->grab().toImage();
        // After an update and a tick the widget shows exactly the canvas image, converted to the
        // grab's format so the two compare.
        QCOMPARE(after, surface->Canvas()->Image().convertToFormat(after.format()));
        // The last flush comes from the tick and covers only the belt's paint bounds clipped to
        // the image. The label's update was flushed earlier.
        QCOMPARE(surface->Canvas()->LastFlushed(),
                 QRegion(list.At(0)->PaintBounds()).intersected(surface->Canvas()->Image().rect()));
    }

    // A reader hears the labels' texts, the live values among them, with
    // the place each is drawn.
    void labelsReadByAssistiveTechnology()
    {
        QWidget panel;
        panel.resize(300, 200);
        QDomDocument doc;
        // The float label's format puts a unit after the number; its static dash is replaced once
        // data arrives.
        doc.setContent(QByteArray("<scheme><conveyer usd='0' dev='0'><graphics>"
                                  "<label><rect left='10' top='4' width='120' height='20'/><text>К-1 руда</text></label>"
                                  "<floatlabel shape='1'><rect left='10' top='30' width='90' height='24'/>"
                                  "<data par='0' format='%.2f т/м'/><text align='4'>—</text></floatlabel>"
                                  "</graphics></conveyer></scheme>"));
        TConv2DList list;
        BuildSchemePanel(&panel, doc.documentElement(), list);
        auto* surface = panel.findChild<TConvSchemeSurface*>("pbScheme");
        QVERIFY(surface);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        Globals().ConvDataSnap[0][0].load = 3.25f;
        list.Process(1);
        QAccessibleInterface* scheme = QAccessible::queryAccessibleInterface(surface);
        QVERIFY(scheme);
        QCOMPARE(scheme->text(QAccessible::Name), surface->accessibleName());
        // There is one accessible child per label, in list order.
        QCOMPARE(scheme->childCount(), 2);
        QCOMPARE(scheme->child(0)->text(QAccessible::Name), QString("К-1 руда"));
        QCOMPARE(scheme->child(1)->text(QAccessible::Name), QString("3,25 т/м"));
        QCOMPARE(scheme->child(1)->role(), QAccessible::StaticText);
        // Child rects are in global coordinates: the surface origin mapped to the screen, plus the
        // label's rect, with no scheme offset here.
        QCOMPARE(scheme->child(1)->rect(), QRect(surface->mapToGlobal(QPoint(10, 30)), QSize(90, 24)));
        QCOMPARE(scheme->indexOfChild(scheme->child(1)), 1);
        // The next value is read as it is shown.
        Globals().ConvDataSnap[0][0].load = 4.5f;
        list.Process(1);
        QCOMPARE(scheme->child(1)->text(QAccessible::Name), QString("4,50 т/м"));
    }

    // Both orders of teardown must run through: the panel dies first and the list is then driven,
    // or the list dies first and the panel is then shown.
    void listAndPanelDieInEitherOrder()
    {
        QDomDocument doc;
        doc.setContent(QByteArray(kScheme));
        {
            auto panel = std::make_unique<QWidget>();
            auto list = std::make_unique<TConv2DList>();
            BuildSchemePanel(panel.get(), doc.documentElement(), *list);
            // The panel, and the surface with it, goes before the list is processed.
            panel.reset();
            Globals().ConvDataSnap[0][0].speed = 1;
            list->Process(1);
            list->Process(2);
        }
        {
            auto panel = std::make_unique<QWidget>();
            auto list = std::make_unique<TConv2DList>();
            BuildSchemePanel(panel.get(), doc.documentElement(), *list);
            // Here the list goes first, and then the panel paints.
            list.reset();
            panel->show();
            QApplication::processEvents();
        }
    }
};

// Supplies main along with the application object the widget tests need.
QTEST_MAIN(TestSchemePanel)
#include "test_scheme_panel.moc"
