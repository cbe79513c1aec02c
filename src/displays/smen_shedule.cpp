/*
 * Holds the single shift schedule and derives its window from a registration. Register reads the
 * duty element, chooses a start and a length in hours, and passes them to setWindow. setWindow
 * clamps the length to 1..12, then sets the begin time, end time, begin hour and current hour. All
 * arithmetic is done in milliseconds through DateTimeToMSecs and MSecsToDateTime.
 */
#include "displays/smen_shedule.h"

#include "config/clock.h"
#include "config/values.h"
#include "config/xml_doc.h"

TSmenShedule SmenShedule;

namespace {
constexpr int64_t kMSecsPerHour = 3600000;
constexpr int kMaxShiftHours = 12;

int64_t msOf(TDateTime dt) { return DateTimeToMSecs(dt); }

// Start of the hour that holds the moment ms.
int64_t hourStart(int64_t ms)
{
    // This is a floor division for moments before the epoch: ms = -1 gives q = -1 and a start of
    // -3600000.
    int64_t q = ms / kMSecsPerHour;
    if (ms % kMSecsPerHour < 0)
        --q;
    return q * kMSecsPerHour;
}
}  // namespace

void TSmenShedule::setWindow(int64_t beginMs, int64_t hours)
{
    // Worked example: 0 hours becomes 1, and 20 hours becomes 12.
    if (hours < 1)
        hours = 1;
    if (hours > kMaxShiftHours)
        hours = kMaxShiftHours;
    hourCount = int(hours);
    beginTime = MSecsToDateTime(beginMs);
    beginHour = HourOfDay(beginTime);
    endTime = MSecsToDateTime(beginMs + hours * kMSecsPerHour);
    UpdateCurrentHour();
}

void TSmenShedule::Register(const QDomElement& oper, const QDomElement& duty, TDateTime date)
{
    operatorName = ElementText(oper);
    if (duty.isNull()) {
        SetDefault();
        return;
    }
    dutyName = ElementText(duty);
    registerDate = date;

    const QString begin = AttrText(duty, QStringLiteral("begin"));
    if (begin == QLatin1String("current")) {
        // Placed around the present hour; the registration date does not count.
        const int64_t before = AttrInt(duty, QStringLiteral("before"), 0);
        const int64_t after = AttrInt(duty, QStringLiteral("after"), 0);
        // Worked example: now 14:30 with before 2 and after 3 gives t = 12:30 and a start of
        // 12:00, so the window is 5 hours, ending at 17:00.
        const int64_t t = msOf(Clock().Now()) - before * kMSecsPerHour;
        setWindow(hourStart(t), before + after);
    } else {
        // The remainder of a truncating division: 25 gives 1, -2 gives -2.
        const int64_t h = AttrInt(duty, QStringLiteral("begin"), 0) % 24;
        const int64_t midnight = msOf(DateOf(date));
        // The start is an offset from the chosen date's midnight, so begin -2 starts the shift at
        // 22:00 of the previous day.
        setWindow(midnight + h * kMSecsPerHour, AttrInt(duty, QStringLiteral("hours"), 0));
    }
}

void TSmenShedule::SetDefault()
{
    // Worked example: now 14:30 gives t = 6:30 and a start of 6:00, so the window is 9 hours,
    // ending at 15:00.
    const int64_t t = msOf(Clock().Now()) - 8 * kMSecsPerHour;
    setWindow(hourStart(t), 9);
}

void TSmenShedule::UpdateCurrentHour()
{
    const int64_t now = msOf(Clock().Now());
    if (now < msOf(beginTime))
        currentHour = -1;
    else if (now >= msOf(endTime))
        currentHour = hourCount;
    else
        currentHour = int((now - msOf(beginTime)) / kMSecsPerHour);
}

bool TSmenShedule::IsRunning() const
{
    const int64_t now = msOf(Clock().Now());
    return msOf(beginTime) <= now && now < msOf(endTime);
}

int TSmenShedule::HourIndexOf(TDateTime t) const
{
    const int64_t ms = msOf(t);
    const int64_t begin = msOf(beginTime);
    if (ms < begin)
        return -1;
    // Worked example: 2.5 hours after begin gives 2. With hourCount 9, 10 hours after begin gives
    // 9.
    const int64_t hours = (ms - begin) / kMSecsPerHour;
    return hours < hourCount ? int(hours) : hourCount;
}
