// Real terminals through the protocol: the simulation of the acquisition and
// the store against conv-tool terminal-sim on a loopback port (its model
// following the simulation's clock through a clock file), compared with the
// emulator's rows for the same model and times; the simulator killed and
// restarted, answers with faults, a counter reset; a refused map.
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QDomDocument>
#include <chrono>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "acquisition/data_client.h"
#include "acquisition/modbus_channel.h"
#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/eventsink.h"
#include "shell/tool_simulate.h"
#include "storage/datamoduledb.h"
#include "storage_test_util.h"

namespace {

// The channel's model: three terminals (the second stops in minute 11, the
// third in minute 12), with production periods on the first two.
const char* const kDevices =
    "<device address='1' %1><float id='0' nom='4' min='0' max='10'/><float id='1' nom='2'/></device>"
    "<device address='2' %2><float id='0' nom='6' min='0' max='12'/><float id='1' nom='1'/></device>"
    "<device address='3' %3><float id='0' nom='3' min='0' max='5'/><float id='1' nom='3'/></device>";

// Two makes: one serving input registers with swapped words and its own
// status bits, one with byte-swapped words in holding registers far apart.
const char* const kMaps =
    "<regmap name='makeA'>"
    "<status fn='4' reg='0' type='u16' valid='0' speedfault='1' loadcell='2,3'/>"
    "<load fn='4' reg='2' order='CDAB' min='0' max='100'/><speed fn='4' reg='4' order='CDAB'/>"
    "<productivity fn='4' reg='6' order='CDAB'/><summ fn='4' reg='8' order='CDAB'/>"
    "<fcounter fn='4' reg='10' type='u32' order='CDAB'/></regmap>"
    "<regmap name='makeB' maxspan='40'>"
    "<load reg='100' order='BADC'/><speed reg='102' order='BADC'/><productivity reg='104' order='DCBA'/>"
    "<summ reg='200' order='BADC'/><fcounter reg='202' type='u32' order='DCBA'/></regmap>";

const char* const kPlant =
    "<plant><floor>"
    "<conveyer><data usd='0' dev='0'/><chart period='5'/></conveyer>"
    "<conveyer><data usd='0' dev='1'/><chart period='10'/></conveyer>"
    "</floor></plant>";

QByteArray Project(const QString& usd)
{
    return (QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><project><daqsystem>") + QLatin1String(kMaps) + usd +
            QStringLiteral("</daqsystem>") + QLatin1String(kPlant) + QStringLiteral("</project>"))
        .toUtf8();
}

QString Devices(const char* a = "", const char* b = "map='makeA'", const char* c = "map='makeB'")
{
    return QString::fromLatin1(kDevices).arg(QLatin1String(a), QLatin1String(b), QLatin1String(c));
}

struct TRows {
    QStringList hours;  // USDEV HOURKEY DT FISCSUMM FCOUNTER HOURSUMM LINKERR SPEEDERR STOPPED
    QStringList prods;  // USDEV DT PROD SPAN
    std::map<int, std::array<int64_t, 3>> byTerminal;  // sum of FISCSUMM, LINKERR, STOPPED
};

// conv-tool terminal-sim on a free loopback port, stopped with the object.
class TSimProcess {
public:
    // Serves TCP on listenPort (0: a free one), or the serial line when given.
    bool Start(const QString& project, const QString& clockFile, const QString& stateFile,
               const QStringList& faults = {}, int listenPort = 0, const QString& serial = QString())
    {
        p_.setProgram(QStringLiteral(CONV_TOOL_PATH));
        const QStringList endpoint = serial.isEmpty()
                                         ? QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(listenPort)}
                                         : QStringList{QStringLiteral("--serial"), serial};
        p_.setArguments(QStringList{QStringLiteral("terminal-sim"), QStringLiteral("--project"), project} + endpoint +
                        QStringList{QStringLiteral("--clock-file"), clockFile, QStringLiteral("--state"), stateFile,
                                    QStringLiteral("--commands")} +
                        faults);
        p_.start();
        if (!p_.waitForStarted())
            return false;
        QByteArray out;
        while (!out.contains('\n') && p_.waitForReadyRead(20000))
            out += p_.readAllStandardOutput();
        if (!serial.isEmpty())
            return out.startsWith("terminal-sim: modbus-rtu on ");
        const qsizetype at = out.indexOf("127.0.0.1:");
        if (at < 0)
            return false;
        port = out.mid(at + 10, out.indexOf(',', at) - at - 10).toInt();
        return port > 0;
    }
    void Command(const QByteArray& line)
    {
        p_.write(line + "\n");
        p_.waitForBytesWritten(5000);
    }
    void Kill()
    {
        if (p_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(p_.processId()), SIGKILL);
        p_.waitForFinished(10000);
    }
    void Stop()
    {
        if (p_.state() == QProcess::NotRunning)
            return;
        p_.terminate();
        if (!p_.waitForFinished(10000))
            Kill();
    }
    ~TSimProcess() { Stop(); }

