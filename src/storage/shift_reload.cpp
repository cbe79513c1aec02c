#include "storage/shift_reload.h"

#include <cstring>

#include "acquisition/global_data.h"
#include "config/conv_utils.h"
#include "displays/shift_hours.h"
#include "displays/smen_shedule.h"
#include "storage/datamoduledb.h"

QString ShiftHourStatsSql()
{
    return QStringLiteral("select * \n"
                          "from CONV_HOURSTAT \n"
                          "where (DT >= :BEGINDATE and DT < :ENDDATE)");
}

namespace {
void loadStoredHours(TdmDB& db)
{
    TGlobalData& g = Globals();
    std::memset(static_cast<void*>(g.ShiftHourStats), 0, sizeof g.ShiftHourStats);

    const TDbResult result = db.Select(QStringLiteral("dmArm.fib_qr"), ShiftHourStatsSql(),
                                       TDbParams()
                                           .Timestamp(QStringLiteral("BEGINDATE"), SmenShedule.beginTime)
                                           .Timestamp(QStringLiteral("ENDDATE"), SmenShedule.endTime));
    // A failed query has logged itself; what was read so far stays.
    const int colDt = result.Column(QStringLiteral("DT"));
    const int colUsdev = result.Column(QStringLiteral("USDEV"));
    if (colDt < 0 || colUsdev < 0)
        return;
    const int colStopped = result.Column(QStringLiteral("STOPPED"));
    const int colLinkErr = result.Column(QStringLiteral("LINKERR"));
    const int colSpeedErr = result.Column(QStringLiteral("SPEEDERR"));
    const int colFiscSumm = result.Column(QStringLiteral("FISCSUMM"));
    const int colHourSumm = result.Column(QStringLiteral("HOURSUMM"));
    auto cell = [](const std::vector<QVariant>& row, int col) {
        return col >= 0 && size_t(col) < row.size() ? row[size_t(col)] : QVariant();
    };

    for (const std::vector<QVariant>& row : result.rows) {
        const TDateTime dt = DbDateTime(cell(row, colDt));
        const int h = SmenShedule.HourIndexOf(dt);
        if (!SmenShedule.IsValidHour(h))
            continue;
        const uint16_t usdev = static_cast<uint16_t>(cell(row, colUsdev).toInt());
        const int channel = USDEVChannel(usdev);
        const int terminal = USDEVTerminal(usdev);
        if (channel >= kMaxChannels || terminal >= kMaxTerminals)
            continue;
        TConvHourStat& s = g.ShiftHourStats[h][channel][terminal];
        s.dt = dt;
        s.stopped = cell(row, colStopped).toInt();
        s.linkerr = cell(row, colLinkErr).toInt();
        s.speederr = cell(row, colSpeedErr).toInt();
        s.fiscsumm = cell(row, colFiscSumm).toInt();
        s.hoursumm = cell(row, colHourSumm).toFloat();
        s.fcounter = 0;
    }
}
}  // namespace

void ReloadShiftStats(TdmDB* db)
{
    if (db && (db->IsConnected() || db->Connect(true)))
        loadStoredHours(*db);

    TGlobalData& g = Globals();
    if (SmenShedule.IsValidHour(SmenShedule.currentHour))
        std::memcpy(static_cast<void*>(g.ShiftHourStats[SmenShedule.currentHour]), g.ConvStatSnap,
                    sizeof g.ConvStatSnap);

    RefreshShiftFrames();
}
