#include "storage/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <mutex>
#include <optional>

#include "config/eventsink.h"
#include "config/paths.h"
#include "config/values.h"

namespace {

// The reader and the writer see a file through the same line rules, so that
// a key written is the key read: lines end at a line feed (a carriage return
// before it is dropped); a section line is '[' name ']' after blanks; a key
// line is name '=' value, unless it starts with ';' or '#'; names are
// compared without regard to case, blanks (spaces, tabs) around them do not
// count. The first section of a name and the first key of a name in it
// hold, as in the platform's profile files; bytes of any value (zero bytes
// included) are taken as they are.
QList<QByteArray> SplitLines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (bytes.isEmpty() || bytes.endsWith('\n'))
        lines.removeLast();  // the empty piece after the last line feed
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

QByteArray TrimBlanks(const QByteArray& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return text.mid(b, e - b);
}

// A section line gives its name.
bool SectionOf(const QByteArray& line, QString* name)
{
    const QByteArray t = TrimBlanks(line);
    const qsizetype close = t.indexOf(']');
    if (!t.startsWith('[') || close < 0)
        return false;
    *name = FromCp1251(TrimBlanks(t.mid(1, close - 1)));
    return true;
}

// A key line gives its name and the bytes after the '='.
bool KeyOf(const QByteArray& line, QString* name, QByteArray* value = nullptr)
{
    const QByteArray t = TrimBlanks(line);
    const qsizetype eq = t.indexOf('=');
    if (t.startsWith(';') || t.startsWith('#') || eq < 0)
        return false;
    *name = FromCp1251(TrimBlanks(t.left(eq)));
    if (value)
        *value = t.mid(eq + 1);
    return true;
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The whole file, when it is a regular file within the size limit; a
// refused file is logged once per path.
std::optional<QByteArray> ReadWhole(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const bool regular = info.isFile();
    QByteArray bytes;
    if (regular) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        bytes = file.read(TSettingsFile::kMaxBytes + 1);
    }
    if (!regular || bytes.size() > TSettingsFile::kMaxBytes) {
        static std::mutex mutex;
        static QSet<QString> told;
        std::lock_guard<std::mutex> lock(mutex);
        if (!told.contains(path)) {
            told.insert(path);
            LogAdd(regular ? QStringLiteral("Файл настроек %1 слишком велик (более %2 байт) и не читается; "
                                            "действуют значения по умолчанию")
                                 .arg(path)
                                 .arg(TSettingsFile::kMaxBytes)
                           : QStringLiteral("%1 не является обычным файлом и не читается как файл настроек").arg(path));
        }
        return std::nullopt;
    }
    return bytes;
}

// The value bytes of the key; nothing when the file, the section or the key
// is missing.
std::optional<QByteArray> Lookup(const QString& path, const QString& section, const QString& key)
{
    const std::optional<QByteArray> bytes = ReadWhole(path);
    if (!bytes)
        return std::nullopt;
    bool inSection = false;
    for (const QByteArray& line : SplitLines(*bytes)) {
        QString name;
        if (SectionOf(line, &name)) {
            if (inSection)
                return std::nullopt;  // only the first section of the name counts
            inSection = SameName(name, section);
            continue;
        }
        QByteArray value;
        if (inSection && KeyOf(line, &name, &value) && SameName(name, key))
            return value;
    }
    return std::nullopt;
}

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
    const std::optional<QByteArray> value = Lookup(path_, section, key);
    return value ? StripQuotes(FromCp1251(*value)) : def;
}

int TSettingsFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const QString text = ReadString(section, key, QString());
    if (text.isEmpty())
        return def;
    const auto v = ParseInt(text);
    if (!v) {
        LogOnce(QStringLiteral("settings|") + path_,
                QStringLiteral("%1: [%2] %3 = \"%4\" не число, взято значение по умолчанию %5")
                    .arg(path_, section, key, text)
                    .arg(def));
        return def;
    }
    return *v;
}

bool TSettingsFile::ValueExists(const QString& section, const QString& key) const
{
    return Lookup(path_, section, key).has_value();
}

bool TSettingsFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // A line edit, as the platform's profile writer does it: the key's line
    // is replaced, or added at the end of its section, or the section is
    // added at the end of the file; every other byte stays.
    QByteArray bytes;
    if (QFileInfo::exists(path_)) {
        const std::optional<QByteArray> whole = ReadWhole(path_);
        if (!whole)
            return false;  // not a file this program rewrites
        bytes = *whole;
    }
    const QByteArray eol = bytes.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = SplitLines(bytes);

    const QByteArray entry = ToCp1251(key) + '=' + ToCp1251(value);
    qsizetype sectionLine = -1;
    qsizetype lastInSection = -1;
    bool done = false;
    QString current;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        if (SectionOf(lines[i], &current)) {
            if (inSection)
                break;  // the section ended without the key
            inSection = SameName(current, section);
            if (inSection) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!TrimBlanks(lines[i]).isEmpty())
            lastInSection = i;
        QString name;
        if (KeyOf(lines[i], &name) && SameName(name, key)) {
            const QByteArray t = TrimBlanks(lines[i]);
            lines[i] = TrimBlanks(t.left(t.indexOf('='))) + '=' + ToCp1251(value);
            done = true;
        }
    }
    if (!done) {
        if (sectionLine >= 0) {
            lines.insert(lastInSection + 1, entry);
        } else {
            if (!lines.isEmpty() && !TrimBlanks(lines.last()).isEmpty())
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
