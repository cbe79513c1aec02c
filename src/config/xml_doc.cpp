#include "config/xml_doc.h"

#include <QFile>
#include <QFileInfo>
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
    TXmlLoadResult r;
    const QFileInfo info(NormalizePath(path));
    if (info.exists() && !info.isFile()) {
        r.error = QStringLiteral("%1 не является обычным файлом").arg(path);
        return r;
    }
    if (info.size() > kMaxXmlFileBytes) {
        r.error = QStringLiteral("файл %1 слишком велик (%2 байт, допустимо не более %3)")
                      .arg(path)
                      .arg(info.size())
                      .arg(kMaxXmlFileBytes);
        return r;
    }
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("не удалось открыть файл %1: %2").arg(path, f.errorString());
        return r;
    }
    // Read no more than the limit, whatever the file grew to meanwhile.
    const QByteArray bytes = f.read(kMaxXmlFileBytes + 1);
    if (bytes.size() > kMaxXmlFileBytes) {
        r.error = QStringLiteral("файл %1 слишком велик (допустимо не более %2 байт)").arg(path).arg(kMaxXmlFileBytes);
        return r;
    }
    return LoadXmlText(bytes);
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
