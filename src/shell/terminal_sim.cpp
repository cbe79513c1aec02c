/*
 * Simulates Modbus terminals for a project: each endpoint (a TCP listener or a serial device) is
 * bound to one usd element and drives an emulator model whose records are encoded into per-unit
 * holding and input register tables. Run calls Poll in a loop; Poll accepts connections, reads
 * bytes and optional stdin commands, and hands complete frames to HandleTcp or HandleSerial, which
 * go through Answer. Answer advances the model to the current time before serving registers, and
 * Advance saves the state file after each batch of steps. LoadProject must come before AddTcp and
 * AddSerial, and those before SetStateFile, since the loaded state is checked against the
 * endpoints present.
 */
#include "shell/terminal_sim.h"

#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "acquisition/emulator.h"
#include "config/clock.h"
#include "config/xml_doc.h"

namespace {

constexpr int kTables = 65536;
// A model that was away longer than this starts from now (a week of steps
// made up at most).
constexpr int64_t kMostStepsMadeUp = 7 * 86400;
constexpr char kStateMagic[8] = {'C', 'V', 'T', 'S', 'I', 'M', '0', '1'};

// Reflected CRC-16 starting at 0xFFFF, the check of Modbus RTU frames; HandleSerial sends and
// expects it low byte first.
uint16_t Crc16(const uint8_t* p, int n)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Reads a big-endian 16-bit value at byte offset at; the caller must ensure at + 1 is inside b.
int Be16(const QByteArray& b, int at)
{
    return (static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The process clock for the model: the emulator reads the minute of the hour
// from it, so each step sees its own time.
TVirtualClock& ModelClock()
{
    static TVirtualClock clock;
    return clock;
}

}  // namespace

// Installs the model clock as the process clock; the destructor clears it again.
TTerminalSim::TTerminalSim()
{
    SetClock(&ModelClock());
    lastDrop_ = std::chrono::steady_clock::now();
}

TTerminalSim::~TTerminalSim()
{
    for (auto& e : endpoints_) {
        for (TConn& c : e->conns)
            close(c.fd);
        if (e->listenFd >= 0)
            close(e->listenFd);
        if (e->serialFd >= 0)
            close(e->serialFd);
    }
    endpoints_.clear();
    SetClock(nullptr);
}

bool TTerminalSim::LoadProject(const QString& path, QString* error)
{
    TXmlLoadResult r = LoadXmlFile(path);
    if (!r.ok() || r.doc.isNull()) {
        *error = QStringLiteral("cannot read the project ") + path;
        return false;
    }
    doc_ = r.doc;
    // A project is accepted only if its root has a daqsystem element with at least one usd child.
    if (FirstChildNamed(FirstChildNamed(doc_.documentElement(), QStringLiteral("daqsystem")), QStringLiteral("usd"))
            .isNull()) {
        *error = QStringLiteral("the project has no daqsystem with usd elements: ") + path;
        return false;
    }
    return true;
}

bool TTerminalSim::Bind(TEndpoint& e, bool serial, QString* error)
{
    const QString protocol = serial ? QStringLiteral("modbus-rtu") : QStringLiteral("modbus-tcp");
    // The n-th endpoint of a protocol binds the n-th usd of that protocol: a second AddTcp, with
    // one modbus-tcp endpoint already present, takes the second usd whose protocol is modbus-tcp.
    int seen = 0;
    for (const auto& other : endpoints_)
        seen += other->serial == serial ? 1 : 0;
    const QDomElement daq = FirstChildNamed(doc_.documentElement(), QStringLiteral("daqsystem"));
    int k = 0;
    for (QDomElement u = FirstChildNamed(daq, QStringLiteral("usd")); !u.isNull(); u = NextSiblingNamed(u)) {
        if (AttrText(u, QStringLiteral("protocol")) != protocol)
            continue;
        if (k++ == seen) {
            e.usd = u;
            break;
        }
    }
    if (e.usd.isNull()) {
        *error = QStringLiteral("the project has no usd number %1 of protocol %2").arg(seen + 1).arg(protocol);
        return false;
    }
    e.serial = serial;
    e.model = std::make_unique<TEmulRequester>();
    e.model->Configure(e.usd);
    int i = 0;
    // Device elements are paired with model devices in order, stopping at whichever runs out
    // first; each becomes a unit with zeroed 65536-register tables. A map error aborts the whole
    // Bind.
    for (QDomElement d = FirstChildNamed(e.usd, QStringLiteral("device")); !d.isNull() && i < e.model->DeviceCount();
         d = NextSiblingNamed(d), ++i) {
        QString why;
        std::optional<TModbusMap> map = DeviceModbusMap(e.usd, d, &why);
        if (!map) {
            *error = why;
            return false;
        }
        TUnit unit;
        unit.address = e.model->Device(i)->address;
        unit.model = i;
        unit.map = std::move(*map);
        unit.holding.assign(kTables, 0);
        unit.input.assign(kTables, 0);
        e.units.push_back(std::move(unit));
    }
    return true;
}

bool TTerminalSim::AddTcp(const QString& host, int port, QString* error)
{
    auto e = std::make_unique<TEndpoint>();
    if (!Bind(*e, false, error))
        return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr) != 1) {
        close(fd);
        *error = QStringLiteral("not an IPv4 address: ") + host;
        return false;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        *error = QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(port).arg(QString::fromLocal8Bit(std::strerror(errno)));
        close(fd);
        return false;
    }
    socklen_t len = sizeof a;
    // Reads back the bound address, so a port of 0 reports the port the system picked in port and
    // where.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    SetNonBlocking(fd);
    e->listenFd = fd;
    e->port = ntohs(a.sin_port);
    e->where = QStringLiteral("%1:%2").arg(host).arg(e->port);
    endpoints_.push_back(std::move(e));
    return true;
}

