#include "storage/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
// Bytes are taken as they are (cp1251); no wide-character conversion.
#define SI_NO_CONVERSION
// The header-only form: the member definitions are compiled here.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <string>

#include "config/paths.h"
#include "config/values.h"

namespace {

// Loads the file into a case-insensitive store; false when it is missing or
// unreadable.
bool Load(const QString& path, CSimpleIniA& ini)
{
    ini.SetUnicode(false);  // cp1251 bytes stay as they are
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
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
    // A line edit, as the platform's profile writer does it: the key's line
    // is replaced, or added at the end of its section, or the section is
    // added at the end of the file; every other byte stays.
    QByteArray bytes;
    if (QFileInfo::exists(path_)) {
        QFile in(path_);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        bytes = in.readAll();
    }
    const QByteArray eol = bytes.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = bytes.split('\n');
    const bool endsWithEol = bytes.isEmpty() || bytes.endsWith('\n');
    if (endsWithEol)
        lines.removeLast();  // the empty piece after the last line feed
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);

    auto sectionOf = [](const QByteArray& line, QString* name) {
        const QByteArray t = line.trimmed();
        if (!t.startsWith('[') || t.indexOf(']') < 0)
            return false;
        *name = FromCp1251(t.mid(1, t.indexOf(']') - 1)).trimmed();
        return true;
    };
    auto keyOf = [](const QByteArray& line) {
        const QByteArray t = line.trimmed();
        if (t.startsWith(';') || t.startsWith('#') || t.indexOf('=') < 0)
            return QString();
        return FromCp1251(t.left(t.indexOf('='))).trimmed();
    };

    const QByteArray entry = ToCp1251(key) + '=' + ToCp1251(value);
    qsizetype sectionLine = -1;
    qsizetype lastInSection = -1;
    bool done = false;
    QString current;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        if (sectionOf(lines[i], &current)) {
            if (inSection)
                break;  // the section ended without the key
            inSection = current.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].trimmed().isEmpty())
            lastInSection = i;
        if (keyOf(lines[i]).compare(key, Qt::CaseInsensitive) == 0) {
            const QByteArray t = lines[i].trimmed();
            lines[i] = t.left(t.indexOf('=')).trimmed() + '=' + ToCp1251(value);
            done = true;
        }
    }
    if (!done) {
        if (sectionLine >= 0) {
            lines.insert(lastInSection + 1, entry);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QByteArray());
            lines.append('[' + ToCp1251(section) + ']');
            lines.append(entry);
        }
    }
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + eol;

    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(out);
    return file.commit();
}

bool TSettingsFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}