    int port = 0;

private:
    QProcess p_;
};

class ModbusSimulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        clockFd = open(dir.filePath(QStringLiteral("clock")).toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(clockFd, 0);
        SetEventLineReceiver(&context, [this](const QString& line) { log.Add(line); });
    }
    void TearDown() override
    {
        if (db_)
            db_->Disconnect();
        db_.reset();
        SetEventLineReceiver(nullptr, nullptr);
        close(clockFd);
    }

    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    bool StartSim(TSimProcess& sim, const QStringList& faults = {}, int port = 0)
    {
        QFile f(Path("sim.xml"));
        f.open(QIODevice::WriteOnly);
        f.write(Project(QStringLiteral("<usd protocol='modbus-tcp'>") + Devices() + QStringLiteral("</usd>")));
        f.close();
        return sim.Start(Path("sim.xml"), Path("clock"), Path("state"), faults, port);
    }

    // The simulation of a project from from to to into a database of its own.
    TRows Simulate(const QByteArray& project, const char* name, TDateTime from, TDateTime to,
                   std::function<void(int64_t paceMs)> at = {})
    {
        const QString file = dir.filePath(QLatin1String(name) + QStringLiteral(".xml"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(project);
        f.close();
        // One database for the runs of a test, emptied between them (the
        // engine is spared creating a database after another's close).
        if (!db_) {
            db_ = std::make_unique<TdmDB>(Path("none.ini"));
            QString error;
            EXPECT_TRUE(MakeEmbeddedDb(Path("rows.fdb"), *db_, &error)) << error.toStdString();
        } else {
            for (const char* table : {"CONV_HOURSTAT", "CONV_PROD", "CONV_SPOOLMARK"})
                EXPECT_TRUE(db_->Execute(QStringLiteral("t"), QStringLiteral("DELETE FROM ") + QLatin1String(table)).ok());
            EXPECT_TRUE(db_->Commit());
        }
        TdmDB& db = *db_;
        TSimulation sim;
        sim.from = from;
        sim.to = to;
        sim.projectFile = file;
        sim.settingsPath = Path("none.ini");
        sim.partialsAtEnd = true;  // the hour in progress too
        sim.onTime = [this, &at](int64_t pace, int64_t wall) {
            WriteClockFile(clockFd, wall);
            if (at)
                at(pace);
        };
        const TSimulationOutcome outcome = RunSimulation(db, sim);
        EXPECT_EQ(outcome.startResult, 0);
        QCoreApplication::sendPostedEvents();
        TRows rows;
        const auto read = [&db](const char* sql, QStringList& out, const std::function<void(const std::vector<QVariant>&)>& each) {
            for (const std::vector<QVariant>& v : db.Select(QStringLiteral("t"), QLatin1String(sql)).rows) {
                QStringList cells;
                for (const QVariant& c : v)
                    cells << c.toString();
                out << cells.join(u' ');
                each(v);
            }
        };
        read("SELECT USDEV, HOURKEY, DT, FISCSUMM, FCOUNTER, HOURSUMM, LINKERR, SPEEDERR, STOPPED "
             "FROM CONV_HOURSTAT ORDER BY USDEV, HOURKEY",
             rows.hours, [&rows](const std::vector<QVariant>& v) {
                 auto& t = rows.byTerminal[v[0].toInt()];
                 t[0] += v[3].toLongLong();
                 t[1] += v[6].toLongLong();
                 t[2] += v[8].toLongLong();
             });
        read("SELECT USDEV, DT, PROD, SPAN FROM CONV_PROD ORDER BY USDEV, DT", rows.prods, [](const std::vector<QVariant>&) {});
        return rows;
    }

    QByteArray ModbusProject(int port, const char* extra = "")
    {
        return Project(QStringLiteral("<usd protocol='modbus-tcp' host='127.0.0.1' port='%1' period='1000' "
                                      "timeout='400' %2>")
                           .arg(port)
                           .arg(QLatin1String(extra)) +
                       Devices() + QStringLiteral("</usd>"));
    }
    QByteArray EmulatorProject()
    {
        return Project(QStringLiteral("<usd protocol='emul' period='1000'>") + Devices() + QStringLiteral("</usd>"));
    }
    QTemporaryDir dir;
    std::unique_ptr<TdmDB> db_;
    int clockFd = -1;
    QObject context;
    TCaptureSink log;  // the event lines of the channels too
    const TDateTime from = EncodeDateTime(2024, 3, 5, 9, 50, 0);
    const TDateTime to = EncodeDateTime(2024, 3, 5, 10, 16, 0);
};

}  // namespace

