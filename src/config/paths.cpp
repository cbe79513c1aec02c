/*
 * Turns backslashes in paths into forward slashes and converts text to and from windows-1251 bytes
 * with stateless Qt converters.
 */
#include "config/paths.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString NormalizePath(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}

QByteArray ToCp1251(const QString& text)
{
    QStringEncoder enc("windows-1251", QStringConverter::Flag::Stateless);
    return enc.encode(text);
}

QString FromCp1251(const QByteArray& bytes)
{
    QStringDecoder dec("windows-1251", QStringConverter::Flag::Stateless);
    return dec.decode(bytes);
}
