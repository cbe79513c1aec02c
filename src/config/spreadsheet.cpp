#include "config/spreadsheet.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <xlsxwriter.h>

QString SafeSheetName(const QString& name)
{
    QString s = name;
    for (QChar& c : s)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    s = s.trimmed();
    while (s.startsWith(QLatin1Char('\'')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('\'')))
        s.chop(1);
    if (s.isEmpty())
        s = QStringLiteral("Лист1");
    return s.left(31);
}

bool WriteNewWorkbook(const QString& path, const QString& sheetName, const std::vector<TSheetCell>& cells,
                      QString* error)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb) {
        if (error)
            *error = QStringLiteral("не удалось создать книгу %1").arg(path);
        return false;
    }
    const QByteArray sheet = SafeSheetName(sheetName).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.constData());
    lxw_error rc = ws ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (const TSheetCell& c : cells) {
        if (!ws || rc != LXW_NO_ERROR)
            break;
        if (c.row < 0 || c.col < 0 || c.row >= LXW_ROW_MAX || c.col >= LXW_COL_MAX)
            continue;
        if (const QString* text = std::get_if<QString>(&c.value)) {
            if (text->isEmpty())
                continue;
            const QByteArray utf8 = text->toUtf8();
            rc = worksheet_write_string(ws, static_cast<lxw_row_t>(c.row), static_cast<lxw_col_t>(c.col),
                                        utf8.constData(), nullptr);
        } else {
            rc = worksheet_write_number(ws, static_cast<lxw_row_t>(c.row), static_cast<lxw_col_t>(c.col),
                                        std::get<double>(c.value), nullptr);
        }
    }
    const lxw_error closed = workbook_close(wb);  // frees the workbook in every case
    if (rc == LXW_NO_ERROR)
        rc = closed;
    if (rc != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return true;
}

bool OpenInDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}
