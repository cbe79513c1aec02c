// Cost of the chart windows' work against a year of hour records of 16
// terminals (and a week of one-minute production periods): the hourly chart
// over 31 days (query and first paint), a repaint alone, and the per-minute
// chart over 24 hours of one-minute periods (query and paint). Embedded
// database under a temporary folder; the picture is drawn into an image of
// a typical window's chart size.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <soci/soci.h>

#include "config/conv_utils.h"
#include "storage/datamoduledb.h"
#include "storage/db_schema.h"
#include "bench_history.h"
#include "viewers/charts/chart_data.h"
#include "viewers/charts/chart_drawing.h"
#include "viewers/charts/chart_texts.h"

namespace {
// Functions, not constants: the date conversion is not ready during static initialisation.
TDateTime YearBegin() { return EncodeDateTime(2023, 1, 1); }
// The end is exclusive: 2023-01-01 to 2024-01-01 is 365 days, which FillHourRecords turns into 365
// × 24 = 8760 hours, or 140160 hour rows over the 16 terminals.
TDateTime YearEnd() { return EncodeDateTime(2024, 1, 1); }
// Days of one-minute periods before YearEnd: 7 × 24 × 60 = 10080 minutes, which over 16 terminals
// gives 161280 CONV_PROD rows.
constexpr int kMinuteDays = 7;
const QSize kChartSize(1200, 600);

struct TChartsDb {
    // Declared before db, so the folder exists before the database file is created in it and is
    // removed only after db has been destroyed.
    QTemporaryDir dir;
    std::unique_ptr<TdmDB> db;
    long hourRows = 0;
    long prodRows = 0;

    TChartsDb()
    {
        db = MakeBenchDb(dir.filePath(QStringLiteral("charts.fdb")));
        // Fixed seeds (7 here, 11 for the minutes) make every run write the same data, so timings
        // compare across runs.
        hourRows = FillHourRecords(*db, YearBegin(), YearEnd(), 7);
        fillMinutes();
    }

    // The last week of the year in one-minute periods of every terminal.
    void fillMinutes()
    {
        soci::session& s = *db->Session();
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> mass(0, 4000);
        std::vector<int> usdev, prod, span;
        std::vector<std::tm> dt;
        auto flush = [&] {
            if (usdev.empty())
                return;
            s.begin();
            s << "insert into CONV_PROD (DT, USDEV, PROD, SPAN) values (:d, :u, :p, :s)", soci::use(dt),
                soci::use(usdev), soci::use(prod), soci::use(span);
            s.commit();
            prodRows += long(usdev.size());
            usdev.clear();
            prod.clear();
            span.clear();
            dt.clear();
        };
        // The first stamp is one minute after this, and the last, at m = 10080, falls on YearEnd
        // itself.
        const TDateTime first = YearEnd() - kMinuteDays;
        for (int m = 1; m <= kMinuteDays * 24 * 60; ++m) {
            const TDateTime at = IncMinuteDT(first, m);
            for (int d = 0; d < 16; ++d) {
                dt.push_back(ToTm(at));
                usdev.push_back(MakeUSDEV(d / 4, d % 4));
                prod.push_back(mass(rng));
                span.push_back(60);
            }
            // 16 × 60 × 6 = 5760 rows, six hours of minutes for all terminals, go in per
            // transaction; the flush after the loop writes what remains.
            if (usdev.size() >= 16 * 60 * 6)
                flush();
        }
        flush();
    }
};

// Built on the first call, after static initialisation, so the data is written once per process
// and shared by the three benchmarks.
TChartsDb& Charts()
{
    static TChartsDb db;
    return db;
}

QFont ChartFont()
{
    QFont f;
    f.setPixelSize(11);
    return f;
}

// Bars for the arguments 2 and 3 over days × 24 hours from begin, each one an hour record's
// FISCSUMM with width 3600. The scale top of 250000 is the largest mass FillHourRecords draws. For
// 31 days, hourCount is 744.
TChartModel HourlyModel(TdmDB& db, TDateTime begin, int days)
{
    TChartModel m;
    m.kind = TChartKind::Hourly;
    m.beginTime = begin;
    m.hourCount = days * 24;
    m.scaleMax = 250000;
    m.scaleLabel = ScaleLabelText(m.scaleMax, QStringLiteral("т"));
    for (const THourBar& b : LoadHourBars(db, 2, 3, begin, ChartIntervalEnd(begin, m.hourCount)))
        m.bars.push_back({b.dt, b.fiscsumm * 1.0, 3600});
    return m;
}

void BM_HourlyChart31DaysQueryAndFirstPaint(benchmark::State& state)
{
    TChartsDb& c = Charts();
    QImage image(kChartSize, QImage::Format_RGB32);
    const QFont font = ChartFont();
    size_t bars = 0;
    for (auto _ : state) {
        const TChartModel m = HourlyModel(*c.db, EncodeDateTime(2023, 7, 1), 31);
        // A new painter each iteration: its destruction ends the painting on image, so the next
        // iteration can start again on the same image.
        QPainter p(&image);
        DrawChart(p, kChartSize, font, Qt::white, m);
        bars = m.bars.size();
    }
    state.counters["bars"] = double(bars);
    state.counters["hour_rows_in_db"] = double(c.hourRows);
}
BENCHMARK(BM_HourlyChart31DaysQueryAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_HourlyChart31DaysRepaint(benchmark::State& state)
{
    TChartsDb& c = Charts();
    // The model is loaded once outside the loop, so only DrawChart is timed.
    const TChartModel m = HourlyModel(*c.db, EncodeDateTime(2023, 7, 1), 31);
    QImage image(kChartSize, QImage::Format_RGB32);
    const QFont font = ChartFont();
    for (auto _ : state) {
        QPainter p(&image);
        DrawChart(p, kChartSize, font, Qt::white, m);
    }
    state.counters["bars"] = double(m.bars.size());
}
BENCHMARK(BM_HourlyChart31DaysRepaint)->Unit(benchmark::kMillisecond);

void BM_PerMinuteChart24HoursQueryAndPaint(benchmark::State& state)
{
    TChartsDb& c = Charts();
    QImage image(kChartSize, QImage::Format_RGB32);
    const QFont font = ChartFont();
    // Two days before the year's end, inside the last week that fillMinutes covers, so the 24-hour
    // window holds one-minute periods.
    const TDateTime begin = YearEnd() - 2;
    size_t rows = 0;
    for (auto _ : state) {
        TChartModel m;
        m.kind = TChartKind::PerMinute;
        m.beginTime = begin;
        m.hourCount = 24;
        // 240000 is 4000, the largest PROD that fillMinutes writes, times 60 minutes.
        m.scaleMax = 240000;
        m.scaleLabel = ScaleLabelText(m.scaleMax, QStringLiteral("т/ч"));
        const auto prod = LoadProdRows(*c.db, 1, 2, begin, ChartIntervalEnd(begin, 24));
        for (const TProdRow& r : prod)
            m.bars.push_back({r.dt, double(r.hprod), r.span});
        QPainter p(&image);
        DrawChart(p, kChartSize, font, Qt::white, m);
        rows = prod.size();
    }
    state.counters["rows"] = double(rows);
    state.counters["prod_rows_in_db"] = double(c.prodRows);
}
BENCHMARK(BM_PerMinuteChart24HoursQueryAndPaint)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    // The last argument 0 keeps any QT_QPA_PLATFORM the caller already set. It must come before
    // the QGuiApplication, which reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QGuiApplication app(argc, argv);
    // This comes after the application, which removes its own options from argc and argv, so the
    // benchmark library parses only the rest.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
