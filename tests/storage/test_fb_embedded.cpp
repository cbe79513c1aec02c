// The private configuration folder of the shared embedded engine.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "storage/fb_embedded.h"

namespace {
// Returns true only when the file opened and every byte was written, so a short write fails the
// assertion that calls it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
}  // namespace

// The installed firebird.conf is copied with its own ServerMode line removed and "ServerMode =
// SuperClassic" appended last. firebird.msg and plugins become symlinks into home, and the root
// gets no group or other read or write bits. The second run checks the same outcome when the
// folder already exists.
TEST(SharedEngineRoot, TheInstalledConfigurationWithTheSharedServerModeOnly)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("home"), root = dir.filePath("root");
    ASSERT_TRUE(QDir().mkpath(home + "/plugins"));
    // The ServerMode line is indented, so it must be recognised after leading spaces.
    ASSERT_TRUE(writeFile(home + "/firebird.conf", "# the installed one\nRemoteBindAddress = localhost\n"
                                                   "  ServerMode = Super\nUdfAccess = None\n"));
    ASSERT_TRUE(writeFile(home + "/firebird.msg", "messages"));
    QString error;
    for (int run = 0; run < 2; ++run) {  // a second process finds the folder made
        ASSERT_TRUE(WriteSharedEngineRoot(home, root, &error)) << error.toStdString();
        QFile conf(root + "/firebird.conf");
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        const QByteArray text = conf.readAll();
        EXPECT_TRUE(text.contains("RemoteBindAddress = localhost\n"));
        EXPECT_TRUE(text.contains("UdfAccess = None\n"));
        EXPECT_EQ(text.count("ServerMode"), 1);
        EXPECT_TRUE(text.endsWith("ServerMode = SuperClassic\n"));
        EXPECT_EQ(QFileInfo(root + "/firebird.msg").symLinkTarget(), QFileInfo(home + "/firebird.msg").absoluteFilePath());
        EXPECT_EQ(QFileInfo(root + "/plugins").symLinkTarget(), QFileInfo(home + "/plugins").absoluteFilePath());
        EXPECT_EQ(QFileInfo(root).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
    }
}

TEST(SharedEngineRoot, AFolderOthersCouldWriteIsNotUsed)
{
    QTemporaryDir dir;
    const QString home = dir.filePath("home"), open = dir.filePath("open"), link = dir.filePath("link");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(open));
    // In Qt permission flags, 0x7777 grants every bit to owner, user, group and others, making the
    // folder writable by anyone.
    ASSERT_TRUE(QFile::setPermissions(open, QFile::Permissions(0x7777)));
    QString error;
    EXPECT_FALSE(WriteSharedEngineRoot(home, open, &error));
    EXPECT_TRUE(error.contains(open));
    EXPECT_FALSE(QFile::exists(open + "/firebird.conf"));
    // A link in its place, to a folder of someone else's choosing.
    ASSERT_TRUE(QFile::link(home, link));
    // A symlink standing where the root should be is refused as well.
    EXPECT_FALSE(WriteSharedEngineRoot(home, link, &error));
}
