/*
 * Files each terminal's current hour record into the shift hour table, and keeps a registry of
 * refresh callbacks for shift displays. The registry is a file-local vector of (id, callback)
 * pairs in registration order. Ids come from a counter that only grows.
 */
#include "displays/shift_hours.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "acquisition/global_data.h"
#include "displays/smen_shedule.h"

void FileShiftHourStats()
{
    // A beginTime of 0 means no shift has been registered.
    if (SmenShedule.beginTime == 0)
        return;
    TGlobalData& g = Globals();
    for (int c = 0; c < kMaxChannels; ++c) {
        // The count is clamped so that t stays within the ConvStatSnap and ShiftHourStats arrays.
        const int count = std::min(g.ConvTermCount[c], kMaxTerminals);
        for (int t = 0; t < count; ++t) {
            const TConvHourStat& s = g.ConvStatSnap[c][t];
            if (s.dt == 0)
                continue;
            // HourIndexOf gives -1 before the shift and hourCount after it. IsValidHour rejects
            // both.
            const int h = SmenShedule.HourIndexOf(s.dt);
            if (SmenShedule.IsValidHour(h))
                g.ShiftHourStats[h][c][t] = s;
        }
    }
}

namespace {
struct TRefreshEntry {
    int id;
    TShiftFrameRefresh refresh;
};
std::vector<TRefreshEntry>& refreshList()
{
    static std::vector<TRefreshEntry> list;
    return list;
}
// Ids start at 1 and are never reused, so removing a stale id cannot remove a newer entry.
int nextId = 1;
}  // namespace

int AddShiftFrameRefresh(TShiftFrameRefresh refresh)
{
    const int id = nextId++;
    refreshList().push_back({id, std::move(refresh)});
    return id;
}

void RemoveShiftFrameRefresh(int id)
{
    auto& list = refreshList();
    // An id that is not in the list removes nothing.
    list.erase(std::remove_if(list.begin(), list.end(), [id](const TRefreshEntry& e) { return e.id == id; }),
               list.end());
}

void RefreshShiftFrames()
{
    // A copy: a refresh may add or remove frames.
    const std::vector<TRefreshEntry> list = refreshList();
    for (const TRefreshEntry& e : list)
        if (e.refresh)
            e.refresh();
}
