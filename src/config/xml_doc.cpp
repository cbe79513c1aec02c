#include "config/xml_doc.h"

#include <QFile>
#include <QXmlStreamReader>

#include "config/paths.h"

namespace {
// The DOM builder slows down without bound on very deep nesting, so a linear
// pre-scan refuses such files before the document is built.
bool tooDeep(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxXmlDepth)
                return true;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}
}  // namespace

TXmlLoadResult LoadXmlText(const QByteArray& bytes)
{
    TXmlLoadResult r;
    if (tooDeep(bytes)) {
        r.error = QStringLiteral("слишком глубокая вложенность элементов (более %1)").arg(kMaxXmlDepth);
        return r;
    }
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
