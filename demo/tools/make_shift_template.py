#!/usr/bin/env python3
"""Writes the demo's styled shift workbook template, project/xls/smena.xlsx.

The shift frame's spreadsheet export copies this template and fills its
first sheet: operator in B2, duty in B3, shift begin in B4 and the hour
count in C4, the hour header from B6 and one row per table row below it.
The template gives those cells their look (fonts, fills, borders, number
formats, column widths, a merged title) and sums every row in column N.
The second sheet explains the layout. Standard library only; the output is
byte-for-byte reproducible.

Usage: make_shift_template.py [output path]
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "project", "xls", "smena.xlsx")

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

HOURS = 12          # hour columns B..M
FIRST_DATA_ROW = 7  # rows below the header row 6
LAST_DATA_ROW = 40
TOTAL_COL = "N"

# Style indices of cellXfs below.
ST_DEFAULT, ST_TITLE, ST_LABEL, ST_FIELD, ST_HEADER, ST_ROWTITLE, ST_VALUE, ST_TOTAL, ST_NOTE = range(9)


def col_letter(n):
    """1-based column number to letters."""
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def inline(ref, text, style):
    return f'<c r="{ref}" s="{style}" t="inlineStr"><is><t xml:space="preserve">{escape(text)}</t></is></c>'


def empty(ref, style):
    return f'<c r="{ref}" s="{style}"/>'


def styles():
    return f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="{MAIN_NS}">
<numFmts count="2"><numFmt numFmtId="164" formatCode="0&quot;:00&quot;"/><numFmt numFmtId="165" formatCode="0.000"/></numFmts>
<fonts count="5">
<font><sz val="10"/><name val="Arial"/><family val="2"/></font>
<font><b/><sz val="14"/><color rgb="FF1F3864"/><name val="Arial"/><family val="2"/></font>
<font><b/><sz val="10"/><name val="Arial"/><family val="2"/></font>
<font><i/><sz val="9"/><color rgb="FF595959"/><name val="Arial"/><family val="2"/></font>
<font><b/><sz val="10"/><color rgb="FF1F3864"/><name val="Arial"/><family val="2"/></font>
</fonts>
<fills count="4">
<fill><patternFill patternType="none"/></fill>
<fill><patternFill patternType="gray125"/></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FFD9E1F2"/><bgColor indexed="64"/></patternFill></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FFF2F2F2"/><bgColor indexed="64"/></patternFill></fill>
</fills>
<borders count="3">
<border><left/><right/><top/><bottom/><diagonal/></border>
<border><left style="thin"><color rgb="FF808080"/></left><right style="thin"><color rgb="FF808080"/></right><top style="thin"><color rgb="FF808080"/></top><bottom style="thin"><color rgb="FF808080"/></bottom><diagonal/></border>
<border><left/><right/><top/><bottom style="medium"><color rgb="FF1F3864"/></bottom><diagonal/></border>
</borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="9">
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
<xf numFmtId="0" fontId="1" fillId="0" borderId="2" xfId="0" applyFont="1" applyBorder="1" applyAlignment="1"><alignment horizontal="left" vertical="center"/></xf>
<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment horizontal="right"/></xf>
<xf numFmtId="49" fontId="4" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1" applyAlignment="1"><alignment horizontal="left"/></xf>
<xf numFmtId="164" fontId="2" fillId="2" borderId="1" xfId="0" applyNumberFormat="1" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>
<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyBorder="1"/>
<xf numFmtId="165" fontId="0" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyBorder="1"/>
<xf numFmtId="165" fontId="2" fillId="3" borderId="1" xfId="0" applyNumberFormat="1" applyFont="1" applyFill="1" applyBorder="1"/>
<xf numFmtId="0" fontId="3" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment wrapText="1" vertical="top"/></xf>
</cellXfs>
<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>
</styleSheet>
"""


