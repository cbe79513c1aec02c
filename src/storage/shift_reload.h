#pragma once
// Rebuilds the shift hour table: the finished hours of the current shift from
// the database, the hour in progress from the live snapshot, then every shift
// display is refreshed. Run by the menu item "Синхронизировать данные", after
// each commit of the statistics store, on the update cycle's schedule and
// after a registration. Main thread only.
#include <QString>

class TdmDB;

// The statement that reads the hour records of a period.
QString ShiftHourStatsSql();

// With the connection open (or opened now, showing its failure to the user),
// clears ShiftHourStats and files every stored hour record of the shift by
// its hour index and device address; a failure of the query ends that part
// silently, keeping what was filled. Without a connection (db null or
// unreachable) the stored hours stay as they were. Then the hour in progress
// is overlaid from ConvStatSnap and the shift displays are refreshed.
void ReloadShiftStats(TdmDB* db);