TEST_F(ModbusSimulation, RowsOverTheProtocolEqualTheEmulatorsForTheSameModelAndTimes)
{
    TSimProcess sim;
    ASSERT_TRUE(StartSim(sim));
    const TRows emulated = Simulate(EmulatorProject(), "emul", from, to);
    const TRows served = Simulate(ModbusProject(sim.port), "tcp", from, to);
    // Two hours of three terminals, production of two; the stops of minutes
    // 11 and 12 are in the rows of both.
    ASSERT_EQ(emulated.hours.size(), 6);
    ASSERT_GT(emulated.prods.size(), 6);
    EXPECT_EQ(served.hours, emulated.hours);
    EXPECT_EQ(served.prods, emulated.prods);
    EXPECT_GT(emulated.byTerminal.at(1)[2], 0);
    EXPECT_EQ(log.Count(QStringLiteral("нет связи")), 0) << log.lines.join(u'\n').toStdString();
}

TEST_F(ModbusSimulation, KilledAndRestartedSimulatorCostsOnlyTheLinkOfTheGap)
{
    TSimProcess sim;
    ASSERT_TRUE(StartSim(sim));
    const TRows emulated = Simulate(EmulatorProject(), "emul", from, to);
    // Killed at 10:05:00, started again 40 s later with its kept state:
    // the polls of the gap (and of the connection's back-off after it) have
    // no link, the counters went on meanwhile.
    const int64_t killAt = DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 5, 0));
    const int64_t restartAt = killAt + 40000;
    bool restarted = false;
    TSimProcess again;
    const TRows served = Simulate(ModbusProject(sim.port), "gap", from, to, [&](int64_t pace) {
        if (pace == killAt)
            sim.Kill();
        if (pace == restartAt) {
            ASSERT_TRUE(StartSim(again, {}, sim.port));
            restarted = true;
        }
    });
    ASSERT_TRUE(restarted);
    ASSERT_EQ(served.hours.size(), emulated.hours.size());
    for (const auto& [usdev, sums] : emulated.byTerminal) {
        const auto& s = served.byTerminal.at(usdev);
        // The counters of the hours add up to the emulator's: nothing but
        // the link is lost.
        EXPECT_EQ(s[0], sums[0]) << usdev;
        // 40 s of gap and up to 31 s of back-off, a poll every 3 s per terminal.
        EXPECT_GE(s[1], 40 / 3 - 1) << usdev;
        EXPECT_LE(s[1], 75 / 3 + 2) << usdev;
        EXPECT_EQ(sums[1], 0) << usdev;
    }
    EXPECT_EQ(log.Count(QStringLiteral("Соединение с 127.0.0.1:%1 разорвано").arg(sim.port)), 1)
        << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(log.Count(QStringLiteral("Соединение с 127.0.0.1:%1 восстановлено").arg(sim.port)), 1)
        << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(log.Count(QStringLiteral("связь восстановлена")), 3) << log.lines.join(u'\n').toStdString();
}

