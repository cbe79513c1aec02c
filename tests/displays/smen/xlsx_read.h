#pragma once
// Reads a written workbook back the way a spreadsheet program would see it:
// the parts of the zip and the cells of a sheet (shared and inline strings
// resolved), so tests check what lands in the file, not what was meant.
#include <QDomDocument>
#include <QMap>
#include <QString>
#include <QFile>
#include <unzip.h>

namespace xlsx_test {

struct TCell {
    QString type;   // the t attribute: "" number, "s" shared, "inlineStr", ...
    QString value;  // number text or the resolved string
    QString style;  // the s attribute
    bool formula = false;
};

// One part of the zip; empty when missing.
inline QByteArray ReadPart(const QString& path, const QString& part, bool* found = nullptr)
{
    if (found)
        *found = false;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return {};
    QByteArray data;
    if (unzLocateFile(zip, part.toUtf8().constData(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buf[65536];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0)
            data.append(buf, n);
        if (unzCloseCurrentFile(zip) == UNZ_OK && n == 0 && found)
            *found = true;
    }
    unzClose(zip);
    return data;
}

// The cells of a sheet part by reference ("B5").
inline QMap<QString, TCell> ReadCells(const QString& path, const QString& sheetPart = QStringLiteral("xl/worksheets/sheet1.xml"))
{
    QStringList shared;
    QDomDocument sst;
    if (sst.setContent(ReadPart(path, QStringLiteral("xl/sharedStrings.xml")))) {
        const QDomNodeList items = sst.elementsByTagName(QStringLiteral("si"));
        for (int i = 0; i < items.count(); ++i)
            shared << items.at(i).toElement().text();
    }
    QMap<QString, TCell> cells;
    QDomDocument doc;
    if (!doc.setContent(ReadPart(path, sheetPart)))
        return cells;
    const QDomNodeList cs = doc.elementsByTagName(QStringLiteral("c"));
    for (int i = 0; i < cs.count(); ++i) {
        const QDomElement c = cs.at(i).toElement();
        TCell cell;
        cell.type = c.attribute(QStringLiteral("t"));
        cell.style = c.attribute(QStringLiteral("s"));
        cell.formula = !c.firstChildElement(QStringLiteral("f")).isNull();
        if (cell.type == QLatin1String("s"))
            cell.value = shared.value(c.firstChildElement(QStringLiteral("v")).text().toInt());
        else if (cell.type == QLatin1String("inlineStr"))
            cell.value = c.firstChildElement(QStringLiteral("is")).text();
        else
            cell.value = c.firstChildElement(QStringLiteral("v")).text();
        cells.insert(c.attribute(QStringLiteral("r")), cell);
    }
    return cells;
}

}  // namespace xlsx_test
