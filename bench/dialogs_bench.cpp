// Cost of what the operator feels in the dialogs: a click on the calendar
// (the model's change and a full repaint of the frame), the live line of the
// log viewer once it holds its 300 lines, and the creation of the registration
// window from the demo project.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>

#include "config/clock.h"
#include "displays/calendar_days.h"
#include "displays/login_ui/formconvlogin.h"
#include "displays/login_ui/ufrcalendar.h"
#include "shell/dialogs/formshowlog.h"
#include "shell/eventlog.h"

namespace {
void BM_CalendarMonthChange(benchmark::State& state)
{
    TCalendarModel model(EncodeDateTime(2026, 12, 13));
    int cell = 0;
    for (auto _ : state) {
        model.SelectMonthCell(cell / 4, cell % 4);
        benchmark::DoNotOptimize(model.GetDate());
        cell = (cell + 1) % 12;
    }
}
BENCHMARK(BM_CalendarMonthChange);

void BM_CalendarFramePaint(benchmark::State& state)
{
    TfrCalendar frame;
    QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        frame.render(&p);
    }
}
BENCHMARK(BM_CalendarFramePaint)->Unit(benchmark::kMicrosecond);

void BM_LogViewerLiveLine(benchmark::State& state)
{
    QTemporaryDir dir;
    TConvLogSystem log(dir.path() + QStringLiteral("/absent"));
    TShowLogForm viewer(log);
    const QString line = QStringLiteral("REQ0: Терминал 3: нет ответа, повтор через 1000 мс");
    for (int i = 0; i < 301; ++i)
        viewer.AddLine(line);
    for (auto _ : state)
        viewer.AddLine(line);
    state.counters["lines"] = viewer.LineCount();
}
BENCHMARK(BM_LogViewerLiveLine)->Unit(benchmark::kMicrosecond);

void BM_LoginFormCreate(benchmark::State& state)
{
    QFile file(QStringLiteral(CONV_DEMO_DIR "/project/project.xml"));
    file.open(QIODevice::ReadOnly);
    QDomDocument project;
    project.setContent(file.readAll());
    for (auto _ : state) {
        TConvLoginForm form(project);
        benchmark::DoNotOptimize(form.SelectedOperator());
    }
}
BENCHMARK(BM_LoginFormCreate)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
