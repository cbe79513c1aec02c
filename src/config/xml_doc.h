#pragma once
// Loading description files and the small DOM walk the readers share.
// Element names are matched exactly (case-sensitive).
#include <QDomDocument>
#include <QDomElement>
#include <QString>

// Description files are shallow; deeper nesting is refused as damaged.
constexpr int kMaxXmlDepth = 256;
// A description file is at most a few hundred kilobytes; a larger one is
// refused unread (it would take minutes and gigabytes to build).
constexpr qint64 kMaxXmlFileBytes = 4LL << 20;

struct TXmlLoadResult {
    QDomDocument doc;
    QString error;  // empty on success: the parser's message otherwise
    bool ok() const { return error.isEmpty(); }
};

// Reads a file (either path separator) in the encoding its declaration names
// (windows-1251 or UTF-8). Only a regular file of at most kMaxXmlFileBytes is
// read (a pipe or device would block). Never throws. The document remembers
// the path (SourceFileOf), so that notices about its values can name it.
TXmlLoadResult LoadXmlFile(const QString& path);
TXmlLoadResult LoadXmlText(const QByteArray& bytes);

// First child element of the given name; a null element when there is none.
QDomElement FirstChildNamed(const QDomNode& parent, const QString& name);
// The next following sibling of the same name as element, skipping others.
QDomElement NextSiblingNamed(const QDomElement& element);
// Text content of an element; empty for a null element.
QString ElementText(const QDomElement& element);
// Attribute text; empty when absent or for a null element.
QString AttrText(const QDomElement& element, const QString& name);

// The path the node's document was loaded from; empty for a text.
QString SourceFileOf(const QDomNode& node);

// Numbers in attributes. An absent or empty attribute gives def. A text that
// is no number gives def too, and the first such value of a file is logged
// (file, element, attribute, line, text, the default taken). A decimal
// written with the other separator (ReadDecimal) is read as its number, and
// the first such value of a file is logged as well. Any thread.
int AttrInt(const QDomElement& element, const QString& name, int def);
double AttrFloat(const QDomElement& element, const QString& name, double def);

// Calls fn for every child element of the given name, in document order.
template <typename Fn>
void ForEachChildNamed(const QDomNode& parent, const QString& name, Fn&& fn)
{
    for (QDomElement e = FirstChildNamed(parent, name); !e.isNull(); e = NextSiblingNamed(e))
        fn(e);
}
