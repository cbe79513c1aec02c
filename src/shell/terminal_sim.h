#pragma once
// The terminal simulator behind conv-tool terminal-sim: serves the terminals
// of a project's field-bus channels over TCP and serial lines, with the
// emulator's motion model behind each channel and the register maps of the
// project, so that the workstation and the tests cross the same protocol
// boundary as at the plant.
//
// Each endpoint serves the terminals of one usd element: the k-th TCP
// endpoint the k-th usd of protocol modbus-tcp, the k-th serial endpoint the
// k-th of modbus-rtu. A unit number is a device's address; the device's
// model index is its position in the usd element.
//
// The model takes one step per second of its clock since the first request
// (the emulator's pace), each step at its own time. The clock is the wall
// clock, or the time a simulation driver writes into a clock file (8 bytes,
// milliseconds of the day-number date-time, little-endian). With a state
// file the model's records survive a restart, and the steps missed while the
// simulator was down are made up at the restart, as a terminal keeps
// counting while its link is away.
//
// Single-threaded: Run polls every socket and line itself.
#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "acquisition/modbus_map.h"

class TEmulRequester;

// Faults of one unit (on every endpoint).
struct TSimUnitFaults {
    bool silent = false;          // no answer at all
    int delayMs = 0;              // the answer comes this late
    int exception = 0;            // answer with this exception code
    bool garbage = false;         // an answer one register short (a wrong byte count)
    bool nan = false;             // floats are NaN
    bool badCrc = false;          // serial: the answer's CRC is wrong
    std::optional<int64_t> resetAtSecond;  // counter and total reset at this second of the model
};

class TTerminalSim {
public:
    TTerminalSim();
    ~TTerminalSim();
    TTerminalSim(const TTerminalSim&) = delete;
    TTerminalSim& operator=(const TTerminalSim&) = delete;

    // Reads the project's daqsystem. False with error when it cannot.
    bool LoadProject(const QString& path, QString* error);
    // Binds the next TCP endpoint (port 0: a free one) or opens the next
    // serial line. False with error.
    bool AddTcp(const QString& host, int port, QString* error);
    bool AddSerial(const QString& device, QString* error);
    void SetClockFile(const QString& path) { clockFile_ = path.toLocal8Bit(); }
    // Loads the state when the file exists; saves it after every step.
    bool SetStateFile(const QString& path, QString* error);
    // Closes every TCP connection every that many ms (0: never).
    void SetDropEveryMs(int ms) { dropEveryMs_ = ms; }

    // A command of the fault switches: "silent U", "delay U MS",
    // "exception U CODE", "garbage U", "nan U", "crc U", "reset U [SECOND]",
    // "ok U" (clears the unit's faults), "drop" (closes the connections).
    // False with error for anything else.
    bool Command(const QStringList& words, QString* error);

    // One line per endpoint: what it serves and where.
    QStringList Describe() const;

    // Serves until *stop turns true (also reads commands from stdin when
    // commandsFromStdin, and then ends when stdin closes: a simulator driven
    // by a test never outlives it).
    void Run(const std::atomic<bool>* stop, bool commandsFromStdin);
    // One turn of the loop, waiting at most waitMs.
    void Poll(int waitMs);

    // Requests answered so far (any unit, any endpoint).
    int64_t Answered() const { return answered_; }

private:
    struct TUnit {
        int address = 0;
        int model = 0;  // index into the model's records
        TModbusMap map;
        std::vector<uint16_t> holding, input;  // the register tables (65536 each)
    };
    struct TConn {
        int fd = -1;
        QByteArray in;
    };
    struct TPending {
        std::chrono::steady_clock::time_point due;
        int fd = -1;
        QByteArray bytes;
    };
    struct TEndpoint {
        bool serial = false;
        QString where;
        QDomElement usd;
        std::unique_ptr<TEmulRequester> model;
        std::vector<TUnit> units;
        int listenFd = -1;
        int port = 0;
        int serialFd = -1;
        QByteArray serialIn;
        std::vector<TConn> conns;
        int64_t t0 = INT64_MIN;  // model time of step 0
        int64_t steps = 0;
    };

    bool Bind(TEndpoint& e, bool serial, QString* error);
    int64_t NowMs() const;
    void Advance(TEndpoint& e);
    void Encode(TEndpoint& e, TUnit& u);
    // The answer PDU to a request PDU for a unit, or nothing (no answer).
    std::optional<QByteArray> Answer(TEndpoint& e, int unit, const QByteArray& pdu, bool tcp, int* delayMs,
                                     bool* badCrc);
    void HandleTcp(TEndpoint& e, TConn& c);
    void HandleSerial(TEndpoint& e);
    void Send(int fd, const QByteArray& bytes, int delayMs);
    void SaveState();
    void LoadState();
    void DropConnections();

    QDomDocument doc_;
    std::vector<std::unique_ptr<TEndpoint>> endpoints_;
    std::map<int, TSimUnitFaults> faults_;
    std::vector<TPending> pending_;
    QByteArray clockFile_, stateFile_;
    int dropEveryMs_ = 0;
    std::chrono::steady_clock::time_point lastDrop_;
    int64_t answered_ = 0;
    QByteArray stdinBuf_;
    bool driverGone_ = false;
};
