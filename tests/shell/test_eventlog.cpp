/*
 * Exercises the event log and the cross-thread event line. Each log is created under a virtual
 * clock installed by TScopedClock, and its file name is taken from that clock when the log is
 * built. Every line goes to the file in CP1251 behind a millisecond timestamp, while the bare text
 * goes to the display callback. The tests also cover the switch to a new file at a thousand lines,
 * the splitting of overlong lines, and running without a file when the folder is missing. The last
 * test posts lines from a worker thread that reach the main thread only while a receiver is
 * registered.
 */
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

#include "config/clock.h"
#include "config/paths.h"
#include "shell/eventlog.h"

namespace {
// Returns raw bytes so the tests can check the CP1251 encoding and the prefixes directly; a file
// that fails to open gives an empty array.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
}  // namespace

TEST(EventLog, WritesPrefixedCp1251LinesAndDisplays)
{
    QTemporaryDir dir;
    // The 42 ms part of this instant appears as ".042" in every line prefix, while the file name
    // keeps only whole seconds.
    TVirtualClock vc(EncodeDateTime(2015, 4, 16, 8, 5, 9, 42));
    // The scoped clock must be installed before the log is constructed, because the log fixes its
    // file name at construction.
    TScopedClock scope(&vc);
    TConvLogSystem log(dir.path());
    EXPECT_EQ(QFileInfo(log.FileName()).fileName(), QStringLiteral("op_2015_04_16_08_05_09.log"));
    QStringList shown;
    log.SetDisplay([&](const QString& t) { shown << t; });
    log.Add(QStringLiteral("ZOVU: Старт приложения"));
    // With two arguments, the prefix and the text are joined with ": " both on the display and in
    // the file.
    log.Add(QStringLiteral("dmFb"), QStringLiteral("сбой"));
    log.Add(QString());  // absent text: nothing
    EXPECT_EQ(shown, QStringList({"ZOVU: Старт приложения", "dmFb: сбой"}));
    const QByteArray bytes = readAll(log.FileName());
    // Checked on raw bytes: the prefix is "yyyy-MM-dd hh:mm:ss.zzz> " ahead of the text.
    EXPECT_TRUE(bytes.startsWith("2015-04-16 08:05:09.042> ZOVU: "));
    EXPECT_EQ(FromCp1251(bytes), QStringLiteral("2015-04-16 08:05:09.042> ZOVU: Старт приложения\n"
                                                "2015-04-16 08:05:09.042> dmFb: сбой\n"));
    QStringList lines;
    // LoadLines gives back the texts with the timestamp prefix stripped.
    log.LoadLines(lines);
    EXPECT_EQ(lines, QStringList({"ZOVU: Старт приложения", "dmFb: сбой"}));
    log.Add(QStringLiteral("after load"));  // still appends at the end
    EXPECT_TRUE(readAll(log.FileName()).endsWith("> after load\n"));
}

TEST(EventLog, RotatesAtThousandLinesAndSplitsLongLines)
{
    QTemporaryDir dir;
    TVirtualClock vc(EncodeDateTime(2020, 1, 2, 3, 4, 5));
    TScopedClock scope(&vc);
    TConvLogSystem log(dir.path());
    const QString first = log.FileName();
    for (int i = 1; i <= 1000; ++i) {
        if (i == 1000)
            vc.AdvanceMSecs(7000);  // the 1000th line fixes the next file's name
        log.Add(QString::number(i));
    }
    EXPECT_EQ(QFileInfo(log.FileName()).fileName(), QStringLiteral("op_2020_01_02_03_04_12.log"));
    EXPECT_EQ(readAll(first).count('\n'), 1000);
    EXPECT_TRUE(readAll(first).endsWith("> 1000\n"));
    log.Add(QStringLiteral("1001"));
    // Count refers to the current file only, which so far holds just "1001".
    EXPECT_EQ(log.Count(), 1);
    EXPECT_TRUE(readAll(log.FileName()).endsWith("> 1001\n"));

    // The prefix "2020-01-02 03:04:12.000> " has 25 characters, so a piece holds at most 511 - 25
    // = 486 characters; 600 characters split into 486 and 114.
    log.Add(QString(600, u'x'));
    QStringList lines;
    log.LoadLines(lines);
    ASSERT_EQ(lines.size(), 3);  // "1001" and the long line in two pieces
    EXPECT_EQ(lines[1].size(), 511 - 25);
    EXPECT_EQ(lines[2], QString(600 - (511 - 25), u'x').left(lines[2].size()));
}

TEST(EventLog, MissingFolderRunsWithoutFile)
{
    // The log does not create a missing folder; it keeps running with an empty file name.
    TConvLogSystem log(QStringLiteral("/nonexistent/folder/for/log"));
    EXPECT_TRUE(log.FileName().isEmpty());
    QStringList shown;
    log.SetDisplay([&](const QString& t) { shown << t; });
    log.Add(QStringLiteral("line"));
    EXPECT_EQ(shown, QStringList({"line"}));
    QStringList lines;
    log.LoadLines(lines);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(QDir(QStringLiteral("/nonexistent/folder")).exists());
}

TEST(EventLog, WorkerLinesReachTheMainThreadOrDropWithoutReceiver)
{
    int argc = 0;
    // Queued lines need an application object; each processEvents call delivers what was posted so
    // far.
    QCoreApplication app(argc, nullptr);
    // Posted before any receiver exists; the final count of exactly 100 shows that this line was
    // dropped, not held back.
    PostEventLine(QStringLiteral("dropped: no receiver yet"));
    QObject receiver;
    QStringList got;
    SetEventLineReceiver(&receiver, [&](const QString& t) { got << t; });
    std::thread worker([] {
        for (int i = 0; i < 100; ++i)
            PostEventLine(QStringLiteral("REQ0: %1").arg(i));
    });
    worker.join();
    // The worker is joined first, so all 100 posts are queued before this single flush, and their
    // order is kept from first to last.
    QCoreApplication::processEvents();
    // After the receiver is cleared, later posts are dropped even though events are processed
    // again.
    SetEventLineReceiver(nullptr, nullptr);
    PostEventLine(QStringLiteral("dropped: receiver gone"));
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 100);
    EXPECT_EQ(got.front(), QStringLiteral("REQ0: 0"));
    EXPECT_EQ(got.back(), QStringLiteral("REQ0: 99"));
}
