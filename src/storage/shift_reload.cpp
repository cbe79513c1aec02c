/*
 * Reads the stored hour records of the current shift from the database and files them into the
 * global ShiftHourStats table by hour index and device address. It then overlays the hour in
 * progress from ConvStatSnap and refreshes the shift displays. QueryShiftHours only touches the
 * connection and returns a plain value. FileShiftHours and the overlay rewrite global state.
 * ReloadShiftStats chains the steps; when no database is reachable the table keeps its old
 * contents, but the overlay and refresh still run.
 */
#include "storage/shift_reload.h"

#include <cstring>

#include "acquisition/global_data.h"
#include "config/conv_utils.h"
#include "displays/shift_hours.h"
#include "displays/smen_shedule.h"
#include "storage/datamoduledb.h"

QString ShiftHourStatsSql()
{
    // The period is half-open, so a record stamped exactly at ENDDATE falls outside it.
    return QStringLiteral("select * \n"
                          "from CONV_HOURSTAT \n"
                          "where (DT >= :BEGINDATE and DT < :ENDDATE)");
}

TShiftHours QueryShiftHours(TdmDB& db, TDateTime begin, TDateTime end)
{
    TShiftHours out;
    out.begin = begin;
    out.end = end;
    // When neither an open connection nor a new one (opened with false) is available, the result
    // has connected false and no rows.
    out.connected = db.IsConnected() || db.Connect(false);
    if (!out.connected)
        return out;
    const TDbResult result = db.Select(
        QStringLiteral("dmArm.fib_qr"), ShiftHourStatsSql(),
        TDbParams().Timestamp(QStringLiteral("BEGINDATE"), begin).Timestamp(QStringLiteral("ENDDATE"), end));
    // A failed query has logged itself; what was read so far stays.
    const int colDt = result.Column(QStringLiteral("DT"));
    const int colUsdev = result.Column(QStringLiteral("USDEV"));
    // DT and USDEV are needed to place a row, so without either column nothing is filed. The other
    // columns may be missing: cell gives an empty QVariant for index -1, which converts to 0.
    if (colDt < 0 || colUsdev < 0)
        return out;
    const int colStopped = result.Column(QStringLiteral("STOPPED"));
    const int colLinkErr = result.Column(QStringLiteral("LINKERR"));
    const int colSpeedErr = result.Column(QStringLiteral("SPEEDERR"));
    const int colFiscSumm = result.Column(QStringLiteral("FISCSUMM"));
    const int colHourSumm = result.Column(QStringLiteral("HOURSUMM"));
    auto cell = [](const std::vector<QVariant>& row, int col) {
        return col >= 0 && size_t(col) < row.size() ? row[size_t(col)] : QVariant();
    };
    out.rows.reserve(result.rows.size());
    for (const std::vector<QVariant>& row : result.rows) {
        TShiftHours::TRow r;
        r.usdev = static_cast<uint16_t>(cell(row, colUsdev).toInt());
        r.stat.dt = DbDateTime(cell(row, colDt));
        r.stat.stopped = cell(row, colStopped).toInt();
        r.stat.linkerr = cell(row, colLinkErr).toInt();
        r.stat.speederr = cell(row, colSpeedErr).toInt();
        r.stat.fiscsumm = cell(row, colFiscSumm).toInt();
        r.stat.hoursumm = cell(row, colHourSumm).toFloat();
        // The table has no such column, so the counter is kept at zero.
        r.stat.fcounter = 0;
        out.rows.push_back(r);
    }
    return out;
}

void FileShiftHours(const TShiftHours& hours)
{
    TGlobalData& g = Globals();
    // The table is cleared first so that slots without a stored row read as zero rather than
    // keeping values from an earlier load.
    std::memset(static_cast<void*>(g.ShiftHourStats), 0, sizeof g.ShiftHourStats);
    for (const TShiftHours::TRow& row : hours.rows) {
        const int h = SmenShedule.HourIndexOf(row.stat.dt);
        if (!SmenShedule.IsValidHour(h))
            continue;
        const int channel = USDEVChannel(row.usdev);
        const int terminal = USDEVTerminal(row.usdev);
        // Only the upper bounds are checked. For the same hour and address a later row overwrites
        // an earlier one.
        if (channel >= kMaxChannels || terminal >= kMaxTerminals)
            continue;
        g.ShiftHourStats[h][channel][terminal] = row.stat;
    }
}

void OverlayCurrentHourAndRefresh()
{
    TGlobalData& g = Globals();
    // The snapshot replaces the current hour for every channel and terminal, overriding whatever
    // the database held for it. This is skipped when currentHour lies outside the shift.
    if (SmenShedule.IsValidHour(SmenShedule.currentHour))
        std::memcpy(static_cast<void*>(g.ShiftHourStats[SmenShedule.currentHour]), g.ConvStatSnap,
                    sizeof g.ConvStatSnap);
    RefreshShiftFrames();
}

void ReloadShiftStats(TdmDB* db)
{
    if (db && (db->IsConnected() || db->Connect(true)))
        FileShiftHours(QueryShiftHours(*db, SmenShedule.beginTime, SmenShedule.endTime));
    OverlayCurrentHourAndRefresh();
}
