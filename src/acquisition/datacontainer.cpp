/*
 * Writer side of the ring: BeginWrite zeroes the slot at writeIndex, Commit publishes it by a
 * release store of currentIndex and moves writeIndex on modulo 4.
 */
#include "acquisition/datacontainer.h"

#include <cstring>

TConvData& TDataContainer::BeginWrite()
{
    TConvData& r = records[writeIndex];
    std::memset(&r, 0, sizeof r);
    return r;
}

void TDataContainer::Commit()
{
    TConvData& r = records[writeIndex];
    if (!(r.status & kStatusValid))
        std::memset(&r, 0, sizeof r);  // an invalid sample carries no values
    currentIndex.store(writeIndex, std::memory_order_release);
    writeIndex = (writeIndex + 1) % kSize;
}