TEST_F(ModbusSimulation, ExceptionsShortAnswersAndNaNCostOnlyTheirSamples)
{
    TSimProcess sim;
    ASSERT_TRUE(StartSim(sim));
    const TRows emulated = Simulate(EmulatorProject(), "emul", from, to);
    // A minute of each fault on one terminal: exception 4 on unit 2, answers
    // one register short on unit 3, NaN floats on unit 1.
    const std::map<int64_t, QByteArray> script = {
        {DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 2, 0)), "exception 2 4"},
        {DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 3, 0)), "ok 2"},
        {DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 4, 0)), "garbage 3"},
        {DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 5, 0)), "ok 3"},
        {DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 6, 0)), "nan 1"},
        {DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 7, 0)), "ok 1"},
        // A dropped connection costs the one poll that found it dropped.
        {DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 8, 0)), "drop"},
    };
    const TRows served = Simulate(ModbusProject(sim.port), "faults", from, to, [&](int64_t pace) {
        if (auto it = script.find(pace); it != script.end())
            sim.Command(it->second);
    });
    ASSERT_EQ(served.hours.size(), emulated.hours.size());
    for (const auto& [usdev, sums] : emulated.byTerminal) {
        const auto& s = served.byTerminal.at(usdev);
        EXPECT_EQ(s[0], sums[0]) << usdev;  // the counters carry on
        EXPECT_EQ(s[1], usdev == 0 ? 21 : 20) << usdev;  // a minute of polls every 3 s without link
    }
    const QString all = log.lines.join(u'\n');
    EXPECT_EQ(log.Count(QStringLiteral("Терминал 2: нет связи (исключение 4)")), 1) << all.toStdString();
    EXPECT_EQ(log.Count(QStringLiteral("Терминал 3: нет связи (неверный ответ")), 1) << all.toStdString();
    EXPECT_EQ(log.Count(QStringLiteral("Терминал 1: нет связи (load: не число)")), 1) << all.toStdString();
    EXPECT_EQ(log.Count(QStringLiteral("связь восстановлена")), 4) << all.toStdString();
    EXPECT_EQ(log.Count(QStringLiteral("Соединение с 127.0.0.1:%1 разорвано").arg(sim.port)), 1) << all.toStdString();
    EXPECT_EQ(log.Count(QStringLiteral("Соединение с 127.0.0.1:%1 восстановлено").arg(sim.port)), 1)
        << all.toStdString();
}

