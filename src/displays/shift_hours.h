#pragma once
// The shift hour table's two writers on the main thread meet here: the
// update tick files each terminal's hour in progress, and whatever shows the
// shift registers to be refreshed after the table was rebuilt.
#include <functional>

// Copies every terminal's hour-in-progress record of ConvStatSnap into
// ShiftHourStats at the hour index of its dt, for the terminals counted in
// ConvTermCount. Nothing is filed while no shift is set (beginTime 0), for
// a record with dt 0, or for a dt outside the shift's hours.
void FileShiftHourStats();

// Shift displays register a refresh (recompute everything, then redraw);
// RefreshShiftFrames calls them in registration order. Main thread only.
using TShiftFrameRefresh = std::function<void()>;
int AddShiftFrameRefresh(TShiftFrameRefresh refresh);  // returns an id for removal
void RemoveShiftFrameRefresh(int id);
void RefreshShiftFrames();
