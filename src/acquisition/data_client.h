#pragma once
// Start and stop of the acquisition from the project description, the
// global accessors by channel and terminal, and the snapshot copy.
#include <QDomDocument>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "acquisition/global_data.h"
#include "acquisition/modbus_channel.h"
#include "acquisition/records.h"
#include "acquisition/requester.h"

// Holds the project description read by the acquisition set-up.
class Tdm {
public:
    // Loads the file; false (and inactive) when it is missing or not XML.
    bool Load(const QString& path);
    void Close();
    bool Active() const { return active_; }

    QDomDocument xml;

private:
    bool active_ = false;
};

struct TAcquisitionOptions {
    QString projectFile = DefaultProjectFile();
    // false: the channels are set up but their threads are not started; a
    // driver steps them itself (TTimerThread::Step) and may StartThreads later.
    bool startThreads = true;
    // Line defaults of the field-bus channels (section MODBUSTCP).
    TModbusLineDefaults modbus;

    static QString DefaultProjectFile();  // "project/project.xml" under the working directory
};

// The running acquisition. Its construction starts it, its destruction stops
// it. At most one exists; it owns the channels listed in Globals().ConvChannels.
class TConvDataClient {
public:
    explicit TConvDataClient(Tdm& dm, TAcquisitionOptions options = {});
    ~TConvDataClient();
    TConvDataClient(const TConvDataClient&) = delete;
    TConvDataClient& operator=(const TConvDataClient&) = delete;

    // 0 started; 1 the description failed to load; 2 no root element; 3 no
    // daqsystem; 4 no usd. For 1..4 nothing is created. A running acquisition
    // is stopped first.
    int StartAcquisition();
    int StartResult() const { return startResult_; }
    // Starts the threads of every channel not yet running (slot order).
    void StartThreads();
    // Stops every thread (all told first) and waits for them; the channels
    // and their devices stay, so that the records in progress can be read.
    void StopThreads();
    // Stops every thread (all told first), then closes and frees the channels
    // in slot order and empties the slots.
    void StopAcquisition();

    // The channel in slot c (null when empty or out of range).
    TRequestChannel* Channel(int c) const;

private:
    void StopAllThreads();

    Tdm& dm_;
    TAcquisitionOptions options_;
    std::array<std::unique_ptr<TRequestChannel>, 4> channels_;
    int startResult_ = -1;
};

// Copies every terminal's current data and hour in progress into
// ConvDataSnap and ConvStatSnap (stopped in seconds), channel by channel up
// to the first with a terminal count of 0. Main thread.
void CopySnapshots();
