#pragma once
// The terminal emulator: a request channel without a line whose every request
// advances a motion model of up to four belt-scale terminals and answers
// the polled one.
#include "acquisition/requester.h"

class TEmulRequester : public TRequestChannel {
public:
    TEmulRequester();
    ~TEmulRequester() override { Halt(); }

    // The base settings, then the nominal values of the float elements.
    bool Configure(const QDomElement& usd) override;
    // One model step of every terminal; answers model index currentAddress - 1.
    int Request(TConvData& out) override;

    TConvData records[kMaxDevices]{};
    float minLoad[kMaxDevices]{};
    float maxLoad[kMaxDevices]{};
    float loadStep[kMaxDevices]{};
    float nomSpeed[kMaxDevices]{};
};