bool TTerminalSim::AddSerial(const QString& device, QString* error)
{
    auto e = std::make_unique<TEndpoint>();
    if (!Bind(*e, true, error))
        return false;
    const int fd = open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(device, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        // Raw mode so frame bytes pass unchanged; if the attributes cannot be read, the device is
        // left as it is.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    e->serialFd = fd;
    e->where = device;
    endpoints_.push_back(std::move(e));
    return true;
}

bool TTerminalSim::SetStateFile(const QString& path, QString* error)
{
    stateFile_ = path.toLocal8Bit();
    if (QFile::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the state file ") + path;
            return false;
        }
        // LoadState reopens the file itself; the open above only checks that it can be read.
        LoadState();
    }
    return true;
}

// State: the magic, then per endpoint t0, steps, the records and load steps.
void TTerminalSim::SaveState()
{
    if (stateFile_.isEmpty())
        return;
    // Raw host-order bytes of t0, steps and the model arrays for each endpoint, in endpoint order,
    // which is why LoadState needs the same endpoints in the same order.
    QByteArray b(kStateMagic, sizeof kStateMagic);
    for (const auto& e : endpoints_) {
        b.append(reinterpret_cast<const char*>(&e->t0), sizeof e->t0);
        b.append(reinterpret_cast<const char*>(&e->steps), sizeof e->steps);
        b.append(reinterpret_cast<const char*>(e->model->records), sizeof e->model->records);
        b.append(reinterpret_cast<const char*>(e->model->loadStep), sizeof e->model->loadStep);
    }
    // Written beside and renamed over: a kill leaves the old state or the
    // new one whole (no flush to the disk: a simulator outlives no power cut).
    const QByteArray tmp = stateFile_ + ".new";
    const int fd = open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool ok = write(fd, b.constData(), static_cast<size_t>(b.size())) == static_cast<ssize_t>(b.size());
    close(fd);
    if (ok)
        std::rename(tmp.constData(), stateFile_.constData());
}

