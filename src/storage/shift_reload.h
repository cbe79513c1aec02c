#pragma once
// Rebuilds the shift hour table: the finished hours of the current shift from
// the database, the hour in progress from the live snapshot, then every shift
// display is refreshed. Run by the menu item "Синхронизировать данные", after
// each commit of the statistics store, on the update cycle's schedule and
// after a registration.
//
// The reading (QueryShiftHours) may run on the thread that owns the
// connection (the store's database thread in the workstation); filing the
// rows (FileShiftHours) and the rest are for the main thread.
#include <QString>
#include <cstdint>
#include <vector>

#include "acquisition/records.h"
#include "config/datetime.h"

class TdmDB;

// The statement that reads the hour records of a period.
QString ShiftHourStatsSql();

// The stored hour records of a period [begin, end).
struct TShiftHours {
    struct TRow {
        uint16_t usdev = 0;
        TConvHourStat stat{};  // fcounter left 0
    };
    TDateTime begin = 0;
    TDateTime end = 0;
    bool connected = false;  // the database was reached (else nothing was read)
    std::vector<TRow> rows;  // in the order read; a failed query keeps what came
};

// Reads the period with the connection open or opened now (no message box).
TShiftHours QueryShiftHours(TdmDB& db, TDateTime begin, TDateTime end);
// Clears ShiftHourStats and files every row by its hour index in the current
// shift and its device address; rows outside the shift's hours or of
// another address are skipped, and of several rows for one slot the last
// wins.
void FileShiftHours(const TShiftHours& hours);
// The hour in progress overlaid from ConvStatSnap, then every shift display
// refreshed.
void OverlayCurrentHourAndRefresh();

// All of it on the calling thread: with the connection open (or opened now,
// showing its failure to the user) the stored hours are read and filed;
// without a connection (db null or unreachable) they stay as they were. Then
// the hour in progress is overlaid and the displays refreshed.
void ReloadShiftStats(TdmDB* db);
