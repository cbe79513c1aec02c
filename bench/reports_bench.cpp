// Report generation over one year of hour records of 16 terminals, beside the
// time the database alone needs for the same SQL (a bare client loop that
// fetches every row), and the template processor on large templates. The
// embedded engine works in this process: CPU time is the process's.
#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <QDomDocument>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "config/conv_utils.h"
#include "config/datetime.h"
#include "reports/datamodule_arm.h"
#include "reports/report_format.h"
#include "reports/template_processor.h"
#include "storage/datamoduledb.h"
#include "storage/db_schema.h"
#include "bench_history.h"

namespace {
// The year is half-open, [2010-01-01, 2011-01-01): 8760 hours, or 140160 hour rows over the 16
// terminals. The bare SQL uses the same bounds with >= and <.
const TDateTime kYearBegin = EncodeDateTime(2010, 1, 1);
const TDateTime kYearEnd = EncodeDateTime(2011, 1, 1);

// 4 floors of 4 conveyors (one per terminal of a channel) and a summator
// with a denominator each.
QString plantXml()
{
    // Channel ch becomes floor F<ch>. Conveyors K<ch>0 to K<ch>3 read terminals 0 to 3, and the
    // summator, with koeff 2, puts terminals 0 and 1 over a denominator of terminals 2 and 3.
    QString x = QStringLiteral("<project><title>bench</title><plant>");
    for (int ch = 0; ch < 4; ++ch) {
        x += QStringLiteral("<floor><title>F%1</title>").arg(ch);
        for (int t = 0; t < 4; ++t)
            x += QStringLiteral("<conveyer><title>K%1%2</title><data usd='%1' dev='%2'/></conveyer>").arg(ch).arg(t);
        x += QStringLiteral("<summator koeff='2'><title>S%1</title><data usd='%1' dev='0'/><data usd='%1' dev='1'/>"
                            "<denominator><data usd='%1' dev='2'/><data usd='%1' dev='3'/></denominator></summator>")
                 .arg(ch);
        x += QStringLiteral("</floor>");
    }
    return x + QStringLiteral("</plant></project>");
}

// The database of one year, built once per process.
struct TYearDb {
    // Declared first, so on destruction the folder outlives the database connection.
    QTemporaryDir dir;
    std::unique_ptr<TdmDB> db;
    QDomDocument project;
    std::unique_ptr<TdmArm> arm;
    long long rows = 0;

