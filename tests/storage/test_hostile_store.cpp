// The statistics store while its embedded database file is damaged under
// it: moved away, replaced by garbage, overwritten in place, made read-only.
// Every failure is logged (never the password), nothing crashes, the records
// pending during the fault are written once the file is back, and no record
// is written twice.
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "storage/datamodulefb.h"
#include "storage_test_util.h"

namespace {

const QString kPassword = QStringLiteral("S3cr3tPw");  // what MakeEmbeddedDb sets

// Makes a file read-only even for the superuser (the immutable flag), or by
// its mode for anyone else; undone when the guard ends.
class TReadOnlyFile {
public:
    explicit TReadOnlyFile(const QString& path) : path_(QFile::encodeName(path))
    {
        if (geteuid() == 0)
            immutable_ = SetImmutable(true);
        else
            chmod(path_.constData(), 0444);
    }
    ~TReadOnlyFile() { Undo(); }
    void Undo()
    {
        if (immutable_)
            immutable_ = !SetImmutable(false);
        else
            chmod(path_.constData(), 0644);
    }
    // Whether the file now refuses to be opened for writing.
    bool Effective() const
    {
        const int fd = open(path_.constData(), O_WRONLY);
        if (fd >= 0)
            close(fd);
        return fd < 0;
    }

private:
    bool SetImmutable(bool on) const
    {
        const int fd = open(path_.constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }

    QByteArray path_;
    bool immutable_ = false;
};

class DamagedDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(MakeEmbeddedDb(Path(), db, &error)) << error.toStdString();
        fb = std::make_unique<TdmFb>(db, TdmFb::TOptions{dir.filePath(QStringLiteral("none.ini")), false});
    }

    QString Path() const { return dir.filePath(QStringLiteral("db%1/conv.fdb").arg(round)); }

    // Hour k of terminal 0 and the five-minute period that ends it, then a tick.
    void CloseAndTick(int k)
    {
        TConvHourStat h{};
        h.dt = EncodeDateTime(2024, 3, 5, k, 59, 58);
        h.fiscsumm = k;
        ch.CloseHour(0, h);
        const TDateTime end = EncodeDateTime(2024, 3, 5, k, 59, 58);
        ch.CloseProd(0, TProdEntry{IncSecondDT(end, -300), end, 1000u * k, 1000u * k + uint32_t(k)});
        fb->StoreTimerTimer();
    }

    // The hours (by FISCSUMM) and the production rows (by PROD) stored.
    std::vector<int> Stored(const char* table, const char* column)
    {
        std::vector<int> v;
        const TDbResult r = db.Select(QStringLiteral("test"),
                                      QStringLiteral("SELECT %1 FROM %2 ORDER BY DT").arg(column, table));
        for (const auto& row : r.rows)
            v.push_back(row[0].toInt());
        return v;
    }

    bool Logged(const QString& part) const { return log.Contains(part); }

    TCaptureSink log;
    QTemporaryDir dir;
    TVirtualClock clock{EncodeDateTime(2024, 3, 5, 12, 0, 0)};
    TScopedClock useClock{&clock};
    TdmDB db{QStringLiteral("/nonexistent/conv_settings.ini")};
    TTestChannel ch{0, 1};
    std::unique_ptr<TdmFb> fb;
    int round = 0;  // each round its own database file
};

}  // namespace

