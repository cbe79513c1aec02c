#pragma once
// A request channel: up to 4 devices polled in turn by one thread, the
// channel's settings from its usd element, and the accessors by terminal
// index through which the main thread reads the devices.
#include <QDomElement>
#include <array>
#include <memory>
#include <optional>

#include "acquisition/statcontainer.h"
#include "acquisition/timerthread.h"

class TRequestChannel : public TTimerThread {
public:
    static constexpr int kMaxDevices = 4;

    TRequestChannel() = default;
    ~TRequestChannel() override;

    // Reads period, startaddress and the device elements of a usd element
    // and creates the devices ("REQ%d: Создан терминал %d" for each).
    // Main thread, before Start.
    virtual bool Configure(const QDomElement& usd);
    // The protocol's request for the device at currentAddress; out arrives
    // cleared. Returns the protocol's poll code; may throw.
    virtual int Request(TConvData& out);
    // Releases the protocol's line after the thread has ended.
    virtual void Close() {}
    // One poll step: the device at pollIndex, then the next.
    void Tick() override;

    // Accessors by terminal index; an index is valid when 0 <= i < 4,
    // i < DeviceCount() and the slot is filled. Invalid: nothing/false/no-op.
    int DeviceCount() const { return deviceCount; }
    bool IsDevice(int i) const;
    std::optional<TConvData> CurrentData(int i) const;
    bool HourDone(int i) const;
    void ClearHourDone(int i);
    std::optional<TConvHourStat> CurrentHour(int i) const;
    std::optional<TConvHourStat> LastHour(int i) const;
    bool ProdDone(int i) const;
    void ClearProdDone(int i);
    std::optional<TProdEntry> LastProd(int i) const;
    // The records in progress (an orderly stop stores them as partial ones).
    std::optional<std::pair<TConvHourStat, TDateTime>> HourInProgress(int i) const;
    std::optional<TProdEntry> ProdInProgress(int i) const;
    // Every completed record still in the rings, oldest first, and their
    // acknowledgement (see TConvDevice).
    std::optional<TPendingHours> PendingHours(int i) const;
    void AckHours(int i, uint32_t seq);
    std::optional<TPendingProd> PendingProd(int i) const;
    void AckProd(int i, uint32_t seq);
    // Both, with the records in progress, read at one instant.
    std::optional<TDeviceTake> Take(int i) const;
    // Period a clamped to 1..30 and rounded up to a divisor of 60 (7 stays
    // 7, 9 becomes 10, 45 becomes 30); replaces any container of device i.
    void CreateProdContainer(int i, int a);
    static int ProdPeriodFor(int a);

    // The device object itself (tests and set-up); null for an invalid index.
    TConvDevice* Device(int i) const;
    int PollIndex() const { return pollIndex; }
    int LastCode() const { return lastCode; }
    int CurrentAddress() const { return currentAddress; }

protected:
    void LogClockStep(int64_t stepMs) const;

    std::array<std::unique_ptr<TConvDevice>, kMaxDevices> devices;
    int pollIndex = 0;
    int lastCode = 0;
    int currentAddress = 0;
    int deviceCount = 0;
};