void TTerminalSim::LoadState()
{
    QFile f(QString::fromLocal8Bit(stateFile_));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray b = f.readAll();
    // Bytes per endpoint: t0 and steps as two int64 values, then the records and load steps as
    // sized here; with two endpoints the file must be the magic plus 2 × per bytes.
    const qsizetype per = sizeof(int64_t) * 2 + sizeof(TConvData) * 4 + sizeof(float) * 4;
    // Only a state of the same endpoints is taken.
    if (b.size() != static_cast<qsizetype>(sizeof kStateMagic) + per * static_cast<qsizetype>(endpoints_.size()) ||
        std::memcmp(b.constData(), kStateMagic, sizeof kStateMagic) != 0)
        return;
    const char* p = b.constData() + sizeof kStateMagic;
    for (const auto& e : endpoints_) {
        std::memcpy(&e->t0, p, sizeof e->t0);
        p += sizeof e->t0;
        std::memcpy(&e->steps, p, sizeof e->steps);
        p += sizeof e->steps;
        std::memcpy(e->model->records, p, sizeof e->model->records);
        p += sizeof e->model->records;
        std::memcpy(e->model->loadStep, p, sizeof e->model->loadStep);
        p += sizeof e->model->loadStep;
        // Re-encodes the registers so they match the restored records before any request is
        // served.
        for (TUnit& u : e->units)
            Encode(*e, u);
    }
}

int64_t TTerminalSim::NowMs() const
{
    // With a clock file the time is the first 8 bytes of that file as milliseconds; INT64_MIN
    // marks an unreadable clock, and Advance then does nothing.
    if (clockFile_.isEmpty())
        return DateTimeToMSecs(TSystemClock().Now());
    const int fd = open(clockFile_.constData(), O_RDONLY | O_CLOEXEC);
    int64_t ms = INT64_MIN;
    if (fd >= 0) {
        if (pread(fd, &ms, sizeof ms, 0) != static_cast<ssize_t>(sizeof ms))
            ms = INT64_MIN;
        close(fd);
    }
    return ms;
}

void TTerminalSim::Advance(TEndpoint& e)
{
    const int64_t now = NowMs();
    if (now == INT64_MIN)
        return;
    // A model without a start (new, or no state loaded) starts at the first time it is advanced.
    if (e.t0 == INT64_MIN) {
        e.t0 = now;
        e.steps = 0;
    }
    if (now < e.t0)
        return;  // the clock went back: the model waits for it
    // One step per second, counting the step at t0: with t0 = 10000 and now = 12500, due is 3, so
    // steps 0, 1 and 2 run at model times 10000, 11000 and 12000.
    int64_t due = (now - e.t0) / 1000 + 1;
    // With steps 0 and due 700000, steps jumps to 700000 − 604800 = 95200, so only the last
    // kMostStepsMadeUp steps are computed.
    if (due - e.steps > kMostStepsMadeUp)
        e.steps = due - kMostStepsMadeUp;
    if (due <= e.steps)
        return;
    TConvData dummy{};
    for (; e.steps < due; ++e.steps) {
        // Each step runs at its own model time, one second after the previous one.
        ModelClock().SetMSecs(e.t0 + e.steps * 1000);
        e.model->Request(dummy);
        for (const TUnit& u : e.units) {
            auto f = faults_.find(u.address);
            // A pending reset fires at the first step whose number reaches resetAtSecond, clearing
            // the unit's counter and sum once; the fault is then removed.
            if (f != faults_.end() && f->second.resetAtSecond && *f->second.resetAtSecond <= e.steps) {
                e.model->records[u.model].fcounter = 0;
                e.model->records[u.model].summ = 0;
                f->second.resetAtSecond.reset();
            }
        }
    }
    // Registers are encoded once after the batch, not after each step.
    for (TUnit& u : e.units)
        Encode(e, u);
    SaveState();
}

