#include "acquisition/global_data.h"

void TGlobalData::Reset() { *this = TGlobalData{}; }

TGlobalData& Globals()
{
    static TGlobalData data;
    return data;
}
