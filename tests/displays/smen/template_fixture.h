/*
 * Builds a small styled spreadsheet package in memory and writes it to disk as a zip archive, so
 * export tests have a real template to fill. TemplateParts returns the package as a list of part
 * paths paired with their XML bytes: content types, package and workbook relationships, two
 * worksheets, styles, shared strings and a calculation chain. WriteParts stores each pair as one
 * deflated entry, in list order. The workbook lists the sheet Смена first but binds it to rId2,
 * which points at sheet1.xml, so a reader must resolve sheets through the relationship part rather
 * than by position. The styles and the second sheet are named constants so tests can compare
 * exported parts against them byte for byte.
 */
#pragma once
// A small styled template workbook written part by part: two sheets, a
// style sheet, merged cells, column widths, a shared string, a formula with
// its calculation chain.
#include <QString>
#include <QFile>
#include <zip.h>
#include <utility>
#include <vector>

namespace xlsx_test {

// Three cell formats: index 0 is plain, 1 takes the bold font and the solid fill, and 2 takes
// number format 2. Sheet1 uses 1 for its header cells A1:B1 and 2 as the column style of columns 3
// to 20. Export tests compare the written styles.xml with this exact text, so any change here must
// stay valid as the expected output.
inline const char* kTemplateStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFD9D9D9\"/></patternFill></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\"/>"
    "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
    "</styleSheet>";

// A sheet with one inline string cell that the export does not write to. A test compares it byte
// for byte after filling the template, which shows that other sheets pass through unchanged.
inline const char* kTemplateSheet2 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Справка</t></is></c></row></sheetData></worksheet>";

// The list order is the order WriteParts writes the entries in, with the content-type list first.
inline std::vector<std::pair<QString, QByteArray>> TemplateParts()
{
    // Default and r namespaces shared by the workbook and the first sheet. The r prefix is needed
    // for the r:id attributes on the sheet elements.
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // Prefix of every relationship type below; each Type attribute appends its kind to it, e.g.
    // rel + "worksheet".
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // In sheet1, A1 refers to shared string 0 (Оператор) and is merged with the empty styled B1.
    // C4 holds a SUM formula with a cached 0, listed in calcChain.xml. A filled template with no
    // operator set must still show Оператор in A1.
    return {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
         "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook " + ns + "><sheets>"
         "<sheet name=\"Смена\" sheetId=\"1\" r:id=\"rId2\"/><sheet name=\"Справка\" sheetId=\"2\" r:id=\"rId1\"/>"
         "</sheets></workbook>"},
        // The first sheet listed is the second relationship: found by id, not by name.
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>"
         "<Relationship Id=\"rId4\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
         "<Relationship Id=\"rId5\" Type=\"" + rel + "calcChain\" Target=\"calcChain.xml\"/>"
         "</Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet " + ns + ">"
         "<dimension ref=\"A1:C4\"/>"
         "<cols><col min=\"1\" max=\"1\" width=\"30\" customWidth=\"1\"/><col min=\"3\" max=\"20\" width=\"9\" style=\"2\" customWidth=\"1\"/></cols>"
         "<sheetData>"
         "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"/></row>"
         "<row r=\"4\"><c r=\"C4\"><f>SUM(C5:C9)</f><v>0</v></c></row>"
         "</sheetData>"
         "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>"
         "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
         "</worksheet>"},
        {"xl/worksheets/sheet2.xml", kTemplateSheet2},
        {"xl/styles.xml", kTemplateStyles},
        {"xl/sharedStrings.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"1\" uniqueCount=\"1\">"
         "<si><t>Оператор</t></si></sst>"},
        {"xl/calcChain.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"C4\" i=\"1\"/></calcChain>"},
    };
}

// Creates a new archive at path and returns true only when every entry was written and the archive
// closed without error.
inline bool WriteParts(const QString& path, const std::vector<std::pair<QString, QByteArray>>& parts)
{
    // minizip takes a char path, so the name goes through the local 8-bit file-name encoding.
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    // A null handle means the file could not be created; nothing is written.
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& [name, data] : parts) {
        // A zeroed info block gives every entry a zero timestamp and no file attributes.
        zip_fileinfo info{};
        // The && chain stops at the first failing call, and once ok is false the later parts are
        // not attempted. Entry names are stored as UTF-8.
        ok = ok && zipOpenNewFileInZip(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose is evaluated first, so the handle is released even after a failed part; either
    // failure makes the result false.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace xlsx_test
