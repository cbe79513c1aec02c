/*
 * Prepares, once per process, a private configuration folder for the embedded engine and points
 * FIREBIRD at it. UseSharedEmbeddedEngine finds the installed engine and picks a per-user folder
 * under the temp path. WriteSharedEngineRoot fills that folder with links and its own
 * firebird.conf. FIREBIRD is set only when all of that succeeded.
 */
#include "storage/fb_embedded.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kServerModeLine = "ServerMode = SuperClassic\n";

// The installed engine: the folder whose plugins/ holds it (Debian's
// multiarch folder first, then the other usual places).
QString installedEngineHome()
{
    QStringList candidates;
    // Each /usr/lib subfolder is tried as a multiarch folder before the fixed places. The first
    // holding plugins/libEngine12.so wins; an empty string means none did.
    for (const QString& arch : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        candidates << QStringLiteral("/usr/lib/") + arch + QStringLiteral("/firebird/3.0");
    candidates << QStringLiteral("/usr/lib/firebird/3.0") << QStringLiteral("/usr/lib64/firebird")
               << QStringLiteral("/opt/firebird");
    for (const QString& home : candidates)
        if (QFileInfo::exists(home + QStringLiteral("/plugins/libEngine12.so")))
            return home;
    return {};
}

// A folder of this user alone: created 0700, or an existing one that is a
// real folder owned by the user and closed to others.
bool privateFolder(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // EEXIST is accepted so a folder from an earlier run is reused. lstat then refuses a symlink,
    // another user's folder or one with any group or other permission bit.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}
}  // namespace

bool WriteSharedEngineRoot(const QString& home, const QString& root, QString* error)
{
    if (!privateFolder(root)) {
        *error = QStringLiteral("cannot use the folder ") + root;
        return false;
    }
    // Everything but the configuration file comes from the installation:
    // messages, character sets, plugins, aliases.
    const QDir from(home);
    for (const QFileInfo& entry : from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (entry.fileName() == QStringLiteral("firebird.conf"))
            continue;
        const QString link = root + QLatin1Char('/') + entry.fileName();
        const QFileInfo existing(link);
        // A link already pointing at the installed entry is kept, so a repeated run changes
        // nothing. Anything else under that name is replaced.
        if (existing.isSymLink() && existing.symLinkTarget() == entry.absoluteFilePath())
            continue;
        QFile::remove(link);
        if (!QFile::link(entry.absoluteFilePath(), link)) {
            *error = QStringLiteral("cannot link ") + link;
            return false;
        }
    }
    // The installed configuration with the server mode replaced.
    QByteArray conf;
    QFile installed(home + QStringLiteral("/firebird.conf"));
    if (installed.open(QIODevice::ReadOnly)) {
        // Every line starting with ServerMode after trimming is dropped, so the appended line is
        // the only one. A commented "#ServerMode" stays, and a missing installed file leaves just
        // the appended line.
        for (const QByteArray& line : installed.readAll().split('\n'))
            if (!line.trimmed().startsWith("ServerMode"))
                conf += line + '\n';
    }
    conf += kServerModeLine;
    QSaveFile out(root + QStringLiteral("/firebird.conf"));
    if (!out.open(QIODevice::WriteOnly) || out.write(conf) != conf.size() || !out.commit()) {
        *error = QStringLiteral("cannot write ") + out.fileName() + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

const TEmbeddedEngineSetup& UseSharedEmbeddedEngine()
{
    static TEmbeddedEngineSetup setup;
    static std::once_flag once;
    std::call_once(once, [] {
        if (const char* own = std::getenv("FIREBIRD"); own && *own) {
            setup.root = QFile::decodeName(own);
            setup.note = QStringLiteral("FIREBIRD is set: its configuration decides");
            return;
        }
        const QString home = installedEngineHome();
        if (home.isEmpty()) {
            setup.note = QStringLiteral("no installed embedded engine found");
            return;
        }
        // For uid 1000 and a temp path of /tmp this is /tmp/conv-firebird-1000, which
        // privateFolder then checks.
        const QString root = QDir::tempPath() + QStringLiteral("/conv-firebird-") + QString::number(::getuid());
        QString error;
        if (!WriteSharedEngineRoot(home, root, &error)) {
            setup.note = error;
            return;
        }
        ::setenv("FIREBIRD", QFile::encodeName(root).constData(), 1);
        setup.applied = true;
        setup.root = root;
    });
    return setup;
}