void TTerminalSim::Encode(TEndpoint& e, TUnit& u)
{
    // Faults are keyed by unit address, so units with the same address on different endpoints
    // share them.
    const TConvData& r = e.model->records[u.model];
    const auto f = faults_.find(u.address);
    const bool nan = f != faults_.end() && f->second.nan;
    for (int id = 0; id < kFieldCount; ++id) {
        const TModbusField& field = u.map.fields[id];
        if (!field.present)
            continue;
        // Function 4 fields go to the input table, all others to the holding table.
        uint16_t* regs = (field.function == 4 ? u.input : u.holding).data() + field.reg;
        if (id == kFieldStatus) {
            EncodeModbusBits(field, EncodeModbusStatus(u.map, r.status), regs);
        } else if (id == kFieldCounter) {
            // With wrap 10000 and fcounter 12345 the counter is encoded as 2345, then scaled and
            // offset; a wrap of 0 leaves it as it is.
            const uint32_t c = u.map.wrap == 0 ? r.fcounter : r.fcounter % u.map.wrap;
            EncodeModbusValue(field, static_cast<double>(c) * field.scale + field.offset, regs);
        } else {
            float v;
            // Reads the float at byte 2 + 4 × (id − kFieldLoad) of the record, so id kFieldLoad +
            // 1 reads bytes 6 to 9.
            std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + 2 + 4 * (id - kFieldLoad), sizeof v);
            // The nan fault writes a quiet NaN pattern, and only into Float32 fields; a plain
            // Float32 field (scale 1, offset 0) is copied bit for bit so the value stays exact.
            if (nan && field.type == TRegType::Float32)
                EncodeModbusBits(field, 0x7FC00000u, regs);
            else if (field.type == TRegType::Float32 && field.scale == 1 && field.offset == 0)
                EncodeModbusBits(field, std::bit_cast<uint32_t>(v), regs);
            else
                EncodeModbusValue(field, static_cast<double>(v), regs);
        }
    }
}

std::optional<QByteArray> TTerminalSim::Answer(TEndpoint& e, int unit, const QByteArray& pdu, bool tcp, int* delayMs,
                                               bool* badCrc)
{
    TUnit* u = nullptr;
    for (TUnit& x : e.units)
        if (x.address == unit)
            u = &x;
    const auto exception = [&pdu](int code) {
        QByteArray b;
        b.append(static_cast<char>(static_cast<uint8_t>(pdu.isEmpty() ? 0 : pdu[0]) | 0x80));
        b.append(static_cast<char>(code));
        return b;
    };
    // Over TCP an unknown unit gets exception 0x0B; over RTU it gets no answer at all.
    if (!u)
        return tcp ? std::optional<QByteArray>(exception(0x0B)) : std::nullopt;  // gateway: no such terminal
    // A silent unit returns before delayMs and badCrc are set, so callers must initialise both; an
    // exception fault is sent before the request is even checked.
    const TSimUnitFaults faults = faults_.count(unit) ? faults_[unit] : TSimUnitFaults{};
    if (faults.silent)
        return std::nullopt;
    *delayMs = faults.delayMs;
    *badCrc = faults.badCrc;
    if (faults.exception > 0)
        return exception(faults.exception);
    const int fn = pdu.isEmpty() ? 0 : static_cast<uint8_t>(pdu[0]);
    // Order of checks: function (exception 1), PDU length of 5 bytes (3), count range (3), then
    // the table bound (2); with start 65530 and count 10, start + count is 65540, so the answer is
    // exception 2.
    if (fn != 3 && fn != 4)
        return exception(1);
    if (pdu.size() != 5)
        return exception(3);
    const int start = Be16(pdu, 1);
    const int count = Be16(pdu, 3);
    if (count < 1 || count > kModbusMaxSpan)
        return exception(3);
    if (start + count > kTables)
        return exception(2);
    // Advancing only now means invalid requests do not move the model.
    Advance(e);
    const std::vector<uint16_t>& table = fn == 4 ? u->input : u->holding;
    QByteArray b;
    b.append(static_cast<char>(fn));
    // Garbage: a well-formed frame one register short of the request.
    const int served = faults.garbage ? count - 1 : count;
    b.append(static_cast<char>(served * 2));
    for (int k = 0; k < served; ++k) {
        b.append(static_cast<char>(table[start + k] >> 8));
        b.append(static_cast<char>(table[start + k] & 0xFF));
    }
    ++answered_;
    return b;
}