TEST_F(DamagedDatabase, FileMovedOrReplacedWhileTheStoreRuns)
{
    QString path, away;
    int failedAttaches = 0;
    struct Case {
        const char* name;
        std::function<void()> fault, repair;
        std::vector<int> rows;  // hours and periods stored in the end
    } const cases[] = {
        // The open file keeps taking the records; the path alone is gone.
        {"moved away", [&] { QFile::rename(path, away); },
         [&] { QFile::rename(away, path); }, {1, 2, 3, 4}},
        {"replaced by garbage",
         [&] {
             QFile::rename(path, away);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(64 * 1024, 'Z'));
         },
         [&] {
             QFile::remove(path);
             QFile::rename(away, path);
         },
         {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (round++ > 0)
            SetUp();  // a fresh database and store for each case
        if (HasFatalFailure())
            return;
        path = Path();
        away = path + QStringLiteral(".away");
        log.lines.clear();
        CloseAndTick(1);
        c.fault();
        CloseAndTick(2);
        // The connection drops (as after a lost connection). The engine may
        // still hold the moved file open and attach to it again; otherwise
        // the attach fails, is logged, and the records stay pending.
        db.Disconnect();
        CloseAndTick(3);
        if (!db.IsConnected()) {
            ++failedAttaches;
            EXPECT_TRUE(Logged(QStringLiteral("dmDB: Ошибка подключения к базе данных ") + path));
            // Taken from the devices into the journal, waiting there.
            EXPECT_FALSE(ch.channel.HourDone(0));
            EXPECT_GE(fb->Waiting(), 2u);
        }
        c.repair();
        CloseAndTick(4);
        EXPECT_TRUE(db.IsConnected());
        EXPECT_EQ(fb->Waiting(), 0u);
        EXPECT_EQ(Stored("CONV_HOURSTAT", "FISCSUMM"), c.rows);
        EXPECT_EQ(Stored("CONV_PROD", "PROD"), c.rows);
        EXPECT_FALSE(Logged(kPassword));
        db.Disconnect();
        fb.reset();
    }
    EXPECT_GE(failedAttaches, 1) << "no case went through a failed attach";
}

TEST_F(DamagedDatabase, FileOverwrittenInPlaceThenRecreated)
{
    CloseAndTick(1);
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(int(f.size()), 'Z'));
    }
    CloseAndTick(2);  // may still land in the engine's cache, or fail
    db.Disconnect();
    CloseAndTick(3);
    EXPECT_FALSE(db.IsConnected());
    EXPECT_TRUE(Logged(QStringLiteral("dmDB: Ошибка подключения к базе данных ") + Path()));
    CloseAndTick(4);
    EXPECT_GE(fb->Waiting(), 4u);

    // The file is set up anew (as init-db does); the records waiting in the
    // journal are written, each once.
    ASSERT_TRUE(QFile::remove(Path()));
    QString error;
    TdmDB fresh{QStringLiteral("/nonexistent/conv_settings.ini")};
    ASSERT_TRUE(MakeEmbeddedDb(Path(), fresh, &error)) << error.toStdString();
    fresh.Disconnect();
    CloseAndTick(5);
    ASSERT_TRUE(db.IsConnected());
    EXPECT_EQ(fb->Waiting(), 0u);
    for (const auto& [table, column] : {std::pair{"CONV_HOURSTAT", "FISCSUMM"}, std::pair{"CONV_PROD", "PROD"}}) {
        SCOPED_TRACE(table);
        const std::vector<int> rows = Stored(table, column);
        // Hour 2 is written now unless its commit reached the lost file.
        const bool withTwo = !rows.empty() && rows.front() == 2;
        EXPECT_EQ(rows, (withTwo ? std::vector<int>{2, 3, 4, 5} : std::vector<int>{3, 4, 5}));
    }
    EXPECT_FALSE(Logged(kPassword));
}

TEST_F(DamagedDatabase, FileMadeReadOnlyWhileTheStoreRuns)
{
    CloseAndTick(1);
    TReadOnlyFile readOnly(Path());
    if (!readOnly.Effective())
        GTEST_SKIP() << "this file system or user cannot make the file read-only";
    CloseAndTick(2);  // the engine cannot write its pages: logged, nothing removed from the journal
    EXPECT_TRUE(Logged(QStringLiteral("dmDB: Вид ошибки")));
    EXPECT_EQ(fb->Waiting(), 2u);
    db.Disconnect();
    CloseAndTick(3);
    EXPECT_EQ(fb->Waiting(), 4u);
    readOnly.Undo();
    CloseAndTick(4);
    EXPECT_TRUE(db.IsConnected());
    EXPECT_EQ(fb->Waiting(), 0u);
    EXPECT_EQ(Stored("CONV_HOURSTAT", "FISCSUMM"), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Stored("CONV_PROD", "PROD"), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(Logged(kPassword));
}
