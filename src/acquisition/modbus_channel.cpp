/*
 * A field-bus request channel over libmodbus, TCP or RTU. Configure reads the line settings, then
 * each device's register map and totals limits, refusing the channel on a bad setting. Each
 * Request serves one device: it honours that device's silence back-off and connects with a
 * doubling retry delay. It then reads the map's register spans into regs_, decodes them, corrects
 * counter and mass jumps through the device's totals tracker and copies the record out. Line and
 * link states log only when they change, so a lasting failure is logged once.
 */
#include "acquisition/modbus_channel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <modbus.h>

#include "config/clock.h"
#include "config/values.h"
#include "config/xml_doc.h"

namespace {

// For these errno values ReadSpans reports a broken line, and Request closes the connection.
bool IsLineError(int e)
{
    return e == ECONNRESET || e == EPIPE || e == ECONNREFUSED || e == ENOTCONN || e == EBADF || e == ECONNABORTED ||
           e == ENETUNREACH || e == EHOSTUNREACH || e == EIO;
}

// A number of the usd or device element: the regional separator or a point.
double AttrNumber(const QDomElement& e, const QString& name, double def)
{
    const QString t = AttrText(e, name);
    // A point is tried first, then StrToFloatDef with the regional separator: "2.5" is taken by
    // the first parse, "2,5" by the second.
    if (std::optional<double> v = ParseFloat(t, QStringLiteral(".")))
        return *v;
    return StrToFloatDef(t, def);
}

// The most a belt of the device can carry, in tonnes an hour: its nominal
// productivity (attribute nomprod, or nominal load x nominal speed x 3.6
// from its float elements), twice over, since a belt runs above its nominal
// load for a while; 0 when nothing is known.
double MostTonnesPerHour(const QDomElement& device)
{
    double nominal = AttrNumber(device, QStringLiteral("nomprod"), 0);
    if (nominal <= 0) {
        double load = 0, speed = 0;
        for (QDomElement f = FirstChildNamed(device, QStringLiteral("float")); !f.isNull(); f = NextSiblingNamed(f)) {
            const int id = StrToIntDef(AttrText(f, QStringLiteral("id")), -1);
            if (id == 0)
                load = AttrNumber(f, QStringLiteral("nom"), 0);
            else if (id == 1)
                speed = AttrNumber(f, QStringLiteral("nom"), 0);
        }
        nominal = load * speed * 3.6;
    }
    // Without nomprod, load 100 and speed 2 give 100 × 2 × 3.6 = 720, so 1440 is returned; a
    // result that is not positive or not finite gives 0.
    return nominal > 0 && std::isfinite(nominal) ? 2 * nominal : 0;
}

}  // namespace

TModbusChannel::TModbusChannel(TKind kind, TModbusLineDefaults defaults) : kind_(kind), defaults_(std::move(defaults)) {}

TModbusChannel::~TModbusChannel()
{
    // The thread is halted before the context is closed and freed.
    Halt();
    Close();
}

const TModbusMap* TModbusChannel::MapOf(int i) const
{
    // Null outside 0..deviceCount-1.
    return (i >= 0 && i < deviceCount) ? &states_[i].map : nullptr;
}

