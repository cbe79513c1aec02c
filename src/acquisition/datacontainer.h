#pragma once
// The per-device ring of 4 data records. The polling thread fills the slot
// after the current one and publishes it by one store of currentIndex, so a
// reader of the current record never sees a half-written poll.
#include <atomic>

#include "acquisition/records.h"

class TDataContainer {
public:
    static constexpr int kSize = 4;

    // The record at writeIndex, cleared to zero; the protocol fills it.
    TConvData& BeginWrite();
    // Publishes the record at writeIndex (an invalid one is cleared first)
    // and moves writeIndex on.
    void Commit();
    // The last published record (all zero before the first commit).
    const TConvData& Current() const { return records[currentIndex.load(std::memory_order_acquire)]; }

    TConvData records[kSize]{};
    // Always the slot after currentIndex, so the writer never touches the
    // published record (the first poll goes into slot 1).
    int writeIndex = 1;
    std::atomic<int> currentIndex{0};
};
