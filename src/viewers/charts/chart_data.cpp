/*
 * Reads the hourly statistics and production periods of one terminal for a time interval through
 * TdmDB::Select with bound parameters, and converts the result rows into THourBar and TProdRow
 * vectors. The rows keep the query's DT order. RowEndingAfter then maps a click time to an index
 * in the production rows.
 */
#include "viewers/charts/chart_data.h"

#include "config/conv_utils.h"
#include "storage/datamoduledb.h"

TDateTime ChartIntervalEnd(TDateTime begin, int hourCount)
{
    // For example, a begin of 08:00 with 24 hours gives 08:00:30 of the next day.
    return IncSecondDT(IncHourDT(begin, hourCount), 30);
}

namespace {
// Both queries take these three parameters. USDEV comes from MakeUSDEV(channel, terminal) and is
// narrowed to a 16-bit integer.
TDbParams IntervalParams(int channel, int terminal, TDateTime dt1, TDateTime dt2)
{
    TDbParams p;
    p.Timestamp(QStringLiteral("DT1"), dt1)
        .Timestamp(QStringLiteral("DT2"), dt2)
        .SmallInt(QStringLiteral("USDEV"), static_cast<int16_t>(MakeUSDEV(channel, terminal)));
    return p;
}
}  // namespace

std::vector<THourBar> LoadHourBars(TdmDB& db, int channel, int terminal, TDateTime dt1, TDateTime dt2)
{
    const TDbResult r = db.Select(
        QStringLiteral("FormConvGraph.fibTableProd"),
        QStringLiteral("SELECT DT, FISCSUMM FROM CONV_HOURSTAT WHERE DT BETWEEN :DT1 AND :DT2 AND USDEV = :USDEV "
                       "ORDER BY DT"),
        IntervalParams(channel, terminal, dt1, dt2));
    std::vector<THourBar> bars;
    bars.reserve(r.rows.size());
    for (const auto& row : r.rows) {
        // A row with too few columns is skipped rather than read out of range, and a null FISCSUMM
        // counts as 0.
        if (row.size() < 2)
            continue;
        bars.push_back({DbDateTime(row[0]), row[1].isNull() ? 0 : row[1].toInt()});
    }
    return bars;
}

std::vector<TProdRow> LoadProdRows(TdmDB& db, int channel, int terminal, TDateTime dt1, TDateTime dt2)
{
    const TDbResult r = db.Select(
        QStringLiteral("FormPGraph.fibTableProd"),
        QStringLiteral("SELECT DT, PROD*3600/SPAN AS HPROD, SPAN FROM CONV_PROD "
                       "WHERE DT BETWEEN :DT1 AND :DT2 AND USDEV = :USDEV AND SPAN <> 0 ORDER BY DT"),
        IntervalParams(channel, terminal, dt1, dt2));
    std::vector<TProdRow> rows;
    rows.reserve(r.rows.size());
    for (const auto& row : r.rows) {
        if (row.size() < 3)
            continue;
        rows.push_back({DbDateTime(row[0]), row[1].isNull() ? 0 : row[1].toLongLong(),
                        row[2].isNull() ? 0 : row[2].toLongLong()});
    }
    return rows;
}

// A linear scan that keeps the smallest positive difference below one day. Because the comparison
// is strict, the earlier row wins a tie. For example, with t at 10:00 and rows at 10:00, 10:01 and
// 10:05, the 10:00 row has a difference of 0 and is skipped, so the result is the 10:01 row (60000
// ms).
int RowEndingAfter(const std::vector<TProdRow>& rows, TDateTime t)
{
    const int64_t tms = DateTimeToMSecs(t);
    int best = -1;
    int64_t bestDiff = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int64_t diff = DateTimeToMSecs(rows[i].dt) - tms;
        if (diff <= 0 || diff >= kMSecsPerDay)
            continue;
        if (best < 0 || diff < bestDiff) {
            best = static_cast<int>(i);
            bestDiff = diff;
        }
    }
    return best;
}
