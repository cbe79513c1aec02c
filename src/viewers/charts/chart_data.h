#pragma once
// The rows the chart windows draw, and the two queries that read them. Both
// run on the reading transaction with bound parameters only.
#include <cstdint>
#include <vector>

#include "config/datetime.h"

class TdmDB;

struct THourBar {
    TDateTime dt = 0;      // last poll of the hour
    int32_t fiscsumm = 0;  // counter increase of the hour
};

struct TProdRow {
    TDateTime dt = 0;   // end of the period
    int64_t hprod = 0;  // the period's production scaled to one hour
    int64_t span = 0;   // length of the period, seconds
};

// The end of a chart of hourCount hours from begin, as both queries take
// it: 30 seconds past the last hour, so that the last poll of the last hour
// is included.
TDateTime ChartIntervalEnd(TDateTime begin, int hourCount);

// Hour records of one terminal with DT1 <= DT <= DT2, in DT order. Empty
// when the connection is not open or the query failed (logged).
std::vector<THourBar> LoadHourBars(TdmDB& db, int channel, int terminal, TDateTime dt1, TDateTime dt2);

// Production periods of one terminal with DT1 <= DT <= DT2, in DT order.
// A period stored without a length cannot be scaled to an hour and is left
// out (it would otherwise fail the whole query with a division by zero).
std::vector<TProdRow> LoadProdRows(TdmDB& db, int channel, int terminal, TDateTime dt1, TDateTime dt2);

// The row a click at moment t selects: the first interval that ends after t
// (smallest positive DT - t, below one day; on a tie the earlier row). -1
// when there is none.
int RowEndingAfter(const std::vector<TProdRow>& rows, TDateTime t);
