#pragma once
// The settings file conv_settings.ini: sections and keys in the Windows
// profile layout, cp1251 text. Names of sections and keys match without
// regard to case. Reading never creates the file; writing a key creates the
// file and the section when missing and keeps every other line's meaning.
#include <QString>

class TSettingsFile {
public:
    // A settings file holds a few kilobytes; a larger one (or one that is
    // not a regular file) is not read: every key takes its default, nothing
    // is written into it, and the log says so once.
    static constexpr qint64 kMaxBytes = 4LL << 20;

    // The default path: conv_settings.ini of the working directory.
    static QString DefaultPath();

    explicit TSettingsFile(const QString& path = DefaultPath());

    const QString& Path() const { return path_; }
    bool Exists() const;

    // The value of the key, surrounding blanks and one pair of enclosing
    // quotes removed; def when the key (or the file) is missing.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "0x" (also "$" and "x"); def when the
    // key is missing, empty or does not convert; the first value of a file
    // that does not convert is logged with its section and key.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Writes the key at once. Returns false when the file cannot be written.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);

private:
    QString path_;
};

// Sections and keys of the settings file, and their defaults.
namespace settings {
inline const QString kFirebird = QStringLiteral("FIREBIRD");
inline const QString kDatabase = QStringLiteral("DATABASE");
inline const QString kUserName = QStringLiteral("USERNAME");
inline const QString kPassword = QStringLiteral("PASSWORD");
inline const QString kLibrary = QStringLiteral("LIBRARY");
// The password taken when PASSWORD is missing, stored encoded like PASSWORD.
inline const QString kDefaultPassword = QStringLiteral("DEFAULTPASSWORD");
// The cipher key of PASSWORD and DEFAULTPASSWORD (16 bytes of cp1251 text).
inline const QString kCipherKey = QStringLiteral("CIPHERKEY");
// How long an attach and a statement may wait for the database, in seconds
// (0: no limit); past it the database counts as not answering.
inline const QString kConnectTimeout = QStringLiteral("ConnectTimeout");
inline const QString kStatementTimeout = QStringLiteral("StatementTimeout");

inline const QString kModbusTcp = QStringLiteral("MODBUSTCP");
inline const QString kIpAddress = QStringLiteral("ipaddress");
inline const QString kIpPort = QStringLiteral("ipport");
inline const QString kTimeout = QStringLiteral("timeout");

inline const QString kArm = QStringLiteral("ARM");
inline const QString kMaximized = QStringLiteral("MAXIMIZED");
inline const QString kTop = QStringLiteral("Top");
inline const QString kLeft = QStringLiteral("Left");
inline const QString kHeight = QStringLiteral("Height");
inline const QString kWidth = QStringLiteral("Width");
inline const QString kAlwaysTop = QStringLiteral("AlwaysTop");
inline const QString kInterval1 = QStringLiteral("INTERVAL1");
inline const QString kInterval2 = QStringLiteral("INTERVAL2");

// The journal of records waiting for the database: its size limit in MB.
inline const QString kSpool = QStringLiteral("SPOOL");
inline const QString kSpoolMaxMB = QStringLiteral("MaxMB");

inline const QString kPGraph = QStringLiteral("PGRAPH");
inline const QString kAge = QStringLiteral("Age");

inline const QString kDefaultDatabase = QStringLiteral(".\\db\\conv.fdb");
inline const QString kDefaultUserName = QStringLiteral("SYSDBA");
inline const QString kDefaultLibrary = QStringLiteral("gds32.dll");
inline const QString kDefaultMissingPassword = QStringLiteral("glimpvark");
constexpr int kDefaultTop = 100;
constexpr int kDefaultLeft = 200;
constexpr int kDefaultHeight = 480;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultInterval1 = 1000;
constexpr int kDefaultInterval2 = 100;
constexpr int kDefaultAge = 0;
constexpr int kDefaultConnectTimeout = 10;
constexpr int kDefaultStatementTimeout = 30;
}  // namespace settings
