/*
 * Drives a channel's terminals from its timer thread. Configure builds up to four devices from the
 * usd element, and each Tick polls one device through the virtual Request, feeds the result into
 * that device's statistics and moves on to the next, so each device is polled once per deviceCount
 * ticks. The index accessors forward to the device, which takes its own mutex, and return nothing,
 * false or no-op for an empty or out-of-range slot. A clock step reported by any device is logged
 * at most once a minute across all channels.
 */
#include "acquisition/requester.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

#include "config/clock.h"
#include "config/values.h"
#include "config/xml_doc.h"

TRequestChannel::~TRequestChannel()
{
    // Members such as devices are destroyed before the base destructor runs, so the thread is
    // joined here while the devices still exist.
    Halt();  // the loop must not outlive the devices
}

bool TRequestChannel::Configure(const QDomElement& usd)
{
    SetPeriod(AttrInt(usd, QStringLiteral("period"), 500));
    const int start = AttrInt(usd, QStringLiteral("startaddress"), 1);
    deviceCount = 0;
    // Devices are taken in element order; one without an address attribute gets start plus its
    // position, e.g. start 1 and the third element give 3. Elements after the fourth are ignored.
    for (QDomElement d = FirstChildNamed(usd, QStringLiteral("device")); !d.isNull(); d = NextSiblingNamed(d)) {
        // The next address after start wraps at 32 bits like the platform's
        // integers (a wrapped address is negative: never requested).
        const int next = static_cast<int>(static_cast<uint32_t>(start) + static_cast<uint32_t>(deviceCount));
        const int address = AttrInt(d, QStringLiteral("address"), next);
        devices[deviceCount] = std::make_unique<TConvDevice>(address);
        SendLogF("REQ%d: Создан терминал %d", channel, address);
        if (++deviceCount == kMaxDevices)
            break;
    }
    return true;
}

// The base channel has no protocol: it reports code 0 and leaves the record untouched.
int TRequestChannel::Request(TConvData&) { return 0; }

void TRequestChannel::Tick()
{
    if (deviceCount < 1)
        return;
    TConvDevice* d = devices[pollIndex].get();
    if (d) {
        currentAddress = d->address;
        if (currentAddress > 0) {
            TConvData& r = d->data.BeginWrite();
            const int code = Request(r);
            // Only changes of the poll code are logged, so a steady code appears once.
            if (code != lastCode) {
                SendLogF("REQ%d: Код опроса %d->%d", channel, lastCode, code);
                lastCode = code;
            }
            // Each device is polled once every deviceCount ticks, so its expected gap is the
            // period times the count, e.g. 500 ms and 3 devices give 1500 ms.
            const int64_t step = d->Update(static_cast<int64_t>(Period()) * deviceCount);
            if (step != 0)
                LogClockStep(step);
        }
    }
    if (++pollIndex >= deviceCount)
        pollIndex = 0;
}

void TRequestChannel::LogClockStep(int64_t stepMs) const
{
    // Every terminal of every channel meets the same step: the first one to
    // meet it logs it, the others within a minute of it stay silent.
    static std::atomic<int64_t> lastLogged{INT64_MIN};
    const int64_t now = DateTimeToMSecs(Clock().Now());
    int64_t prev = lastLogged.load();
    // The distance is checked both ways, so a time earlier than the last log also counts as within
    // the minute.
    if (prev != INT64_MIN && now - prev < 60000 && prev - now < 60000)
        return;
    // If another thread logged between the load and here, prev no longer matches and this one
    // stays silent.
    if (!lastLogged.compare_exchange_strong(prev, now))
        return;
    SendLogF("REQ%d: Скачок системных часов на %+lld с; время скачка не учтено в простое", channel,
             static_cast<long long>(stepMs / 1000));
}

TConvDevice* TRequestChannel::Device(int i) const
{
    if (i < 0 || i >= kMaxDevices || i >= deviceCount)
        return nullptr;
    return devices[i].get();
}

bool TRequestChannel::IsDevice(int i) const { return Device(i) != nullptr; }

std::optional<TConvData> TRequestChannel::CurrentData(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->CurrentData();
    return std::nullopt;
}

bool TRequestChannel::HourDone(int i) const
{
    const TConvDevice* d = Device(i);
    return d && d->HourDone();
}

void TRequestChannel::ClearHourDone(int i)
{
    if (TConvDevice* d = Device(i))
        d->ClearHourDone();
}

std::optional<TConvHourStat> TRequestChannel::CurrentHour(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->CurrentHour();
    return std::nullopt;
}

std::optional<TConvHourStat> TRequestChannel::LastHour(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->LastHour();
    return std::nullopt;
}

bool TRequestChannel::ProdDone(int i) const
{
    const TConvDevice* d = Device(i);
    return d && d->ProdDone();
}

void TRequestChannel::ClearProdDone(int i)
{
    if (TConvDevice* d = Device(i))
        d->ClearProdDone();
}

std::optional<TProdEntry> TRequestChannel::LastProd(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->LastProd();
    return std::nullopt;
}

std::optional<std::pair<TConvHourStat, TDateTime>> TRequestChannel::HourInProgress(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->HourInProgress();
    return std::nullopt;
}

std::optional<TProdEntry> TRequestChannel::ProdInProgress(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->ProdInProgress();
    return std::nullopt;
}

std::optional<TPendingHours> TRequestChannel::PendingHours(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->PendingHours();
    return std::nullopt;
}

void TRequestChannel::AckHours(int i, uint32_t seq)
{
    if (TConvDevice* d = Device(i))
        d->AckHours(seq);
}

std::optional<TPendingProd> TRequestChannel::PendingProd(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->PendingProd();
    return std::nullopt;
}

void TRequestChannel::AckProd(int i, uint32_t seq)
{
    if (TConvDevice* d = Device(i))
        d->AckProd(seq);
}

std::optional<TDeviceTake> TRequestChannel::Take(int i) const
{
    if (const TConvDevice* d = Device(i))
        return d->Take();
    return std::nullopt;
}

int TRequestChannel::ProdPeriodFor(int a)
{
    a = std::clamp(a, 1, 30);
    // Example: 9 gives 60 / 9 = 6, then 60 / 6 = 10; 7 gives 8, then 7; 30 gives 2, then 30.
    return 60 / (60 / (a % 60));
}

void TRequestChannel::CreateProdContainer(int i, int a)
{
    if (TConvDevice* d = Device(i))
        d->SetProd(std::make_unique<TProdContainer>(ProdPeriodFor(a)));
}
