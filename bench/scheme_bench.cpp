// The scheme's update and animation ticks on the demo scheme and on a dense
// one (200 primitives, 40 running belts), and the surface's paint of one
// belt region.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "acquisition/global_data.h"
#include "config/xml_doc.h"
#include "displays/convgraphics2d.h"
#include "displays/scheme_ui/scheme_surface.h"

namespace {
// Gives every channel and terminal the same status and speed, with load and stop counts that
// differ per cell: for channel 1, terminal 2 at speed 1.5, load is 6.5, productivity 6.5 × 1.5 ×
// 3.6 = 35.1 and stopped is 12.
void FillSnapshots(float speed)
{
    for (int c = 0; c < kMaxChannels; ++c)
        for (int t = 0; t < kMaxTerminals; ++t) {
            TConvDataSnap& d = Globals().ConvDataSnap[c][t];
            d.status = 0x8000;
            d.load = 3.5f + c + t;
            d.speed = speed;
            d.productivity = d.load * speed * 3.6f;
            Globals().ConvStatSnap[c][t].stopped = 10 * c + t;
        }
}

// The canvas is shared so the surface in BM_SurfacePaintOneBelt can show the image the list draws
// into.
struct Scheme {
    std::shared_ptr<TConvImageCanvas> canvas;
    TConv2DList list;
};

// The XML path below is relative, so the working folder is switched to the demo folder first; the
// first tabs, sheet and scheme elements are then taken in turn.
std::unique_ptr<Scheme> LoadDemo()
{
    QDir::setCurrent(QStringLiteral(CONV_DEMO_DIR));
    const auto res = LoadXmlFile(QStringLiteral("project/operator.xml"));
    const QDomElement scheme = FirstChildNamed(
        FirstChildNamed(FirstChildNamed(res.doc.documentElement(), QStringLiteral("tabs")), QStringLiteral("sheet")),
        QStringLiteral("scheme"));
    auto s = std::make_unique<Scheme>();
    s->canvas = std::make_shared<TConvImageCanvas>(QColor(226, 232, 238), TConvFont{});
    const QSize size = LoadScheme(s->list, s->canvas, scheme);
    s->canvas->Resize(size.width(), size.height());
    s->list.Process(0);
    return s;
}

// 40 running belts (half of them vertical, half with rollers), 80 value
// labels, 40 static labels and 40 pictures without a file: 200 primitives.
std::unique_ptr<Scheme> MakeDense()
{
    QString xml = QStringLiteral("<scheme><graphics>");
    for (int i = 0; i < 40; ++i) {
        // Eight belts per row over five rows: for i = 13, col 5 and row 1 give x = 1020 and y =
        // 240, with usd 1 and dev 3.
        const int col = i % 8, row = i / 8;
        const int x = 20 + col * 200, y = 20 + row * 220;
        const QString data = QStringLiteral("<data usd='%1' dev='%2' par='1'/>").arg(i % 4).arg((i / 4) % 4);
        const QString kind = i % 2 ? QStringLiteral("rollertape") : QStringLiteral("tape");
        // An i % 4 of 0 or 1 gives a horizontal 160×20 belt and 2 or 3 a vertical 20×160 one, so
        // there are 20 of each; odd i also adds a roller.
        const QString rect = i % 4 < 2 ? QStringLiteral("<rect left='%1' top='%2' width='160' height='20'/>").arg(x).arg(y)
                                       : QStringLiteral("<rect left='%1' top='%2' width='20' height='160'/>").arg(x).arg(y);
        const QString roller = i % 2 ? QStringLiteral("<roller><brush color='$B0B0B0'/></roller>") : QString();
        xml += QStringLiteral("<%1>%2<pen width='2'/>%3%4</%1>").arg(kind, rect, data, roller);
        for (int k = 0; k < 2; ++k)
            xml += QStringLiteral("<floatlabel shape='1'><rect left='%1' top='%2' width='70' height='18'/>"
                                  "<data usd='%3' dev='%4' par='%5' format='%.2f'/><max val='5'><brush color='$8080FF'/></max>"
                                  "</floatlabel>").arg(x + 30 + 75 * k).arg(y + 180).arg(i % 4).arg((i / 4) % 4).arg(k * 2);
        xml += QStringLiteral("<label shape='4'><rect left='%1' top='%2' width='60' height='20' rx='8' ry='8'/>"
                              "<text align='4'>K-%3</text></label>").arg(x + 40).arg(y + 60).arg(i);
        xml += QStringLiteral("<image><rect left='%1' top='%2' width='16' height='16'/><filename>none.png</filename>"
                              "<data usd='0' dev='0' mask='32768'/></image>").arg(x + 120).arg(y + 60);
    }
    xml += QStringLiteral("</graphics></scheme>");
    QDomDocument doc;
    doc.setContent(xml);
    auto s = std::make_unique<Scheme>();
    s->canvas = std::make_shared<TConvImageCanvas>(QColor(226, 232, 238), TConvFont{});
    const QSize size = LoadScheme(s->list, s->canvas, doc.documentElement());
    s->canvas->Resize(size.width(), size.height());
    s->list.Process(0);
    return s;
}

void BM_Animate(benchmark::State& state, std::unique_ptr<Scheme> (*make)())
{
    auto s = make();
    FillSnapshots(1.5f);
    // Process(1) runs once after the snapshots are filled, outside the timing, so only the
    // Process(2) calls are measured.
    s->list.Process(1);
    for (auto _ : state)
        s->list.Process(2);
    state.counters["primitives"] = s->list.Count();
}

void BM_Update(benchmark::State& state, std::unique_ptr<Scheme> (*make)())
{
    auto s = make();
    int i = 0;
    for (auto _ : state) {
        // The speed cycles through 2 to 7 and then 1: i = 6 gives 7.0 and i = 7 gives 1.0.
        FillSnapshots(1.0f + float(++i % 7));  // values change every tick
        s->list.Process(1);
    }
}

void BM_SurfacePaintOneBelt(benchmark::State& state)
{
    auto s = MakeDense();
    FillSnapshots(1.5f);
    s->list.Process(1);
    QWidget parent;
    // The surface shares the list's canvas, and the drawing is sized to the canvas image before
    // Process(0) runs again.
    TConvSchemeSurface surface(s->canvas, &parent);
    surface.ResizeDrawing(s->canvas->Image().width(), s->canvas->Image().height());
    s->list.Process(0);
    // Only the bounds of the list's first primitive are painted: render uses the same point as the
    // target offset and the region as the source, and without DrawWindowBackground the background
    // is not filled.
    const QRect belt = s->list.At(0)->PaintBounds();
    QImage target(surface.size(), QImage::Format_RGB32);
    for (auto _ : state)
        surface.render(&target, belt.topLeft(), QRegion(belt), QWidget::DrawChildren);
}

// BENCHMARK_CAPTURE passes the factory as an extra argument, so each benchmark call builds its own
// scheme outside the timed loop.
BENCHMARK_CAPTURE(BM_Animate, demo, &LoadDemo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Animate, dense, &MakeDense)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Update, demo, &LoadDemo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Update, dense, &MakeDense)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SurfacePaintOneBelt)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    // An overwrite flag of 0 keeps any platform already set in the environment; the variable must
    // be set before QApplication is built.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // This is set before QApplication and the schemes are built, so every default-constructed
    // QLocale after this point is Russian.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
