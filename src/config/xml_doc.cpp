/*
 * Loads description files into a QDomDocument with limits on size and depth, records the source
 * path inside the document, and reads typed attributes. LoadXmlFile checks the file and reads at
 * most the limit. It then hands the bytes to LoadXmlText, which runs a depth pre-scan before the
 * DOM parse, and appends the path as a processing instruction that SourceFileOf finds later.
 * AttrInt and AttrFloat use that path to log bad numbers through LogOnce. The null-tolerant
 * accessors let readers walk absent elements without checks.
 */
#include "config/xml_doc.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QXmlStreamReader>

#include "config/eventsink.h"
#include "config/paths.h"
#include "config/values.h"

namespace {
// The DOM builder slows down without bound on very deep nesting, so a linear
// pre-scan refuses such files before the document is built.
bool tooDeep(const QByteArray& bytes)
{
    // On malformed XML the reader stops with an error and atEnd turns true, so this returns false
    // and leaves reporting the error to setContent.
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Up to kMaxXmlDepth nested elements are allowed; the next level refuses the file.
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
// The path travels with the document as a processing instruction after the
// root element: no reader walks the document's own children.
const QString kSourceTarget = QStringLiteral("conv-source");

enum class TNotice { OtherSeparator, NotANumber };

void noticeOnce(const QString& file, TNotice kind, const QString& text)
{
    // The LogOnce key joins the notice kind and the file, so every file and kind has a key of its
    // own.
    LogOnce(QStringLiteral("description %1|").arg(int(kind)) + file, text);
}

QString where(const QDomElement& e, const QString& name)
{
    // A document from LoadXmlText carries no path, so a generic word names it.
    QString file = SourceFileOf(e);
    if (file.isEmpty())
        file = QStringLiteral("описание");
    return QStringLiteral("%1: элемент %2, атрибут %3, строка %4").arg(file, e.tagName(), name).arg(e.lineNumber());
}

void noticeNotANumber(const QDomElement& e, const QString& name, const QString& text, const QString& def)
{
    noticeOnce(SourceFileOf(e), TNotice::NotANumber,
               QStringLiteral("%1: \"%2\" не число, взято значение по умолчанию %3").arg(where(e, name), text, def));
}
}  // namespace

QString SourceFileOf(const QDomNode& node)
{
    // For a node outside any document the owner is null, the loop does not run, and the result is
    // empty.
    const QDomDocument doc = node.isDocument() ? node.toDocument() : node.ownerDocument();
    // The search walks backward from the last child, because the instruction is appended after the
    // root element.
    for (QDomNode n = doc.lastChild(); !n.isNull(); n = n.previousSibling()) {
        if (n.isProcessingInstruction() && n.toProcessingInstruction().target() == kSourceTarget)
            return n.toProcessingInstruction().data();
    }
    return {};
}

int AttrInt(const QDomElement& element, const QString& name, int def)
{
    const QString text = AttrText(element, name);
    // An absent or empty attribute gives def without any notice.
    if (text.isEmpty())
        return def;
    const auto v = ParseInt(text);
    if (!v) {
        noticeNotANumber(element, name, text, QString::number(def));
        return def;
    }
    return *v;
}

double AttrFloat(const QDomElement& element, const QString& name, double def)
{
    const QString text = AttrText(element, name);
    if (text.isEmpty())
        return def;
    const TDecimalReading r = ReadDecimal(text);
    if (!r.value) {
        noticeNotANumber(element, name, text, QLocale().toString(def));
        return def;
    }
    // A value written with the other separator is still used; the notice only reports it.
    if (r.otherSeparator)
        noticeOnce(SourceFileOf(element), TNotice::OtherSeparator,
                   QStringLiteral("%1: в числе \"%2\" десятичный разделитель \"%3\" вместо \"%4\", прочитано %5")
                       .arg(where(element, name), text, OtherDecimalSeparator(), RegionalDecimalSeparator(),
                            QLocale().toString(*r.value)));
    return *r.value;
}

TXmlLoadResult LoadXmlText(const QByteArray& bytes)
{
    TXmlLoadResult r;
    // The pre-scan runs first, so a deeply nested file never reaches the DOM builder.
    if (tooDeep(bytes)) {
        r.error = QStringLiteral("слишком глубокая вложенность элементов (более %1)").arg(kMaxXmlDepth);
        return r;
    }
    QString message;
    int line = 0, column = 0;
    if (!r.doc.setContent(bytes, false, &message, &line, &column)) {
        // A failed parse leaves the document cleared, so callers see an empty doc beside the
        // error.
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
    // A missing path passes both checks (its size reads 0) and then fails at open() with the
    // system's message.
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
    TXmlLoadResult loaded = LoadXmlText(bytes);
    // The path is recorded only on success, and exactly as the caller gave it.
    if (loaded.ok())
        loaded.doc.appendChild(loaded.doc.createProcessingInstruction(kSourceTarget, path));
    return loaded;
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
    // The sibling is looked up by this element's own tag name.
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
