#include "storage/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
// Bytes are taken as they are (cp1251); no wide-character conversion.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <string>

#include "config/paths.h"
#include "config/values.h"

namespace {

// Loads the file into a case-insensitive store; false when it is missing or
// unreadable. crlf tells whether its lines end in CR LF.
bool Load(const QString& path, CSimpleIniA& ini, bool* crlf = nullptr)
{
    ini.SetUnicode(false);  // cp1251 bytes stay as they are
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false);  // "key=value", as the system writes it
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (crlf)
        *crlf = bytes.contains("\r\n");
    return ini.LoadData(bytes.constData(), static_cast<size_t>(bytes.size())) >= 0;
}

std::string Bytes(const QString& text) { return ToCp1251(text).toStdString(); }

QString StripQuotes(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

QString TSettingsFile::DefaultPath() { return QStringLiteral("conv_settings.ini"); }

TSettingsFile::TSettingsFile(const QString& path) : path_(NormalizePath(path)) {}

bool TSettingsFile::Exists() const { return QFileInfo(path_).isFile(); }

QString TSettingsFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    CSimpleIniA ini;
    if (!Load(path_, ini))
        return def;
    const char* value = ini.GetValue(Bytes(section).c_str(), Bytes(key).c_str(), nullptr);
    if (!value)
        return def;
    return StripQuotes(FromCp1251(QByteArray(value)));
}

int TSettingsFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    return StrToIntDef(ReadString(section, key, QString()), def);
}

bool TSettingsFile::ValueExists(const QString& section, const QString& key) const
{
    CSimpleIniA ini;
    return Load(path_, ini) && ini.GetValue(Bytes(section).c_str(), Bytes(key).c_str(), nullptr) != nullptr;
}

bool TSettingsFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    CSimpleIniA ini;
    bool crlf = false;
    if (QFileInfo::exists(path_) && !Load(path_, ini, &crlf))
        return false;  // present but unreadable: leave it alone
    if (ini.SetValue(Bytes(section).c_str(), Bytes(key).c_str(), Bytes(value).c_str()) < 0)
        return false;
    std::string out;
    if (ini.Save(out, false) < 0)
        return false;
    QByteArray bytes = QByteArray::fromStdString(out);
    if (crlf)
        bytes.replace("\n", "\r\n");
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

bool TSettingsFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}