bool TModbusChannel::Configure(const QDomElement& usd)
{
    TRequestChannel::Configure(usd);
    const int defTimeout = defaults_.timeoutMs > 0 ? defaults_.timeoutMs : kDefaultTimeoutMs;
    // A timeout from the usd element is held within 10..60000 ms: "5" becomes 10.
    timeoutMs_ = std::clamp(StrToIntDef(AttrText(usd, QStringLiteral("timeout")), defTimeout), 10, 60000);
    QString where;
    // The UTF-8 copy of the line name is what the log lines quote.
    const auto named = [this](const QString& line) {
        lineName_ = line;
        lineUtf8_ = line.toUtf8();
    };
    if (kind_ == TKind::Tcp) {
        QString host = AttrText(usd, QStringLiteral("host"));
        if (host.isEmpty())
            host = defaults_.host.isEmpty() ? QStringLiteral("127.0.0.1") : defaults_.host;
        port_ = StrToIntDef(AttrText(usd, QStringLiteral("port")), defaults_.port > 0 ? defaults_.port : kDefaultTcpPort);
        // host_ keeps the Latin-1 bytes, since the context is only created later in Connect.
        host_ = host.toLatin1();
        named(QStringLiteral("%1:%2").arg(host).arg(port_));
        where = QStringLiteral("usd modbus-tcp %1").arg(lineName_);
    } else {
        serial_ = AttrText(usd, QStringLiteral("serial")).toLocal8Bit();
        baud_ = StrToIntDef(AttrText(usd, QStringLiteral("baud")), 9600);
        const QString parity = AttrText(usd, QStringLiteral("parity")).toUpper();
        // Only the first letter of the upper-cased attribute counts: "even" gives 'E', an empty
        // attribute 'N'.
        parity_ = parity.isEmpty() ? 'N' : static_cast<char>(parity[0].toLatin1());
        dataBits_ = StrToIntDef(AttrText(usd, QStringLiteral("databits")), 8);
        stopBits_ = StrToIntDef(AttrText(usd, QStringLiteral("stopbits")), 1);
        named(QString::fromLocal8Bit(serial_));
        where = QStringLiteral("usd modbus-rtu %1").arg(lineName_);
        QString bad;
        if (serial_.isEmpty())
            bad = QStringLiteral("не задан последовательный порт (serial)");
        else if (parity_ != 'N' && parity_ != 'E' && parity_ != 'O')
            bad = QStringLiteral("чётность \"%1\" (нужно N, E или O)").arg(parity);
        else if (dataBits_ < 5 || dataBits_ > 8 || (stopBits_ != 1 && stopBits_ != 2) || baud_ <= 0)
            bad = QStringLiteral("параметры линии %1 %2 %3").arg(baud_).arg(dataBits_).arg(stopBits_);
        // A refused RTU line makes Configure return false, so the data client drops the channel.
        if (!bad.isEmpty()) {
            SendLogF("REQ%d: Канал не создан: %s: %s", channel, where.toUtf8().constData(), bad.toUtf8().constData());
            return false;
        }
    }

    int i = 0;
    // States follow device order, and no more than deviceCount devices are read.
    for (QDomElement d = FirstChildNamed(usd, QStringLiteral("device")); !d.isNull() && i < deviceCount;
         d = NextSiblingNamed(d), ++i) {
        TDeviceState& s = states_[i];
        QString error;
        if (std::optional<TModbusMap> m = DeviceModbusMap(usd, d, &error))
            s.map = std::move(*m);
        // The error is checked even when a map was returned, so a reported problem refuses the
        // channel.
        if (!error.isEmpty()) {
            SendLogF("REQ%d: Канал не создан: %s, терминал %d: %s", channel, where.toUtf8().constData(),
                     devices[i]->address, error.toUtf8().constData());
            return false;
        }
        const double tph = MostTonnesPerHour(d);
        // 3.6e6 is milliseconds per hour: 1440 t/h allows 0.0004 t and 0.0004 × countsPerTonne
        // counts per millisecond.
        s.totals.Configure(s.map.wrap, tph * s.map.countsPerTonne / 3.6e6, tph / 3.6e6);
    }
    return true;
}

bool TModbusChannel::Connect(int64_t nowMs)
{
    // While a retry is pending a poll returns false at once without trying the line, unless the
    // wait left exceeds the current retry delay.
    if (connected_)
        return true;
    // A clock set back must not postpone the retry.
    if (nextConnectMs_ != INT64_MIN && nowMs < nextConnectMs_ && nextConnectMs_ - nowMs <= retryMs_)
        return false;
    // The context is created once and reused across reconnects; its timeouts are set only here.
    if (!ctx_) {
        ctx_ = kind_ == TKind::Tcp ? modbus_new_tcp(host_.constData(), port_)
                                   : modbus_new_rtu(serial_.constData(), baud_, parity_, dataBits_, stopBits_);
        if (!ctx_) {
            std::snprintf(reasonText_, sizeof reasonText_, "%s", std::strerror(errno));
            SendLogF("REQ%d: Нет соединения с %s (%s)", channel, lineUtf8_.constData(), reasonText_);
            nextConnectMs_ = INT64_MAX;  // the settings cannot work: no retries
            lineDown_ = true;
            return false;
        }
        // 1500 ms becomes 1 s and 500000 µs.
        const auto sec = static_cast<uint32_t>(timeoutMs_ / 1000);
        const auto usec = static_cast<uint32_t>((timeoutMs_ % 1000) * 1000);
        modbus_set_response_timeout(ctx_, sec, usec);
        modbus_set_byte_timeout(ctx_, sec, usec);
    }
    // Success resets the retry delay and the schedule, and a line that was down logs its recovery
    // once.
    if (modbus_connect(ctx_) == 0) {
        connected_ = true;
        retryMs_ = kFirstRetryMs;
        nextConnectMs_ = INT64_MIN;
        if (lineDown_)
            SendLogF("REQ%d: Соединение с %s восстановлено", channel, lineUtf8_.constData());
        lineDown_ = false;
        return true;
    }
    std::snprintf(reasonText_, sizeof reasonText_, "%s", modbus_strerror(errno));
    // Only the first failure of a run of failures is logged.
    if (!lineDown_)
        SendLogF("REQ%d: Нет соединения с %s (%s); повторные попытки через 1..%lld с", channel,
                 lineUtf8_.constData(), reasonText_, static_cast<long long>(kLongestRetryMs / 1000));
    lineDown_ = true;
    // The next attempt waits the current delay, which then doubles up to kLongestRetryMs: r, 2r,
    // 4r and so on.
    nextConnectMs_ = nowMs + retryMs_;
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    return false;
}