    TYearDb()
    {
        db = MakeBenchDb(dir.filePath(QStringLiteral("year.fdb")));
        rows = FillHourRecords(*db, kYearBegin, kYearEnd, 42);
        project.setContent(plantXml());
        arm = std::make_unique<TdmArm>(db.get());
        // The reports cover the whole filled year.
        arm->SetReportInterval(0, 0, kYearBegin, kYearEnd);
        // The document element is project. Its first child is title and the next is plant, whose
        // children are the floors. Each floor is added, then every child except its title, so 4 +
        // 4 × 5 = 24 objects.
        for (QDomElement f = project.documentElement().firstChildElement().nextSiblingElement().firstChildElement();
             !f.isNull(); f = f.nextSiblingElement()) {
            arm->AddObject(f);
            for (QDomElement o = f.firstChildElement(); !o.isNull(); o = o.nextSiblingElement()) {
                if (o.tagName() != u"title")
                    arm->AddObject(o);
            }
        }
    }
};

// One database per process, built the first time any benchmark uses it.
TYearDb& year()
{
    static TYearDb y;
    return y;
}

// Fetches every row of a statement and touches every column.
long long bareSelect(const std::string& sql)
{
    // The session of the same database that the reports read.
    soci::session& s = *year().db->Session();
    long long sum = 0;
    s.begin();
    {
        soci::rowset<soci::row> rs = (s.prepare << sql);
        for (const soci::row& r : rs) {
            for (std::size_t i = 0; i < r.size(); ++i) {
                // Null columns, such as a sum over no rows, are skipped, since reading a null
                // through get is an error in soci.
                if (r.get_indicator(i) == soci::i_null)
                    continue;
                // Only integer, long long and date columns add to the sum. The sum makes every
                // fetched value be read, and its result goes to DoNotOptimize.
                switch (r.get_properties(i).get_data_type()) {
                case soci::dt_integer: sum += r.get<int>(i); break;
                case soci::dt_long_long: sum += r.get<long long>(i); break;
                case soci::dt_date: sum += r.get<std::tm>(i).tm_hour; break;
                default: break;
                }
            }
        }
    }
    s.commit();
    return sum;
}

std::string lit(TDateTime dt) { return SqlDateTimeLiteral(dt).toStdString(); }

// The in-list of the bare queries. Their rows match the reports' rows only if these are the USDEV
// codes of the 16 terminals.
const std::string kAllDevices = "0,1,2,3,256,257,258,259,512,513,514,515,768,769,770,771";

// Each iteration renders the whole tag; html_chars is the size of the last page.
void runTag(benchmark::State& state, const char* tag, const QStringList& params)
{
    TdmArm& arm = *year().arm;
    qsizetype size = 0;
    for (auto _ : state) {
        const QString html = arm.page_prodHTMLTag(QString::fromLatin1(tag), params);
        size = html.size();
        benchmark::DoNotOptimize(html.constData());
    }
    state.counters["html_chars"] = double(size);
    state.counters["rows_in_db"] = double(year().rows);
}

void BM_Consolidated(benchmark::State& state)
{
    runTag(state, "consolidated", {"LINKERR", "SPEEDERR", "STOPPED", "FISCSUMM"});
}
void BM_ConsolidatedSql(benchmark::State& state)
{
    // The grouped per-device sums that the consolidated tag is set beside, laid out with the same
    // line breaks.
    const std::string sql = "select USDEV,\nSUM(LINKERR) as LINKERR,\nSUM(SPEEDERR) as SPEEDERR,\nSUM(STOPPED) as STOPPED,\n"
                            "SUM(FISCSUMM) as FISCSUMM\nfrom CONV_HOURSTAT\nwhere (\n(\n(DT >= " + lit(kYearBegin)
                          + ") and\n(DT <  " + lit(kYearEnd) + ")\n)\nand (USDEV in (" + kAllDevices + "))\n)\ngroup by USDEV";
    for (auto _ : state)
        benchmark::DoNotOptimize(bareSelect(sql));
}

void BM_ConvHoured2(benchmark::State& state)
{
    runTag(state, "convhoured2", {"FISCSUMM", "STOPPED", "LINKERR", "period=1"});
}
void BM_ConvHouredSql(benchmark::State& state)
{
    // Fetches every hour row of the year in time order: 140160 rows per iteration.
    const std::string sql = "select DT,USDEV,\nFISCSUMM,\nSTOPPED,\nLINKERR\nfrom CONV_HOURSTAT\nwhere (\n(\n(DT >= "
                          + lit(kYearBegin) + ") and\n(DT <  " + lit(kYearEnd) + ")\n)\nand (\nUSDEV in (" + kAllDevices
                          + ")\n)\n)\norder by DT";
    for (auto _ : state)
        benchmark::DoNotOptimize(bareSelect(sql));
}

// The queries one consolidated2 (marks) or consolidated3 tag runs for the plant.
std::vector<std::string> perObjectSql(bool marks)
{
    // Each channel has four one-terminal objects and one object of all four, 20 objects in all.
    // With marks, each object yields two mark queries per device plus a sums query: 4 × 3 + 9 = 21
    // per channel, 84 in all. Without marks, each yields a mass query and a sums query, 40 in all.
    std::vector<std::string> sqls;
    // consolidated2 selects the devices with an in-list, consolidated3 with OR lines.
    auto condition = [&](const std::vector<int>& devices) {
        std::string t;
        for (int d : devices) {
            if (marks)
                t += (t.empty() ? "" : ",") + std::to_string(d);
            else
                t += (t.empty() ? "" : "\n OR \n") + ("USDEV = " + std::to_string(d));
        }
        // For devices 0 and 1 this gives (USDEV in (0,1)) with marks, and without marks USDEV = 0
        // OR USDEV = 1 on separate lines inside parentheses.
        return marks ? "(USDEV in (" + t + "))" : "(\n" + t + "\n)";
    };
    auto sums = [&](const std::vector<int>& devices) {
        const std::string when = "(\n(DT >= " + lit(kYearBegin) + ") and\n(DT <  " + lit(kYearEnd) + ")\n)";
        sqls.push_back("select\nsum(LINKERR) as sum_linkerr,\nsum(SPEEDERR) as sum_speederr,\nsum(STOPPED) as sum_stopped\n"
                       "from conv_hourstat\nwhere (\n"
                       + (marks ? when + "\nAND\n" + condition(devices) : condition(devices) + "\nAND\n" + when) + "\n)");
    };
    auto mark = [&](int usdev, TDateTime from, TDateTime to) {
        const std::string u = std::to_string(usdev);
        // The row with the latest DT of the device inside [from, to), together with its counter.
        sqls.push_back("select\n    dt, fcounter, usdev\nfrom\n    conv_hourstat\nwhere\n    (usdev = " + u + ") and\n    dt =\n"
                       "    (\n        select max(dt)\n        from conv_hourstat\n        where (usdev = " + u + ") and\n"
                       "        (dt >= " + lit(from) + " and dt < " + lit(to) + ")\n    )");
    };
    auto mass = [&](const std::vector<int>& devices) {
        sqls.push_back("select USDEV, \nsum(FISCSUMM) as fsumm\nfrom conv_hourstat\nwhere (\n" + condition(devices)
                       + "\nAND\n(\n(DT >= " + lit(kYearBegin) + ") and\n(DT <  " + lit(kYearEnd) + ")\n)\n)\ngroup by USDEV");
    };
    auto object = [&](const std::vector<int>& devices) {
        if (marks) {
            for (int d : devices)
                mark(d, 0.0, kYearBegin);
            for (int d : devices)
                mark(d, kYearBegin, kYearEnd);
        } else {
            mass(devices);
        }
        sums(devices);
    };
    for (int ch = 0; ch < 4; ++ch) {
        std::vector<int> all;
        for (int t = 0; t < 4; ++t) {
            object({MakeUSDEV(ch, t)});
            all.push_back(MakeUSDEV(ch, t));
        }
        object(all);
    }
    return sqls;
}

void BM_Consolidated2(benchmark::State& state)
{
    runTag(state, "consolidated2", {"num", "FISCSUMM", "LINKERR", "STOPPED", "REMARK"});
}
void BM_Consolidated2Sql(benchmark::State& state)
{
    const auto sqls = perObjectSql(true);
    for (auto _ : state) {
        for (const std::string& sql : sqls)
            benchmark::DoNotOptimize(bareSelect(sql));
    }
    state.counters["queries"] = double(sqls.size());
}

void BM_Consolidated3(benchmark::State& state)
{
    runTag(state, "consolidated3", {"FISCSUMM", "LINKERR", "SPEEDERR", "STOPPED"});
}
void BM_Consolidated3Sql(benchmark::State& state)
{
    const auto sqls = perObjectSql(false);
    for (auto _ : state) {
        for (const std::string& sql : sqls)
            benchmark::DoNotOptimize(bareSelect(sql));
    }
    state.counters["queries"] = double(sqls.size());
}

// The processor alone: a template of n bytes with a tag every 64 bytes, and
// one that ends in an unterminated tag.
void BM_TemplateProcessor(benchmark::State& state)
{
    const qsizetype n = state.range(0);
    QByteArray t;
    t.reserve(n);
    // The tag is 14 bytes, so each piece is 64. Every n in the registered range is a multiple of
    // 64, so the pieces fill exactly n bytes, the unterminated tag adds 15 more and the y padding
    // is empty.
    while (t.size() + 64 <= n)
        t += QByteArray(50, 'x') + "<#tag a=\"b c\">";
    t += "<#unterminated ";
    t += QByteArray(n - t.size() > 0 ? n - t.size() : 0, 'y');
    // Every tag, whatever its name and parameters, becomes z.
    const TTagHandler handler = [](const QString&, const QStringList&) { return QStringLiteral("z"); };
    for (auto _ : state)
        benchmark::DoNotOptimize(ProduceContent(t, handler).size());
    state.SetBytesProcessed(state.iterations() * n);
    // The sizes feed the O(n) fit that Complexity asks for.
    state.SetComplexityN(n);
}
}  // namespace

// Process CPU time counts the embedded engine's threads along with the caller's.
BENCHMARK(BM_Consolidated)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ConsolidatedSql)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ConvHoured2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ConvHouredSql)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Consolidated2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Consolidated2Sql)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Consolidated3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Consolidated3Sql)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
// Sizes from 16 KiB to 16 MiB in steps of four: six runs.
BENCHMARK(BM_TemplateProcessor)->RangeMultiplier(4)->Range(1 << 14, 1 << 24)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