TEST_F(ModbusSimulation, ACounterResetAddsNothingToTheHourAndTheProduction)
{
    TSimProcess sim;
    ASSERT_TRUE(StartSim(sim));
    const TRows emulated = Simulate(EmulatorProject(), "emul", from, to);
    const int64_t resetAt = DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 10, 5, 0));
    const TRows served = Simulate(ModbusProject(sim.port), "reset", from, to, [&](int64_t pace) {
        if (pace == resetAt)
            sim.Command("reset 1");
    });
    ASSERT_EQ(served.hours.size(), emulated.hours.size());
    // Terminal 1 carries at most 7 kg/m x 2 m/s a second: the reset loses
    // what it counted since its last poll (under 3 s), nothing more, and the
    // counter's step back adds nothing.
    const int64_t lost = emulated.byTerminal.at(0)[0] - served.byTerminal.at(0)[0];
    EXPECT_GT(lost, 0);
    EXPECT_LE(lost, 3 * 14 + 1);
    for (const int usdev : {1, 2})
        EXPECT_EQ(served.byTerminal.at(usdev)[0], emulated.byTerminal.at(usdev)[0]) << usdev;
    int64_t prodEmulated = 0, prodServed = 0;
    for (const QString& r : emulated.prods)
        prodEmulated += r.startsWith(QStringLiteral("0 ")) ? r.section(u' ', -2, -2).toLongLong() : 0;
    for (const QString& r : served.prods)
        prodServed += r.startsWith(QStringLiteral("0 ")) ? r.section(u' ', -2, -2).toLongLong() : 0;
    EXPECT_GT(prodEmulated, 0);
    EXPECT_GE(prodEmulated - prodServed, 0);
    EXPECT_LE(prodEmulated - prodServed, 3 * 14 + 1);
    EXPECT_EQ(log.Count(QStringLiteral("Терминал 1: скачок счётчика")), 1) << log.lines.join(u'\n').toStdString();
}