void TModbusChannel::Disconnect()
{
    // modbus_close only for an open connection; the context stays for the next Connect.
    if (ctx_ && connected_)
        modbus_close(ctx_);
    connected_ = false;
}

void TModbusChannel::Close()
{
    Disconnect();
    if (ctx_)
        modbus_free(ctx_);
    ctx_ = nullptr;
}

bool TModbusChannel::ReadSpans(const TModbusMap& map, const char** reason, bool* silent, bool* lineBroken)
{
    // Spans are read back to back, so each span's registers follow the previous span's in regs_.
    uint16_t* out = regs_.data();
    for (int k = 0; k < map.spanCount; ++k) {
        const TModbusSpan& s = map.spans[k];
        // Function 4 reads input registers; any other function reads holding registers.
        const int n = s.function == 4 ? modbus_read_input_registers(ctx_, s.start, s.count, out)
                                       : modbus_read_registers(ctx_, s.start, s.count, out);
        if (n == s.count) {
            out += n;
            continue;
        }
        // A short read (n between 0 and count) is treated as a bad answer.
        const int e = n < 0 ? errno : EMBBADDATA;
        if (e == ETIMEDOUT) {
            *reason = "нет ответа";
            *silent = true;
        } else if (e == EMBBADCRC) {
            *reason = "ошибка CRC";
        } else if (e > MODBUS_ENOBASE && e < EMBBADCRC) {
            std::snprintf(reasonText_, sizeof reasonText_, "исключение %d", e - MODBUS_ENOBASE);
            *reason = reasonText_;
        } else if (e == EMBBADDATA || e == EMBMDATA || e == EMBBADEXC || e == EMBUNKEXC || e == EMBBADSLAVE) {
            *reason = "неверный ответ (длина, адрес или заголовок)";
        } else if (IsLineError(e)) {
            std::snprintf(reasonText_, sizeof reasonText_, "обрыв соединения: %s", std::strerror(e));
            *reason = reasonText_;
            *lineBroken = true;
        } else {
            std::snprintf(reasonText_, sizeof reasonText_, "%s", modbus_strerror(e));
            *reason = reasonText_;
        }
        // The first failing span ends the read.
        return false;
    }
    return true;
}

void TModbusChannel::LinkDown(TDeviceState& d, const char* reason)
{
    // Logged only on the change to Down, including from the initial state.
    if (d.link != TLink::Down)
        SendLogF("REQ%d: Терминал %d: нет связи (%s)", channel, currentAddress, reason);
    d.link = TLink::Down;
}

void TModbusChannel::LinkUp(TDeviceState& d)
{
    if (d.link == TLink::Down)
        SendLogF("REQ%d: Терминал %d: связь восстановлена", channel, currentAddress);
    d.link = TLink::Up;
}