def shift_sheet():
    last_hour_col = col_letter(1 + HOURS)
    rows = []
    rows.append(f'<row r="1" ht="24" customHeight="1">{inline("A1", "Сменный отчёт конвейерных весов", ST_TITLE)}'
                + "".join(empty(f"{col_letter(c)}1", ST_TITLE) for c in range(2, 15)) + "</row>")
    rows.append(f'<row r="2">{inline("A2", "Оператор:", ST_LABEL)}{empty("B2", ST_FIELD)}</row>')
    rows.append(f'<row r="3">{inline("A3", "Смена:", ST_LABEL)}{empty("B3", ST_FIELD)}</row>')
    rows.append(f'<row r="4">{inline("A4", "Начало смены, часов:", ST_LABEL)}{empty("B4", ST_FIELD)}{empty("C4", ST_FIELD)}</row>')
    header = inline("A6", "Объект \\ час", ST_HEADER)
    header += "".join(empty(f"{col_letter(c)}6", ST_HEADER) for c in range(2, 2 + HOURS))
    header += inline(f"{TOTAL_COL}6", "Итого", ST_HEADER)
    rows.append(f'<row r="6" ht="18" customHeight="1">{header}</row>')
    for r in range(FIRST_DATA_ROW, LAST_DATA_ROW + 1):
        total = (f'<c r="{TOTAL_COL}{r}" s="{ST_TOTAL}"><f>IF(COUNT(B{r}:{last_hour_col}{r})=0,"",'
                 f'SUM(B{r}:{last_hour_col}{r}))</f></c>')
        rows.append(f'<row r="{r}">{total}</row>')
    cols = (f'<cols><col min="1" max="1" width="34" customWidth="1" style="{ST_ROWTITLE}"/>'
            f'<col min="2" max="{1 + HOURS}" width="9.5" customWidth="1" style="{ST_VALUE}"/>'
            f'<col min="14" max="14" width="11" customWidth="1"/></cols>')
    return f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">
<dimension ref="A1:{TOTAL_COL}{LAST_DATA_ROW}"/>
<sheetViews><sheetView workbookViewId="0" tabSelected="1"><pane ySplit="6" xSplit="1" topLeftCell="B7" activePane="bottomRight" state="frozen"/></sheetView></sheetViews>
<sheetFormatPr defaultRowHeight="13.2"/>
{cols}
<sheetData>{"".join(rows)}</sheetData>
<mergeCells count="2"><mergeCell ref="A1:{TOTAL_COL}1"/><mergeCell ref="B2:F2"/></mergeCells>
<pageMargins left="0.5" right="0.5" top="0.6" bottom="0.6" header="0.3" footer="0.3"/>
<pageSetup paperSize="9" orientation="landscape" fitToHeight="0"/>
</worksheet>
"""


def notes_sheet():
    notes = [
        "Лист «Смена» заполняет кнопка «Передача таблицы смены в MS Excel» окна смены.",
        "B2 — оператор, B3 — смена, B4 — начало смены, C4 — число часов.",
        "Строка 6 — часы смены (часы после полуночи продолжают счёт: 24, 25, …).",
        "Строки с 7-й — объекты таблицы смены; столбец N суммирует часы строки.",
        "Для конвейеров с простоями значения — секунды простоя за час.",
    ]
    rows = "".join(f'<row r="{i + 1}">{inline(f"A{i + 1}", t, ST_NOTE)}</row>' for i, t in enumerate(notes))
    return f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">
<dimension ref="A1:A{len(notes)}"/>
<cols><col min="1" max="1" width="90" customWidth="1"/></cols>
<sheetData>{rows}</sheetData>
<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>
</worksheet>
"""


def parts():
    ct_sheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
    return [
        ("[Content_Types].xml", f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{ct_sheet}"/>
<Override PartName="/xl/worksheets/sheet2.xml" ContentType="{ct_sheet}"/>
<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>
<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>
</Types>
"""),
        ("_rels/.rels", f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="{PKG_REL_NS}">
<Relationship Id="rId1" Type="{REL_TYPE}officeDocument" Target="xl/workbook.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>
<Relationship Id="rId3" Type="{REL_TYPE}extended-properties" Target="docProps/app.xml"/>
</Relationships>
"""),
        ("docProps/core.xml", """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<dc:title>Сменный отчёт конвейерных весов</dc:title>
</cp:coreProperties>
"""),
        ("docProps/app.xml", """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Application>АРМ оператора конвейерных весов</Application></Properties>
"""),
        ("xl/workbook.xml", f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">
<bookViews><workbookView activeTab="0"/></bookViews>
<sheets><sheet name="Смена" sheetId="1" r:id="rId1"/><sheet name="Пояснения" sheetId="2" r:id="rId2"/></sheets>
<definedNames><definedName name="_xlnm.Print_Titles" localSheetId="0">'Смена'!$A:$A,'Смена'!$6:$6</definedName></definedNames>
<calcPr calcId="191029"/>
</workbook>
"""),
        ("xl/_rels/workbook.xml.rels", f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="{PKG_REL_NS}">
<Relationship Id="rId1" Type="{REL_TYPE}worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="{REL_TYPE}worksheet" Target="worksheets/sheet2.xml"/>
<Relationship Id="rId3" Type="{REL_TYPE}styles" Target="styles.xml"/>
</Relationships>
"""),
        ("xl/styles.xml", styles()),
        ("xl/worksheets/sheet1.xml", shift_sheet()),
        ("xl/worksheets/sheet2.xml", notes_sheet()),
    ]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts():
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))
    print(out)


if __name__ == "__main__":
    main()
