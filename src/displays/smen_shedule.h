#pragma once
// The current shift: who registered, under which duty, when it began, how
// many whole hours it has and which of them is in progress. One instance,
// SmenShedule, read and written on the main thread only.
#include <QDomElement>
#include <QString>

#include "config/datetime.h"

class TSmenShedule {
public:
    TDateTime beginTime = 0;     // first moment, always a whole hour
    TDateTime endTime = 0;       // beginTime + hourCount hours (exclusive)
    TDateTime registerDate = 0;  // date chosen at registration (date part only)
    int beginHour = 0;           // hour of day of beginTime
    int hourCount = 0;           // 1..12 once set; 0 before any registration
    int currentHour = 0;         // -1 before beginTime, hourCount at or after endTime
    QString operatorName;
    QString dutyName;

    // Sets the whole schedule from a registration. A null duty element sets
    // the default window; a null operator element gives an empty name.
    void Register(const QDomElement& oper, const QDomElement& duty, TDateTime date);
    // The hour in progress and the 8 hours before it.
    void SetDefault();
    void UpdateCurrentHour();
    bool IsRunning() const;
    // -1 before beginTime, else the whole hours since beginTime, at most hourCount.
    int HourIndexOf(TDateTime t) const;
    bool IsValidHour(int index) const { return index >= 0 && index < hourCount; }

    // The state before any registration (all zero, empty names).
    void Clear() { *this = TSmenShedule{}; }

private:
    void setWindow(int64_t beginMs, int64_t hours);
};

extern TSmenShedule SmenShedule;
