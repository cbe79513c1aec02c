#pragma once
// A project description written to a temporary folder and acquisition set up
// from it, without polling threads, at a virtual 5 March 2024 10:00.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "acq_test_util.h"
#include "acquisition/data_client.h"

class TProjectTest : public ::testing::Test {
protected:
    TGlobalsGuard globals;
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 10, 0)};
    TScopedClock scope{&clock};
    QTemporaryDir dir;
    Tdm dm;

    TAcquisitionOptions Project(const QByteArray& text)
    {
        TAcquisitionOptions o;
        o.projectFile = dir.filePath("project.xml");
        QFile f(o.projectFile);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        o.startThreads = false;
        return o;
    }
    // A description with the given channels (and plant part), declared in UTF-8.
    static QByteArray Daq(const QByteArray& usds, const QByteArray& plant = QByteArray())
    {
        return "<?xml version='1.0' encoding='UTF-8'?><project><title>T</title><daqsystem>" + usds +
               "</daqsystem>" + plant + "</project>";
    }
    // How many channels the set-up created.
    static int Channels()
    {
        int n = 0;
        for (TRequestChannel* ch : Globals().ConvChannels)
            n += ch != nullptr;
        return n;
    }
};
