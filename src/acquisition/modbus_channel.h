#pragma once
// Request channels of real terminals on a field bus: "modbus-tcp" (one TCP
// connection per channel; a device's address is its unit number) and
// "modbus-rtu" (one serial line). Each poll reads the spans of the device's
// register map and decodes them into the record.
//
// Link faults (no answer, CRC error, exception, wrong length, a value that
// is not a number or outside the map's range) give a sample without link;
// a device's changes of link are logged once each. A device that does not
// answer is skipped for a growing number of its polls, so it costs the
// others at most one time-out per cycle. A lost connection is retried after
// 1 s, doubling up to 30 s. All of it runs on the channel's thread; times
// come from the process clock.
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "acquisition/modbus_counter.h"
#include "acquisition/modbus_map.h"
#include "acquisition/requester.h"

struct _modbus;

// Defaults of the line settings, from section MODBUSTCP of the settings file
// (empty / 0: not given).
struct TModbusLineDefaults {
    QString host;
    int port = 0;
    int timeoutMs = 0;
};

class TModbusChannel : public TRequestChannel {
public:
    enum class TKind { Tcp, Rtu };
    static constexpr int kDefaultTimeoutMs = 500;
    static constexpr int kDefaultTcpPort = 502;
    static constexpr int64_t kFirstRetryMs = 1000;
    static constexpr int64_t kLongestRetryMs = 30000;

    TModbusChannel(TKind kind, TModbusLineDefaults defaults = {});
    ~TModbusChannel() override;

    // The base settings, the line and each device's register map. False
    // (with a log line naming the element) when a map is missing or does not
    // make sense: the channel must not be used then.
    bool Configure(const QDomElement& usd) override;
    int Request(TConvData& out) override;
    void Close() override;

    const QString& LineName() const { return lineName_; }
    int TimeoutMs() const { return timeoutMs_; }
    const TModbusMap* MapOf(int i) const;

private:
    enum class TLink : uint8_t { Unknown, Up, Down };
    struct TDeviceState {
        TModbusMap map;
        TTotalsTracker totals;
        TLink link = TLink::Unknown;
        int skip = 0;       // polls still to pass over
        int backoff = 0;    // polls to pass over after the next silence
        int64_t lastJumpLogMs = INT64_MIN;
    };

    bool Connect(int64_t nowMs);
    void Disconnect();
    // Reads every span of the map; false with the reason.
    bool ReadSpans(const TModbusMap& map, const char** reason, bool* silent, bool* lineBroken);
    void LinkDown(TDeviceState& d, const char* reason);
    void LinkUp(TDeviceState& d);

    TKind kind_;
    TModbusLineDefaults defaults_;
    _modbus* ctx_ = nullptr;
    QString lineName_;
    QByteArray lineUtf8_;  // for the event lines, made once
    QByteArray host_, serial_;
    int port_ = 0, baud_ = 9600, dataBits_ = 8, stopBits_ = 1;
    char parity_ = 'N';
    int timeoutMs_ = kDefaultTimeoutMs;
    bool connected_ = false;
    bool lineDown_ = false;   // the loss is logged
    int64_t nextConnectMs_ = INT64_MIN;
    int64_t retryMs_ = kFirstRetryMs;
    std::array<TDeviceState, kMaxDevices> states_{};
    std::array<uint16_t, kFieldCount * kModbusMaxSpan> regs_{};
    char reasonText_[96]{};
};
