/*
 * Converts a report between its text, its list of lines and the bytes of its file. Splitting and
 * joining handle the line breaks, encoding and decoding handle cp1251 and a UTF-8 byte-order mark,
 * and save and load wrap those with file access. Decoding the bytes of encoded lines gives the
 * same lines back when every character fits cp1251 and no line holds a CR or LF. An empty list
 * encodes to no bytes and decodes back to an empty list.
 */
#include "reports/report_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "config/paths.h"

QStringList SplitReportLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // For example, "a\r\nb\rc\n" gives "a", "b" and "c", and "a\n\n" gives "a" and an empty line.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR followed by LF is one break, not two.
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString JoinReportLines(const QStringList& lines)
{
    // Two extra characters per line for the CR LF.
    qsizetype size = 0;
    for (const QString& l : lines)
        size += l.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString& l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    return text;
}

QByteArray EncodeReportFile(const QStringList& lines)
{
    const QString text = JoinReportLines(lines);
    // The whole text is tried first; only when some character fails is it encoded again one
    // character at a time.
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
    QByteArray bytes = enc.encode(text);
    if (!enc.hasError())
        return bytes;
    // Some character has no cp1251 byte: encode code point by code point.
    bytes.clear();
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is joined into one code point, so it yields one reference. A lone
        // surrogate is taken as its own unit.
        const char32_t cp = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                : char32_t(text.at(i).unicode());
        const qsizetype len = cp > 0xFFFF ? 2 : 1;
        QStringEncoder one("windows-1251", QStringConverter::Flag::Stateless);
        const QByteArray b = one.encode(QStringView(text).mid(i, len));
        // A character with no single cp1251 byte becomes a decimal reference; for example, U+2192
        // is written as "&#8594;".
        if (one.hasError() || b.size() != 1)
            bytes += "&#" + QByteArray::number(quint32(cp)) + ';';
        else
            bytes += b;
        i += len;
    }
    return bytes;
}

QStringList DecodeReportFile(const QByteArray& bytes)
{
    // The three bytes of the UTF-8 byte-order mark are dropped before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return SplitReportLines(QString::fromUtf8(bytes.mid(3)));
    return SplitReportLines(FromCp1251(bytes));
}

bool SaveReportFile(const QString& path, const QStringList& lines, QString* error)
{
    QSaveFile f(NormalizePath(path));
    const QByteArray bytes = EncodeReportFile(lines);
    // A short write also counts as failure. In that case commit is never reached, and the earlier
    // file stays.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

bool LoadReportFile(const QString& path, QStringList* lines, QString* error)
{
    QFile f(NormalizePath(path));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // Reading can fail after a successful open, so the read is checked separately.
    if (f.error() != QFileDevice::NoError) {
        *error = f.errorString();
        return false;
    }
    *lines = DecodeReportFile(bytes);
    return true;
}
