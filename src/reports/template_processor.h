#pragma once
// The template processor of the report engine. A template is single-byte
// (cp1251) text; a tag is "<#" directly followed by its name, then blank-
// separated parameters, then ">". A parameter is a bare word or name=value;
// a value holding blanks (or a '>') is enclosed in double quotes, which are
// removed. Every byte outside tags is copied unchanged; a tag is replaced by
// the text its handler returns (encoded to cp1251).
//
// An unterminated tag (no closing '>' before the end of the text) is not a
// tag: it and the rest of the text are copied unchanged. The scan is linear
// in the size of the template.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

using TTagHandler = std::function<QString(const QString& tagName, const QStringList& params)>;

QByteArray ProduceContent(const QByteArray& templateText, const TTagHandler& handler);

// The part of a parameter before its first '=' (the whole word for a bare one).
QString TagParamName(const QString& param);
// The part after the first '='; empty for a bare word.
QString TagParamValue(const QString& param);
