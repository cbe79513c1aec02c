/*
 * Writes each added text to a file of the log folder, named after the time it was opened, with a
 * millisecond time prefix, cp1251 encoded and flushed line by line. A new file starts after every
 * kLinesPerFile written lines. The text without the prefix goes to the display callback, whether
 * or not a file is open.
 */
#include "eventlog.h"

#include <QDir>
#include <QStandardPaths>

#include "config/clock.h"
#include "config/paths.h"

TConvLogSystem::TConvLogSystem(const QString& folder) : folder_(NormalizePath(folder))
{
    // Without the slash, folder_ + name would glue the file name onto the folder's last component.
    if (!folder_.endsWith(u'/'))
        folder_ += u'/';
    OpenNewFile();
}

TConvLogSystem::~TConvLogSystem()
{
    display_ = nullptr;
    // Unregisters only when this object is the current sink, leaving another sink in place.
    if (LogSink() == this)
        SetLogSink(nullptr);
}

QString TConvLogSystem::DefaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
         + QStringLiteral("/TARNEX/Trandor/Log/");
}

void TConvLogSystem::OpenNewFile()
{
    file_.reset();
    count_ = 0;
    const TDateParts p = DecodeDateTime(Clock().Now());
    const QString name = QString::asprintf("op_%.4d_%.2d_%.2d_%.2d_%.2d_%.2d.log", p.year, p.month,
                                           p.day, p.hour, p.minute, p.second);
    auto f = std::make_unique<QFile>(folder_ + name);
    // On failure file_ stays null; Add then skips writing, and lines still reach the display.
    if (f->open(QIODevice::ReadWrite | QIODevice::Append))
        file_ = std::move(f);
}

void TConvLogSystem::Add(const QString& text)
{
    if (text.isNull())
        return;
    if (file_) {
        const TDateParts p = DecodeDateTime(Clock().Now());
        const QString line = QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d> ", p.year, p.month,
                                               p.day, p.hour, p.minute, p.second, p.msec)
                           + text + u'\n';
        file_->write(ToCp1251(line));
        file_->flush();
        // Only written lines count, so a log without a file never rotates.
        if (++count_ >= kLinesPerFile)
            OpenNewFile();
    }
    if (display_)
        display_(text);
}

void TConvLogSystem::Add(const QString& source, const QString& text)
{
    Add(source + QStringLiteral(": ") + text);
}

void TConvLogSystem::LoadLines(QStringList& lines)
{
    if (!file_)
        return;
    file_->seek(0);
    char buf[512];
    for (;;) {
        const qint64 n = file_->readLine(buf, sizeof buf);  // at most 511 bytes a piece
        if (n <= 0)
            break;
        QByteArray piece(buf, int(n));
        while (piece.endsWith('\n') || piece.endsWith('\r'))
            piece.chop(1);
        if (!piece.isEmpty())
            lines.append(FromCp1251(piece.mid(25)));
    }
    // Puts the position back at the end after reading.
    file_->seek(file_->size());
}
