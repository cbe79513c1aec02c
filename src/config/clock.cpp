#include "config/clock.h"

namespace {
TSystemClock systemClock;
std::atomic<IClock*> current{&systemClock};
}  // namespace

TDateTime TSystemClock::Now() const { return FromQDateTime(QDateTime::currentDateTime()); }

IClock& Clock() { return *current.load(); }

void SetClock(IClock* clock) { current.store(clock ? clock : &systemClock); }

TScopedClock::TScopedClock(IClock* clock) : previous_(&Clock()) { SetClock(clock); }
TScopedClock::~TScopedClock() { SetClock(previous_); }
