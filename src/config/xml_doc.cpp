#include "config/xml_doc.h"

#include <QFile>

#include "config/paths.h"

TXmlLoadResult LoadXmlText(const QByteArray& bytes)
{
    TXmlLoadResult r;
    QString message;
    int line = 0, column = 0;
    if (!r.doc.setContent(bytes, false, &message, &line, &column)) {
        r.doc.clear();
        r.error = QStringLiteral("%1 (строка %2, позиция %3)").arg(message).arg(line).arg(column);
        if (r.error.isEmpty())
            r.error = QStringLiteral("ошибка разбора XML");
    } else if (r.doc.documentElement().isNull()) {
        r.error = QStringLiteral("нет корневого элемента");
    }
    return r;
}

TXmlLoadResult LoadXmlFile(const QString& path)
{
    QFile f(NormalizePath(path));
    if (!f.open(QIODevice::ReadOnly)) {
        TXmlLoadResult r;
        r.error = QStringLiteral("не удалось открыть файл %1: %2").arg(path, f.errorString());
        return r;
    }
    return LoadXmlText(f.readAll());
}

QDomElement FirstChildNamed(const QDomNode& parent, const QString& name)
{
    if (parent.isNull())
        return {};
    return parent.firstChildElement(name);
}

QDomElement NextSiblingNamed(const QDomElement& element)
{
    if (element.isNull())
        return {};
    return element.nextSiblingElement(element.tagName());
}

QString ElementText(const QDomElement& element)
{
    return element.isNull() ? QString() : element.text();
}

QString AttrText(const QDomElement& element, const QString& name)
{
    return element.isNull() ? QString() : element.attribute(name);
}
