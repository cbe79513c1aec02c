#pragma once
// Paths from description files and settings may come from Windows: both
// separators are accepted and relative paths stay relative to the working
// directory.
#include <QByteArray>
#include <QString>

QString NormalizePath(const QString& path);

// Single-byte text of the files, the database parameters and the HTML.
QByteArray ToCp1251(const QString& text);
QString FromCp1251(const QByteArray& bytes);