// A positive delay queues the whole answer for Poll to send later; otherwise the bytes are written
// at once.
void TTerminalSim::Send(int fd, const QByteArray& bytes, int delayMs)
{
    if (delayMs > 0) {
        pending_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), fd, bytes});
        return;
    }
    qsizetype off = 0;
    while (off < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + off, static_cast<size_t>(bytes.size() - off));
        // A full output buffer is waited on for up to 100 ms at a time; any other failure, or a
        // write of zero bytes, drops the rest of the answer.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return;
        off += n;
    }
}

void TTerminalSim::HandleTcp(TEndpoint& e, TConn& c)
{
    // MBAP: transaction (2), protocol (2), length (2), unit (1), then the PDU.
    while (c.in.size() >= 7) {
        // The length field counts the unit byte and the PDU: a read request has length 6, making a
        // 12-byte frame.
        const int len = Be16(c.in, 4);
        if (len < 2 || len > 254) {
            c.in.clear();  // not a request of this protocol
            return;
        }
        // An incomplete frame stays in c.in until more bytes arrive.
        if (c.in.size() < 6 + len)
            return;
        const QByteArray frame = c.in.left(6 + len);
        c.in.remove(0, 6 + len);
        const int unit = static_cast<uint8_t>(frame[6]);
        int delay = 0;
        bool badCrc = false;
        const std::optional<QByteArray> pdu = Answer(e, unit, frame.mid(7), true, &delay, &badCrc);
        if (!pdu)
            continue;
        // The transaction and protocol identifiers of the request are echoed; the new length is
        // the answer plus the unit byte.
        QByteArray out = frame.left(4);
        const int n = static_cast<int>(pdu->size()) + 1;
        out.append(static_cast<char>(n >> 8));
        out.append(static_cast<char>(n & 0xFF));
        out.append(static_cast<char>(unit));
        out.append(*pdu);
        Send(c.fd, out, delay);
    }
}

void TTerminalSim::HandleSerial(TEndpoint& e)
{
    // Requests of functions 3 and 4 are 8 bytes: unit, function, start,
    // count, CRC. A frame whose CRC does not fit loses its first byte, so
    // the reader finds the next frame again after noise.
    while (e.serialIn.size() >= 8) {
        const auto* p = reinterpret_cast<const uint8_t*>(e.serialIn.constData());
        // The received CRC is stored low byte first at bytes 6 and 7.
        const uint16_t crc = static_cast<uint16_t>(p[6] | (p[7] << 8));
        if (Crc16(p, 6) != crc) {
            e.serialIn.remove(0, 1);
            continue;
        }
        const int unit = p[0];
        // The PDU is the function, start and count: bytes 1 to 5 of the frame.
        const QByteArray pdu = e.serialIn.mid(1, 5);
        e.serialIn.remove(0, 8);
        int delay = 0;
        bool badCrc = false;
        const std::optional<QByteArray> answer = Answer(e, unit, pdu, false, &delay, &badCrc);
        if (!answer)
            continue;
        QByteArray out;
        out.append(static_cast<char>(unit));
        out.append(*answer);
        uint16_t c = Crc16(reinterpret_cast<const uint8_t*>(out.constData()), static_cast<int>(out.size()));
        // The crc fault flips bits of a correctly computed CRC, so the frame arrives with a wrong
        // check.
        if (badCrc)
            c = static_cast<uint16_t>(c ^ 0x5A5A);
        out.append(static_cast<char>(c & 0xFF));
        out.append(static_cast<char>(c >> 8));
        Send(e.serialFd, out, delay);
    }
}

void TTerminalSim::DropConnections()
{
    for (auto& e : endpoints_) {
        for (TConn& c : e->conns)
            close(c.fd);
        e->conns.clear();
    }
    std::erase_if(pending_, [](const TPending& p) { return p.fd >= 0; });
}

