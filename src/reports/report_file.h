#pragma once
// A report as text lines, the way the reports window keeps, saves and opens
// it. Saved reports are cp1251 with CR LF after every line; an opened file is
// read as UTF-8 when it begins with the UTF-8 byte-order mark, as cp1251
// otherwise.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Lines of a text: breaks are CR LF, LF or a lone CR; a final break ends the
// last line and adds no empty one.
QStringList SplitReportLines(const QString& text);
// The lines, each followed by CR LF.
QString JoinReportLines(const QStringList& lines);

// The bytes of a saved report. A character cp1251 cannot hold (a report
// opened from a UTF-8 file) is written as an HTML character reference, so
// that nothing is lost.
QByteArray EncodeReportFile(const QStringList& lines);
QStringList DecodeReportFile(const QByteArray& bytes);

// Write the whole file or leave any previous one untouched (the file is
// written beside it and then replaced). false with a reason on failure.
bool SaveReportFile(const QString& path, const QStringList& lines, QString* error);
bool LoadReportFile(const QString& path, QStringList* lines, QString* error);