TEST_F(ModbusSimulation, ASilentTerminalCostsTheOthersAtMostOneTimeOutPerCycle)
{
    // Four terminals on one connection, the fourth never answers.
    const QString usd = QStringLiteral(
        "<usd protocol='modbus-tcp' host='127.0.0.1' port='%1' period='10' timeout='500'>"
        "<device/><device/><device/><device/></usd>");
    QFile f(Path("four.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(Project(usd.arg(0)));
    f.close();
    TSimProcess sim;
    ASSERT_TRUE(sim.Start(Path("four.xml"), Path("clock"), Path("state"), {QStringLiteral("--silent"), QStringLiteral("4")}));
    WriteClockFile(clockFd, DateTimeToMSecs(from));

    QDomDocument doc;
    ASSERT_TRUE(bool(doc.setContent(Project(usd.arg(sim.port)))));
    const QDomElement u = doc.documentElement().firstChildElement(QStringLiteral("daqsystem")).firstChildElement(QStringLiteral("usd"));
    TVirtualClock clock(from);  // no change of hour in the middle
    TScopedClock useClock(&clock);
    TModbusChannel channel(TModbusChannel::TKind::Tcp);
    ASSERT_TRUE(channel.Configure(u));
    const int cycles = 40;
    int slowSteps = 0, slowCycles = 0;
    for (int c = 0; c < cycles; ++c) {
        int slowInCycle = 0;
        for (int i = 0; i < 4; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            channel.Step();
            // A step that took most of the time-out waited for the silent
            // terminal: a loopback answer comes in far under that.
            slowInCycle += std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(400) ? 1 : 0;
        }
        slowSteps += slowInCycle;
        slowCycles += slowInCycle > 1 ? 1 : 0;
    }
    channel.Close();
    EXPECT_EQ(slowCycles, 0);
    // Skipped for 1, 2, 4, 8 ... of its polls after each silence: asked
    // only a handful of times in 40 cycles.
    EXPECT_LE(slowSteps, 7);
    EXPECT_GE(slowSteps, 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(channel.CurrentHour(i)->linkerr, 0) << i;
    EXPECT_EQ(channel.CurrentHour(3)->linkerr, cycles);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log.Count(QStringLiteral("Терминал 4: нет связи (нет ответа)")), 1) << log.lines.join(u'\n').toStdString();
}

TEST_F(ModbusSimulation, RowsOverASerialLineEqualTheEmulatorsToo)
{
    // A pseudo-terminal pair stands for the RS-485 line.
    QProcess socat;
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + Path("line-a"),
                                         QStringLiteral("pty,raw,echo=0,link=") + Path("line-b")});
    ASSERT_TRUE(socat.waitForStarted());
    for (int i = 0; i < 100 && !(QFile::exists(Path("line-a")) && QFile::exists(Path("line-b"))); ++i)
        socat.waitForFinished(50);
    ASSERT_TRUE(QFile::exists(Path("line-a")) && QFile::exists(Path("line-b")));

    QFile f(Path("rtu.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(Project(QStringLiteral("<usd protocol='modbus-rtu'>") + Devices() + QStringLiteral("</usd>")));
    f.close();
    TSimProcess sim;
    ASSERT_TRUE(sim.Start(Path("rtu.xml"), Path("clock"), Path("state"), {}, 0, Path("line-b")));
    const TDateTime end = EncodeDateTime(2024, 3, 5, 10, 4, 0);
    const TRows emulated = Simulate(EmulatorProject(), "emul", from, end);
    const TRows served = Simulate(Project(QStringLiteral("<usd protocol='modbus-rtu' serial='%1' baud='19200' "
                                                         "parity='E' period='1000' timeout='400'>")
                                              .arg(Path("line-a")) +
                                          Devices() + QStringLiteral("</usd>")),
                                  "rtu", from, end);
    sim.Stop();
    socat.terminate();
    socat.waitForFinished(5000);
    ASSERT_EQ(emulated.hours.size(), 6);
    EXPECT_EQ(served.hours, emulated.hours);
    EXPECT_EQ(served.prods, emulated.prods);
    EXPECT_EQ(log.Count(QStringLiteral("нет связи")), 0) << log.lines.join(u'\n').toStdString();
}

TEST_F(ModbusSimulation, ALateAnswerIsNeverTakenForAnotherTerminals)
{
    // Unit 2 answers 700 ms late, after the channel's time-out of 400 ms.
    // Every load the other two report must be their own (unit 1 walks in
    // 5..15, unit 3 follows 0.44 x (unit 2 - unit 1), far from unit 2's
    // 500..1500), and they keep their link throughout.
    const QString usd = QStringLiteral(
        "<usd protocol='modbus-tcp' host='127.0.0.1' port='%1' period='10' timeout='400'>"
        "<device><float id='0' nom='10' min='0' max='20'/><float id='1' nom='1'/></device>"
        "<device><float id='0' nom='1000' min='0' max='2000'/><float id='1' nom='1'/></device>"
        "<device/></usd>");
    QFile f(Path("late.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(Project(usd.arg(0)));
    f.close();
    TSimProcess sim;
    ASSERT_TRUE(sim.Start(Path("late.xml"), Path("clock"), Path("state"),
                          {QStringLiteral("--delay"), QStringLiteral("2"), QStringLiteral("700")}));
    TVirtualClock clock(from);
    TScopedClock useClock(&clock);
    QDomDocument doc;
    ASSERT_TRUE(bool(doc.setContent(Project(usd.arg(sim.port)))));
    TModbusChannel channel(TModbusChannel::TKind::Tcp);
    ASSERT_TRUE(channel.Configure(
        doc.documentElement().firstChildElement(QStringLiteral("daqsystem")).firstChildElement(QStringLiteral("usd"))));
    int late = 0;
    for (int step = 0; step < 60; ++step) {
        const int i = channel.PollIndex();
        clock.AdvanceMSecs(1000);
        WriteClockFile(clockFd, clock.MSecs());
        channel.Step();
        const TConvData d = *channel.CurrentData(i);
        const float load = d.load;
        if (i == 0 && (d.status & kStatusValid)) {
            EXPECT_TRUE(load >= 5 && load <= 15.01f) << "unit 1 got " << load;
        }
        if (i == 2 && (d.status & kStatusValid)) {
            EXPECT_TRUE(load >= 200 && load <= 700) << "unit 3 got " << load;
        }
        late += (i == 1 && !(d.status & kStatusValid)) ? 1 : 0;
    }
    channel.Close();
    EXPECT_EQ(late, 20);
    EXPECT_EQ(channel.CurrentHour(0)->linkerr, 0);
    EXPECT_EQ(channel.CurrentHour(2)->linkerr, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log.Count(QStringLiteral("Терминал 2: нет связи (нет ответа)")), 1) << log.lines.join(u'\n').toStdString();
}