bool TTerminalSim::Command(const QStringList& words, QString* error)
{
    if (words.isEmpty())
        return true;
    const QString& cmd = words[0];
    // Commands are "drop", or a name, a unit 0 to 255, and one optional integer: "delay 5 300"
    // makes unit 5 answer 300 ms late, and "ok 5" clears every fault of unit 5.
    if (cmd == QLatin1String("drop") && words.size() == 1) {
        DropConnections();
        return true;
    }
    bool ok = words.size() >= 2;
    const int unit = ok ? words[1].toInt(&ok) : 0;
    int arg = 0;
    if (ok && words.size() == 3)
        arg = words[2].toInt(&ok);
    if (!ok || unit < 0 || unit > 255 || words.size() > 3) {
        *error = QStringLiteral("bad fault command: ") + words.join(u' ');
        return false;
    }
    TSimUnitFaults& f = faults_[unit];
    const bool one = words.size() == 2, two = words.size() == 3;
    if (cmd == QLatin1String("ok") && one)
        f = TSimUnitFaults{};
    else if (cmd == QLatin1String("silent") && one)
        f.silent = true;
    else if (cmd == QLatin1String("delay") && two && arg >= 0)
        f.delayMs = arg;
    else if (cmd == QLatin1String("exception") && two && arg >= 1 && arg <= 255)
        f.exception = arg;
    else if (cmd == QLatin1String("garbage") && one)
        f.garbage = true;
    else if (cmd == QLatin1String("nan") && one)
        f.nan = true;
    else if (cmd == QLatin1String("crc") && one)
        f.badCrc = true;
    else if (cmd == QLatin1String("reset") && (one || (two && arg >= 0))) {
        int64_t at = arg;
        // Without a step number the reset is set to the largest step count of any endpoint, so it
        // fires at the next step any endpoint runs.
        if (one)  // at the next step
            for (const auto& e : endpoints_)
                at = std::max<int64_t>(at, e->steps);
        f.resetAtSecond = at;
    } else {
        *error = QStringLiteral("bad fault command: ") + words.join(u' ');
        return false;
    }
    // The encoded registers follow the faults that change them.
    for (auto& e : endpoints_)
        for (TUnit& u : e->units)
            if (u.address == unit)
                Encode(*e, u);
    return true;
}

QStringList TTerminalSim::Describe() const
{
    QStringList lines;
    for (const auto& e : endpoints_) {
        QStringList units;
        for (const TUnit& u : e->units)
            units << QString::number(u.address);
        lines << QStringLiteral("terminal-sim: %1 on %2, units %3")
                     .arg(e->serial ? QStringLiteral("modbus-rtu") : QStringLiteral("modbus-tcp"), e->where,
                          units.join(u' '));
    }
    return lines;
}

