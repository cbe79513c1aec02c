// Cost of the shift frame on the main thread: one update tick of a frame of
// 20 rows (recalculation of the hour in progress and the repaint of two cells
// per row and one bar, painted as the platform does it), and one shift
// statistics reload from an embedded database holding a full 12-hour shift of
// 16 terminals, which ends in the frame's full refresh and repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDomDocument>
#include <QLocale>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "acquisition/global_data.h"
#include "config/clock.h"
#include "config/conv_utils.h"
#include "displays/smen_shedule.h"
#include "displays/smen_ui/usmenframe.h"
#include "storage/datamoduledb.h"
#include "storage/shift_reload.h"
#include "storage/storage_test_util.h"

namespace {

TDateTime Day(int hour, int minute = 0) { return EncodeDateTime(2026, 12, 13, hour, minute); }

// 20 rows: conveyors of every kind over the 16 terminals, dividers and
// summators with and without a denominator.
QString TwentyRows()
{
    QString xml = QStringLiteral("<smena><report><xls/><htm/></report>");
    for (int r = 0; r < 20; ++r) {
        const int c = r % 4, t = (r / 4) % 4;
        if (r % 7 == 3)
            xml += QStringLiteral("<divider><title>Корпус %1</title></divider>").arg(r);
        else if (r % 5 == 4)
            xml += QStringLiteral("<summator max='500'><title>Сумма %1</title><data usd='%2' dev='%3'/>"
                                  "<data usd='%3' dev='%2'/><denominator><data usd='0' dev='0'/></denominator></summator>")
                       .arg(r).arg(c).arg(t);
        else
            xml += QStringLiteral("<conveyer><title>Конвейер К-%1</title><data usd='%2' dev='%3' par='%4' max='500'/></conveyer>")
                       .arg(r).arg(c).arg(t).arg(r % 2 ? "fiscsumm" : "stopped");
    }
    return xml + QStringLiteral("</smena>");
}

struct TFrameHost {
    QWidget window;
    TSmenFrame* frame = nullptr;
    QDomDocument doc;
    TFrameHost()
    {
        auto* layout = new QVBoxLayout(&window);
        frame = new TSmenFrame(&window);
        layout->addWidget(frame);
        doc.setContent(TwentyRows());
        frame->LoadFromXml(doc.documentElement());
        window.resize(1280, 800);
        window.show();
        QApplication::processEvents();
    }
};

void SetRunningShift(TVirtualClock& clock)
{
    SmenShedule.Clear();
    SmenShedule.beginTime = Day(8);
    SmenShedule.endTime = IncHourDT(SmenShedule.beginTime, 12);
    SmenShedule.beginHour = 8;
    SmenShedule.hourCount = 12;
    clock.Set(Day(13, 20));
    SmenShedule.UpdateCurrentHour();
}

// paint: also process the repaint the tick asked for.
void BM_UpdateTick(benchmark::State& state)
{
    const bool paint = state.range(0) != 0;
    TVirtualClock clock;
    TScopedClock scoped(&clock);
    Globals().Reset();
    SetRunningShift(clock);
    TFrameHost host;
    host.frame->RefreshShift();
    QApplication::processEvents();
    uint32_t v = 0;
    for (auto _ : state) {
        for (int c = 0; c < 4; ++c)
            for (int t = 0; t < 4; ++t)
                Globals().ShiftHourStats[SmenShedule.currentHour][c][t].fiscsumm = ++v;
        host.frame->Update();
        if (paint)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    Globals().Reset();
    SmenShedule.Clear();
}
BENCHMARK(BM_UpdateTick)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReloadAndRefresh(benchmark::State& state)
{
    QTemporaryDir dir;
    TdmDB db;
    QString error;
    if (!MakeEmbeddedDb(dir.filePath("conv.fdb"), db, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    TVirtualClock clock;
    TScopedClock scoped(&clock);
    Globals().Reset();
    SetRunningShift(clock);
    for (int h = 0; h < 12; ++h)
        for (int c = 0; c < 4; ++c)
            for (int t = 0; t < 4; ++t) {
                const TDateTime dt = IncHourDT(Day(8, 59), h);
                TDbParams p;
                p.Int(QStringLiteral("HOURKEY"), int32_t(MakeHOURKEY(dt, c, t)))
                    .Timestamp(QStringLiteral("DT"), dt)
                    .SmallInt(QStringLiteral("USDEV"), int16_t(MakeUSDEV(c, t)))
                    .Int(QStringLiteral("FISCSUMM"), 1000 + h * 16 + c * 4 + t)
                    .SmallInt(QStringLiteral("STOPPED"), int16_t(60 * t));
                db.Execute(QStringLiteral("bench"),
                           QStringLiteral("INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM, STOPPED) "
                                          "VALUES (:HOURKEY, :DT, :USDEV, :FISCSUMM, :STOPPED)"),
                           p);
            }
    db.Commit();
    TFrameHost host;
    for (auto _ : state) {
        ReloadShiftStats(&db);
        QApplication::processEvents();  // the full repaint the refresh asked for
    }
    Globals().Reset();
    SmenShedule.Clear();
}
BENCHMARK(BM_ReloadAndRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
