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
// read (a pipe or device would block). Never throws.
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

// Calls fn for every child element of the given name, in document order.
template <typename Fn>
void ForEachChildNamed(const QDomNode& parent, const QString& name, Fn&& fn)
{
    for (QDomElement e = FirstChildNamed(parent, name); !e.isNull(); e = NextSiblingNamed(e))
        fn(e);
}