void TTerminalSim::Poll(int waitMs)
{
    std::vector<pollfd> fds;
    // The owner list runs parallel to fds, so an index into the poll results identifies the
    // endpoint and the descriptor kind.
    std::vector<std::pair<TEndpoint*, int>> owners;  // endpoint, connection index (-1 listen, -2 serial)
    for (auto& e : endpoints_) {
        if (e->listenFd >= 0) {
            fds.push_back({e->listenFd, POLLIN, 0});
            owners.emplace_back(e.get(), -1);
        }
        if (e->serialFd >= 0) {
            fds.push_back({e->serialFd, POLLIN, 0});
            owners.emplace_back(e.get(), -2);
        }
        for (size_t k = 0; k < e->conns.size(); ++k) {
            fds.push_back({e->conns[k].fd, POLLIN, 0});
            owners.emplace_back(e.get(), static_cast<int>(k));
        }
    }
    const size_t stdinAt = fds.size();
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    const auto now = std::chrono::steady_clock::now();
    // The wait is cut to the earliest queued answer, never below 0 or above the given waitMs.
    for (const TPending& p : pending_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
        waitMs = static_cast<int>(std::clamp<int64_t>(left, 0, waitMs));
    }
    // stdin sits last and is polled only while stdinBuf_ is not null, which marks commands as
    // enabled.
    const int n = poll(fds.data(), static_cast<nfds_t>(stdinBuf_.isNull() ? stdinAt : fds.size()), waitMs);
    if (n < 0 && errno != EINTR)
        return;
    // Commands first: a driver writes them before the requests they are for.
    if (stdinBuf_.isNull() == false && n > 0 && (fds[stdinAt].revents & (POLLIN | POLLHUP))) {
        char buf[512];
        const ssize_t r = read(STDIN_FILENO, buf, sizeof buf);
        if (r <= 0) {
            // The driver is gone (its end of the pipe closed): so are we.
            stdinBuf_ = QByteArray();
            driverGone_ = true;
        } else {
            stdinBuf_.append(buf, r);
            qsizetype nl;
            while ((nl = stdinBuf_.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(stdinBuf_.left(nl)).trimmed();
                stdinBuf_.remove(0, nl + 1);
                QString error;
                if (!Command(line.split(u' ', Qt::SkipEmptyParts), &error))
                    fprintf(stderr, "conv-tool terminal-sim: %s\n", error.toLocal8Bit().constData());
            }
            // A null buffer would switch commands off, so after removing every byte it is made an
            // empty non-null buffer again.
            if (stdinBuf_.isNull())
                stdinBuf_ = QByteArray("");
        }
    }
    std::vector<int> closed;
    // The loop stops before the stdin entry, which is handled above.
    for (size_t k = 0; n > 0 && k < stdinAt; ++k) {
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        auto [e, which] = owners[k];
        char buf[4096];
        if (which == -1) {
            const int fd = accept4(e->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                e->conns.push_back({fd, {}});
            }
        } else if (which == -2) {
            const ssize_t r = read(e->serialFd, buf, sizeof buf);
            if (r > 0) {
                e->serialIn.append(buf, r);
                HandleSerial(*e);
            }
        } else {
            TConn& c = e->conns[static_cast<size_t>(which)];
            const ssize_t r = read(c.fd, buf, sizeof buf);
            if (r > 0) {
                c.in.append(buf, r);
                HandleTcp(*e, c);
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Closed descriptors are only collected here: erasing from conns inside the loop
                // would shift the indices the owner list refers to.
                closed.push_back(c.fd);
            }
        }
    }
    for (const int fd : closed) {
        close(fd);
        for (auto& e : endpoints_)
            std::erase_if(e->conns, [fd](const TConn& c) { return c.fd == fd; });
        // Queued answers for a closed descriptor are dropped as well.
        std::erase_if(pending_, [fd](const TPending& p) { return p.fd == fd; });
    }
    // Answers whose delay is over.
    const auto later = std::chrono::steady_clock::now();
    std::vector<TPending> due;
    // Due answers are moved out first and sent after the erase, with no delay.
    std::erase_if(pending_, [&](TPending& p) {
        if (p.due > later)
            return false;
        due.push_back(std::move(p));
        return true;
    });
    for (const TPending& p : due)
        Send(p.fd, p.bytes, 0);
    // With dropEveryMs_ set, every connection is dropped at that interval, measured from
    // construction or the previous drop.
    if (dropEveryMs_ > 0 && later - lastDrop_ >= std::chrono::milliseconds(dropEveryMs_)) {
        lastDrop_ = later;
        DropConnections();
    }
    // The model goes on between requests too (and its state with it).
    for (auto& e : endpoints_)
        if (e->t0 != INT64_MIN)
            Advance(*e);
}

void TTerminalSim::Run(const std::atomic<bool>* stop, bool commandsFromStdin)
{
    // An empty non-null buffer enables stdin commands; a null one disables them. stop must point
    // to a valid flag, and the loop also ends once stdin closes.
    stdinBuf_ = commandsFromStdin ? QByteArray("") : QByteArray();
    while (!stop->load() && !driverGone_)
        Poll(200);
}