int TModbusChannel::Request(TConvData& out)
{
    // A pollIndex outside the devices answers nothing.
    if (pollIndex < 0 || pollIndex >= deviceCount)
        return 0;
    TDeviceState& d = states_[pollIndex];
    // Each skipped poll uses up one unit of the back-off.
    if (d.skip > 0) {
        --d.skip;  // still silent, as far as anyone knows: no link
        return 0;
    }
    const int64_t now = DateTimeToMSecs(Clock().Now());
    if (!Connect(now)) {
        std::snprintf(reasonText_, sizeof reasonText_, "нет соединения с %s", lineUtf8_.constData());
        LinkDown(d, reasonText_);
        return 0;
    }
    // The slave address is the polled terminal's address.
    modbus_set_slave(ctx_, currentAddress);
    const char* reason = nullptr;
    bool silent = false;
    bool lineBroken = false;
    if (!ReadSpans(d.map, &reason, &silent, &lineBroken)) {
        LinkDown(d, reason);
        if (lineBroken) {
            // After a broken line the next connection follows the retry schedule.
            Disconnect();
            if (!lineDown_)
                SendLogF("REQ%d: Соединение с %s разорвано (%s); повторные попытки через 1..%lld с", channel,
                         lineUtf8_.constData(), reason, static_cast<long long>(kLongestRetryMs / 1000));
            lineDown_ = true;
        } else if (kind_ == TKind::Tcp) {
            // A late or broken answer would be read as the answer to the
            // next request: a new connection starts the stream afresh.
            Disconnect();
            // Clearing the schedule lets the next poll reconnect at once.
            nextConnectMs_ = INT64_MIN;
        } else {
            // On a serial line the pending bytes are discarded instead.
            modbus_flush(ctx_);
        }
        if (silent) {
            // Each silence lengthens the skip: backoff 0 gives skip 0 and backoff 1, then skip 1
            // and backoff 2, then skip 2 and backoff 4. The cap keeps skipped polls under
            // kLongestRetryMs: with a 1000 ms period and 4 devices a cycle is 4000 ms.
            const int cycleMs = std::max(Period(), 1) * std::max(deviceCount, 1);
            const int most = std::max(1, static_cast<int>(kLongestRetryMs / cycleMs));
            d.skip = d.backoff;
            d.backoff = std::clamp(d.backoff * 2, 1, most);
        }
        return 0;
    }
    // Any full answer ends the back-off.
    d.backoff = 0;
    TConvData r;
    const TDecodeResult dr = DecodeModbusRecord(d.map, regs_.data(), d.map.registerCount, r);
    if (dr.fault != TDecodeFault::None) {
        // A decoding fault marks the link down with its reason, and the record is not copied out.
        switch (dr.fault) {
        case TDecodeFault::ByteCount:
            reason = "неверное число регистров";
            break;
        case TDecodeFault::NotANumber:
            std::snprintf(reasonText_, sizeof reasonText_, "%s: не число", ModbusFieldName(dr.field));
            reason = reasonText_;
            break;
        case TDecodeFault::OutOfRange:
            std::snprintf(reasonText_, sizeof reasonText_, "%s: вне допустимых границ", ModbusFieldName(dr.field));
            reason = reasonText_;
            break;
        default:
            reason = "терминал сообщает о недостоверных данных";
            break;
        }
        LinkDown(d, reason);
        return 0;
    }
    const TTotalsTracker::TResult jump =
        d.totals.Account(r.fcounter, r.summ, now, static_cast<int64_t>(Period()) * deviceCount);
    r.fcounter = jump.counter;
    r.summ = jump.summ;
    // Only a backward or forward counter jump counts here, while any mass jump does; the log
    // quotes the raw counter before a counter jump.
    const bool counterJump =
        jump.counterJump == TTotalsTracker::TJump::Backward || jump.counterJump == TTotalsTracker::TJump::Forward;
    const bool summJump = jump.summJump != TTotalsTracker::TJump::None;
    // One line per jump, at most one a minute per terminal (a flapping
    // terminal must not flood the log).
    if ((counterJump || summJump) && (d.lastJumpLogMs == INT64_MIN || now - d.lastJumpLogMs >= 60000 || now < d.lastJumpLogMs)) {
        // A clock set back behind the last logged time also allows a line.
        d.lastJumpLogMs = now;
        if (counterJump)
            SendLogF("REQ%d: Терминал %d: скачок счётчика с %u (сброс или замена терминала); не учтён в выработке",
                     channel, currentAddress, jump.rawBefore);
        else
            SendLogF("REQ%d: Терминал %d: скачок общей массы (сброс или замена терминала); не учтён в выработке",
                     channel, currentAddress);
    }
    // The record is copied out only after every check passed, and the link is then marked up.
    std::memcpy(&out, &r, sizeof out);
    LinkUp(d);
    return 0;
}
