// The reports window producing and showing reports of the demo plant: the
// hourly report over 31 days and the consolidated report over a year of
// hour records of all 16 terminals, each beside the engine alone; and the
// view loading a 5 MB report. The embedded database works in this process.
#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <memory>
#include <random>

#include "config/conv_utils.h"
#include "config/paths.h"
#include "reports/datamodule_arm.h"
#include "reports/report_file.h"
#include "storage/datamoduledb.h"
#include "storage/db_schema.h"
#include "bench_history.h"
#include "storage_test_util.h"
#include "viewers/reports_ui/formconvreports.h"

namespace {
const TDateTime kYearBegin = EncodeDateTime(2010, 1, 1);
const TDateTime kYearEnd = EncodeDateTime(2011, 1, 1);

// The demo project in a working folder of its own, a database with a year of
// hour records of every terminal, and the window over both.
struct TDemo {
    QTemporaryDir dir;
    std::unique_ptr<TdmDB> db;
    std::unique_ptr<TdmArm> arm;
    std::unique_ptr<TConvReportsForm> form;
    long long rows = 0;

    TDemo()
    {
        if (!CopyTree(QStringLiteral(CONV_DEMO_DIR "/project"), dir.filePath(QStringLiteral("project"))))
            BenchFail("copy", QStringLiteral("demo project"));
        QDir::setCurrent(dir.path());
        db = MakeBenchDb(dir.filePath(QStringLiteral("year.fdb")));
        rows = FillHourRecords(*db, kYearBegin, kYearEnd, 7);
        arm = std::make_unique<TdmArm>(db.get());
        form = std::make_unique<TConvReportsForm>(*arm);
        form->resize(1200, 800);
        form->show();
        auto* tree = form->findChild<QTreeWidget*>(QStringLiteral("floor_tree"));
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }

    // Chooses the form of the row and the interval as a user would.
    void choose(int row, QDate begin, QDate end)
    {
        form->findChild<QListWidget*>(QStringLiteral("lbRptList"))->setCurrentRow(row);
        form->findChild<QDateEdit*>(QStringLiteral("edtBeginDate"))->setDate(begin);
        form->findChild<QLineEdit*>(QStringLiteral("edtBeginTime"))->setText(QStringLiteral("0"));
        form->findChild<QDateEdit*>(QStringLiteral("edtEndDate"))->setDate(end);
        form->findChild<QLineEdit*>(QStringLiteral("edtEndTime"))->setText(QStringLiteral("0"));
    }
};

// Built on first use, destroyed before the application object.
std::unique_ptr<TDemo> theDemo;
TDemo& demo()
{
    if (!theDemo)
        theDemo = std::make_unique<TDemo>();
    return *theDemo;
}

// The whole click: the engine, the lines, the view's load and layout.
void produceAndShow(benchmark::State& state, int row, QDate begin, QDate end)
{
    TDemo& d = demo();
    d.choose(row, begin, end);
    for (auto _ : state) {
        d.form->btnReportClick();
        QCoreApplication::processEvents();
    }
    qsizetype bytes = 0;
    for (const QString& l : d.form->ReportText())
        bytes += l.size() + 2;
    state.counters["report_chars"] = double(bytes);
    state.counters["rows_in_db"] = double(d.rows);
}

// The engine alone on the same template, objects and interval.
void engineOnly(benchmark::State& state, const char* tmpl, QDate begin, QDate end)
{
    TDemo& d = demo();
    d.arm->SetReportInterval(0, 0, FromQDate(begin), FromQDate(end));
    d.arm->ClearObjects();
    const QDomElement plant = d.arm->XMLProject().documentElement().firstChildElement(QStringLiteral("plant"));
    for (QDomElement f = plant.firstChildElement(QStringLiteral("floor")); !f.isNull();
         f = f.nextSiblingElement(QStringLiteral("floor"))) {
        d.arm->AddObject(f);
        for (QDomElement o = f.firstChildElement(); !o.isNull(); o = o.nextSiblingElement()) {
            if (o.tagName() == u"conveyer" || o.tagName() == u"summator")
                d.arm->AddObject(o);
        }
    }
    for (auto _ : state) {
        const TReportOutput out = d.arm->ProduceContentFromFile(QStringLiteral("project/rpt/") + QLatin1String(tmpl));
        benchmark::DoNotOptimize(out.html.constData());
    }
}

const QDate kJan1(2010, 1, 1), kFeb1(2010, 2, 1), kNextJan1(2011, 1, 1);

void BM_HourlyReport31DaysInWindow(benchmark::State& state) { produceAndShow(state, 1, kJan1, kFeb1); }
void BM_HourlyReport31DaysEngine(benchmark::State& state) { engineOnly(state, "hourly.htm", kJan1, kFeb1); }
void BM_ConsolidatedYearInWindow(benchmark::State& state) { produceAndShow(state, 0, kJan1, kNextJan1); }
void BM_ConsolidatedYearEngine(benchmark::State& state) { engineOnly(state, "consolidated.htm", kJan1, kNextJan1); }

// A saved report of about 5 MB: the demo's hourly table repeated.
void BM_ViewLoad5MB(benchmark::State& state)
{
    TDemo& d = demo();
    QStringList lines{QStringLiteral("<html><head><style>td { white-space: nowrap; } th, td { border: 1px solid #444; }"
                                     "</style></head><body><table class=conv_table_convh>")};
    qsizetype size = 0;
    std::mt19937 rng(3);
    for (int r = 0; size < 5 * 1024 * 1024; ++r) {
        QString row = QStringLiteral("<tr><td><nobr>%1.01.10 %2ч</nobr>").arg(r % 28 + 1, 2, 10, QLatin1Char('0')).arg(r % 24);
        for (int c = 0; c < 14; ++c)
            row += QStringLiteral("<td>%1.%2<td>00:%3:00").arg(rng() % 100).arg(rng() % 1000, 3, 10, QLatin1Char('0')).arg(rng() % 60, 2, 10, QLatin1Char('0'));
        size += row.size() + 2;
        lines << row;
    }
    lines << QStringLiteral("</table></body></html>");
    const QString path = d.dir.filePath(QStringLiteral("big.htm"));
    QString error;
    if (!SaveReportFile(path, lines, &error))
        BenchFail("save", error);
    for (auto _ : state) {
        d.form->OpenReportFile(path);
        QCoreApplication::processEvents();
    }
    state.counters["file_bytes"] = double(QFileInfo(path).size());
}
}  // namespace

BENCHMARK(BM_HourlyReport31DaysEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HourlyReport31DaysInWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConsolidatedYearEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConsolidatedYearInWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewLoad5MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theDemo.reset();
    return 0;
}
