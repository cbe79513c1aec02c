/*
 * Writes .xlsx workbooks in two ways. WriteNewWorkbook builds a fresh one-sheet workbook through
 * libxlsxwriter. FillTemplateWorkbook unzips a template into TZipEntry parts, follows the package
 * and workbook relationships to the first sheet, and edits that sheet's XML with TSheetEditor. It
 * then marks the workbook for recalculation and zips every part back out in the same order. The
 * XML helpers match elements by local name because the DOM is parsed without namespace processing,
 * and new elements reuse the prefix of the sheet's root. SafeSheetName, UniqueFilePath and
 * CellReference are small standalone helpers.
 */
#include "config/spreadsheet.h"

#include <QDir>
#include <QDomDocument>
#include <functional>
#include <unzip.h>
#include <zip.h>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <clocale>
#include <locale.h>
#include <xlsxwriter.h>

QString SafeSheetName(const QString& name)
{
    QString s = name;
    // Each character a sheet name may not hold becomes '_'. Blanks around the name and any leading
    // or trailing apostrophes are then removed, so " 'Sales/Q1' " becomes "Sales_Q1".
    for (QChar& c : s)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    s = s.trimmed();
    while (s.startsWith(QLatin1Char('\'')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('\'')))
        s.chop(1);
    // Empty input, or input made only of blanks and apostrophes, gets a fixed default name.
    if (s.isEmpty())
        s = QStringLiteral("Лист1");
    // The cut comes last, so the 31-character limit still holds after replacing and trimming; a
    // longer name keeps its first 31 characters.
    return s.left(31);
}

namespace {
// libxlsxwriter prints numbers with the C library's printf, which follows
// the numeric locale: under Russian regional settings it would write "1,5"
// into the sheet XML, which no spreadsheet program reads as a number. The C
// locale is set for the calling thread only, for the time of one write.
class TCNumericScope {
public:
    // Starts from a copy of the process-wide locale with only the numeric category set to "C", so
    // other categories stay as they were. When newlocale fails, nothing is switched and the thread
    // keeps its locale.
    TCNumericScope() : c_(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
    {
        if (c_)
            previous_ = uselocale(c_);
    }
    // Restores the locale the thread used before and then frees the one made here, but only when
    // the switch happened.
    ~TCNumericScope()
    {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    // Not copyable, because a copy would free the same locale a second time.
    TCNumericScope(const TCNumericScope&) = delete;
    TCNumericScope& operator=(const TCNumericScope&) = delete;

private:
    // The locale made in the constructor, or null when it could not be made.
    locale_t c_;
    // What uselocale returned; it stays the global locale until a switch succeeds.
    locale_t previous_ = LC_GLOBAL_LOCALE;
};
}  // namespace

bool WriteNewWorkbook(const QString& path, const QString& sheetName, const std::vector<TSheetCell>& cells,
                      QString* error)
{
    // Declared first so that it covers every library call in this function, including
    // workbook_close.
    const TCNumericScope cNumbers;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb) {
        if (error)
            *error = QStringLiteral("не удалось создать книгу %1").arg(path);
        return false;
    }
    const QByteArray sheet = SafeSheetName(sheetName).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.constData());
    // A missing worksheet becomes an error code, so the loop writes nothing and the close below
    // still runs.
    lxw_error rc = ws ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (const TSheetCell& c : cells) {
        // The first failing write stops the loop, and its code is the one reported.
        if (!ws || rc != LXW_NO_ERROR)
            break;
        // Cells outside the sheet's limits are skipped here instead of failing the whole workbook.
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
    // An earlier write error wins; the close result is reported only when every write succeeded.
    if (rc == LXW_NO_ERROR)
        rc = closed;
    if (rc != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return true;
}

QString UniqueFilePath(const QString& path)
{
    const QFileInfo fi(path);
    // A broken symbolic link counts as taken: exists() follows the link and returns false, while
    // isSymLink() still sees it.
    if (!fi.exists() && !fi.isSymLink())
        return path;
    // The suffix is the text after the last dot of the file name. For example, "out/report.xlsx"
    // gives stem "out/report" and the candidates "out/report (2).xlsx", "out/report (3).xlsx" and
    // so on. A name without a dot gives "out/report (2)".
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    const QString stem = path.left(path.size() - suffix.size());
    // Counts up without limit until a free name turns up.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        const QFileInfo c(candidate);
        if (!c.exists() && !c.isSymLink())
            return candidate;
    }
}

// ---- Template workbooks ------------------------------------------------------
// An .xlsx is a zip of XML parts: the package relationships name the workbook
// part, the workbook's relationships name its sheets' parts. The cells go
// into the first sheet's part by editing its sheetData; every other part is
// copied byte for byte.

namespace {

// One archive member: its stored name, read as UTF-8, and its uncompressed contents.
struct TZipEntry {
    QString name;
    QByteArray data;
};

// Reads every member into entries in archive order, fully decompressed. It fails on a member whose
// header cannot be read, that is larger than 1 GiB (1 << 30 bytes), that cannot be opened or that
// comes back short. error must be non-null.
bool readZip(const QString& path, std::vector<TZipEntry>* entries, QString* error)
{
    const QByteArray file = QFile::encodeName(path);
    unzFile zip = unzOpen64(file.constData());
    if (!zip) {
        *error = QStringLiteral("не удалось открыть книгу %1").arg(path);
        return false;
    }
    bool ok = true;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && ok; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.uncompressed_size > (1u << 30) || unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        QByteArray data(qsizetype(info.uncompressed_size), Qt::Uninitialized);
        qsizetype done = 0;
        // Reads in a loop because one call may return fewer bytes than asked for; zero or a
        // negative code stops it early.
        while (done < data.size()) {
            const int n = unzReadCurrentFile(zip, data.data() + done, unsigned(data.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        // A mismatch of size or checksum shows as a short read or a close error.
        if (unzCloseCurrentFile(zip) != UNZ_OK || done != data.size())
            ok = false;
        // The member is pushed even after a failure, but the loop then ends and the whole read is
        // reported as failed.
        entries->push_back({QString::fromUtf8(name), data});
    }
    unzClose(zip);
    if (!ok) {
        *error = QStringLiteral("книга %1 повреждена").arg(path);
        return false;
    }
    // An archive with no members is refused too, so a successful read always yields at least one
    // entry.
    if (entries->empty()) {
        *error = QStringLiteral("книга %1 пуста").arg(path);
        return false;
    }
    return true;
}

// Writes the entries in vector order to a new archive at path, replacing any file already there.
// Each member is deflated at the default level under its UTF-8 name. Writing stops at the first
// member that fails, the archive is still closed, and one message is reported. error must be
// non-null.
bool writeZip(const QString& path, const std::vector<TZipEntry>& entries, QString* error)
{
    const QByteArray file = QFile::encodeName(path);
    zipFile zip = zipOpen64(file.constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        *error = QStringLiteral("не удалось создать книгу %1").arg(path);
        return false;
    }
    bool ok = true;
    for (const TZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_fileinfo info{};
        // Flag 11: the name is UTF-8.
        ok = zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                     0, 0, 1u << 11, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, e.data.constData(), unsigned(e.data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
            break;
    }
    // Closing writes the central directory, so a failure here fails the whole write even when
    // every member went in.
    if (zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    if (!ok)
        *error = QStringLiteral("не удалось записать книгу %1").arg(path);
    return ok;
}

// Names are compared without regard to case. The returned pointer points into the vector and goes
// stale when entries are added or removed.
TZipEntry* findEntry(std::vector<TZipEntry>& entries, const QString& name)
{
    for (TZipEntry& e : entries)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

// Element names without their namespace prefix (generators differ in prefixes).
QString localName(const QDomElement& e)
{
    // For example, "x:row" gives "row", and "row" stays as it is.
    const QString n = e.tagName();
    const int colon = n.indexOf(QLatin1Char(':'));
    return colon < 0 ? n : n.mid(colon + 1);
}

QString prefixOf(const QDomElement& e)
{
    // Keeps the colon, as in "x:" from "x:worksheet", and is empty when there is no prefix, so
    // prefix plus name forms a valid tag either way.
    const QString n = e.tagName();
    const int colon = n.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : n.left(colon + 1);
}

// Searches direct children only; the result is a null element when nothing matches or parent is
// null.
QDomElement firstChildLocal(const QDomNode& parent, const QString& name)
{
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (localName(c) == name)
            return c;
    return {};
}

// An attribute by its local name ("r:id" and "id" alike for "id").
QString attrLocal(const QDomElement& e, const QString& name)
{
    // Namespace declarations such as "xmlns:r" keep their full name and never match. The a.name()
    // != name test lets only prefixed attributes through: for "id", an "r:id" gives its value
    // while a plain "id" is passed over.
    const QDomNamedNodeMap attrs = e.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        QString n = a.name();
        const int colon = n.indexOf(QLatin1Char(':'));
        if (colon >= 0 && n.left(colon) != QLatin1String("xmlns"))
            n = n.mid(colon + 1);
        if (n == name && a.name() != name)
            return a.value();
    }
    return {};
}

bool parseXml(const QByteArray& data, QDomDocument* doc)
{
    // Namespace processing is off, so tag and attribute names keep their prefixes as written; the
    // helpers above strip them where needed.
    return bool(doc->setContent(data, false));
}

QByteArray toXml(const QDomDocument& doc)
{
    // An indent of -1 writes the tree without added line breaks or indentation, so no new
    // whitespace enters the parts.
    return doc.toByteArray(-1);
}

// The part a relationship target names, relative to the source part's folder.
QString resolveTarget(const QString& sourceDir, const QString& target)
{
    // A leading '/' means the package root, so "/xl/workbook.xml" gives "xl/workbook.xml". Source
    // "xl" with target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and cleanPath
    // folds any "../" steps.
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(sourceDir.isEmpty() ? target : sourceDir + QLatin1Char('/') + target);
}

QString relsPathOf(const QString& part)
{
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and a part at the root gives
    // "_rels/workbook.xml.rels".
    const QFileInfo fi(part);
    const QString dir = fi.path() == QLatin1String(".") ? QString() : fi.path() + QLatin1Char('/');
    return dir + QStringLiteral("_rels/") + fi.fileName() + QStringLiteral(".rels");
}

QString folderOf(const QString& part)
{
    // The root folder comes back empty rather than ".", so resolveTarget takes the target as it
    // is.
    const QString p = QFileInfo(part).path();
    return p == QLatin1String(".") ? QString() : p;
}

// The relationship of the given id (or, with an empty id, the first of a
// type ending in typeSuffix) in a relationships part.
QString relationshipTarget(const QByteArray& rels, const QString& id, const QString& typeSuffix)
{
    // An unreadable part, or one with no matching Relationship, gives an empty target.
    QDomDocument doc;
    if (!parseXml(rels, &doc))
        return {};
    for (QDomElement r = doc.documentElement().firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
        if (localName(r) != QLatin1String("Relationship"))
            continue;
        // The Id is matched exactly, while the type is matched by its ending whatever URI comes
        // before it.
        if (!id.isEmpty() ? r.attribute(QStringLiteral("Id")) == id
                          : r.attribute(QStringLiteral("Type")).endsWith(typeSuffix))
            return r.attribute(QStringLiteral("Target"));
    }
    return {};
}

// 0-based row and column of an "A1" reference; false when it is none.
bool parseReference(const QString& ref, int* row, int* col)
{
    // Letters must be ASCII and are read in base 26 with A = 1, and digits must follow with
    // nothing after them. For example, "AB12" gives c = 1*26 + 2 = 28 and r = 12, that is row 11
    // and column 27. A '$', a missing part, row 0, a column past 16384 or a row past 1048576 all
    // give false.
    int i = 0, c = 0, r = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > 16384)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit())
            return false;
        r = r * 10 + ref[i].digitValue();
        if (r > 1048576)
            return false;
    }
    if (r == 0)
        return false;
    *row = r - 1;
    *col = c - 1;
    return true;
}

// Style index of a column from the sheet's <cols> ("" when none).
QString columnStyle(const QDomElement& worksheet, int col)
{
    // A <col> range is 1-based and inclusive, so min and max are shifted to 0-based, and the first
    // range holding col wins. Without <cols> the loop does not run, and a matching range without a
    // style gives "".
    const QDomElement cols = firstChildLocal(worksheet, QStringLiteral("cols"));
    for (QDomElement c = cols.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const int min = c.attribute(QStringLiteral("min")).toInt() - 1;
        const int max = c.attribute(QStringLiteral("max")).toInt() - 1;
        if (col >= min && col <= max)
            return c.attribute(QStringLiteral("style"));
    }
    return {};
}

// Edits one worksheet DOM in place. Write finds or creates the row and cell elements in sorted
// position, replaces the cell's content and records the written range. UpdateDimension then widens
// <dimension> once all cells are in. Every new element carries the root's prefix.
class TSheetEditor {
public:
    explicit TSheetEditor(QDomDocument* doc) : doc_(doc)
    {
        sheet_ = doc->documentElement();
        prefix_ = prefixOf(sheet_);
        data_ = firstChildLocal(sheet_, QStringLiteral("sheetData"));
        // When the sheet has no sheetData, one is created and placed after the last of the listed
        // elements, or first when none of them is present.
        if (data_.isNull()) {
            data_ = doc->createElement(prefix_ + QStringLiteral("sheetData"));
            // sheetData follows the sheet's format and column settings.
            QDomElement after;
            for (QDomElement c = sheet_.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                const QString n = localName(c);
                if (n == QLatin1String("sheetPr") || n == QLatin1String("dimension") ||
                    n == QLatin1String("sheetViews") || n == QLatin1String("sheetFormatPr") ||
                    n == QLatin1String("cols"))
                    after = c;
            }
            if (after.isNull())
                sheet_.insertBefore(data_, sheet_.firstChild());
            else
                sheet_.insertAfter(data_, after);
        }
    }

    // Writes one cell; false when it lies outside a sheet's limits.
    bool Write(const TSheetCell& cell)
    {
        // A sheet holds at most 1048576 rows and 16384 columns. Unlike WriteNewWorkbook, an
        // out-of-range cell is reported so the caller can fail.
        if (cell.row < 0 || cell.col < 0 || cell.row >= 1048576 || cell.col >= 16384)
            return false;
        const QString* text = std::get_if<QString>(&cell.value);
        // An empty text leaves the cell and its row as they are and does not even create them.
        if (text && text->isEmpty())
            return true;
        QDomElement row = rowElement(cell.row);
        QDomElement c = cellElement(row, cell.row, cell.col);
        // All old content is removed, whether value, inline string or formula, and removedFormula
        // records that a formula was among it.
        while (!c.firstChild().isNull()) {
            QDomNode child = c.firstChild();
            if (child.isElement() && localName(child.toElement()) == QLatin1String("f"))
                removedFormula = true;
            c.removeChild(child);
        }
        // The old type and metadata attributes describe the removed content; the style attribute s
        // stays.
        c.removeAttribute(QStringLiteral("t"));
        c.removeAttribute(QStringLiteral("cm"));
        c.removeAttribute(QStringLiteral("vm"));
        if (text) {
            c.setAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
            QDomElement is = doc_->createElement(prefix_ + QStringLiteral("is"));
            QDomElement t = doc_->createElement(prefix_ + QStringLiteral("t"));
            // xml:space keeps leading and trailing blanks of the text.
            t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            t.appendChild(doc_->createTextNode(*text));
            is.appendChild(t);
            c.appendChild(is);
        } else {
            QDomElement v = doc_->createElement(prefix_ + QStringLiteral("v"));
            // Seventeen significant digits read back as the same double, and QString::number
            // always writes '.'; for example, 0.1 becomes "0.10000000000000001".
            v.appendChild(doc_->createTextNode(QString::number(std::get<double>(cell.value), 'g', 17)));
            c.appendChild(v);
        }
        // Kept for UpdateDimension; only cells actually written count.
        minRow_ = std::min(minRow_, cell.row);
        maxRow_ = std::max(maxRow_, cell.row);
        minCol_ = std::min(minCol_, cell.col);
        maxCol_ = std::max(maxCol_, cell.col);
        return true;
    }

    // Widens the sheet's used range to the written cells.
    void UpdateDimension()
    {
        // When nothing was written or the sheet has no <dimension>, the sheet is left unchanged.
        if (maxRow_ < 0)
            return;
        QDomElement dim = firstChildLocal(sheet_, QStringLiteral("dimension"));
        if (dim.isNull())
            return;
        // The new ref is the union of the old one and the written range. Old ref "A1:C5" plus a
        // written cell at row 9, column 1 gives r1 = 9 and "A1:C10". An unreadable old ref leaves
        // the written range alone, and a single cell gives "B2" rather than "B2:B2".
        int r0 = minRow_, c0 = minCol_, r1 = maxRow_, c1 = maxCol_;
        const QStringList parts = dim.attribute(QStringLiteral("ref")).split(QLatin1Char(':'));
        int r = 0, c = 0;
        if (!parts.isEmpty() && parseReference(parts.first(), &r, &c)) {
            r0 = std::min(r0, r), c0 = std::min(c0, c), r1 = std::max(r1, r), c1 = std::max(c1, c);
            if (parts.size() > 1 && parseReference(parts.last(), &r, &c))
                r1 = std::max(r1, r), c1 = std::max(c1, c);
        }
        const QString from = CellReference(r0, c0), to = CellReference(r1, c1);
        dim.setAttribute(QStringLiteral("ref"), from == to ? from : from + QLatin1Char(':') + to);
    }

    // Set by Write and read by the caller to decide whether the calculation chain must be dropped.
    bool removedFormula = false;

private:
    // Walks the rows in document order and stops at the first one numbered above row, so a new row
    // lands in ascending position when the existing rows are ascending.
    QDomElement rowElement(int row)
    {
        QDomElement before;
        for (QDomElement r = data_.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
            // A row without r reads as -1 and is passed over.
            const int n = r.attribute(QStringLiteral("r")).toInt() - 1;
            if (n == row) {
                r.removeAttribute(QStringLiteral("spans"));  // a hint that may no longer hold
                return r;
            }
            if (n > row) {
                before = r;
                break;
            }
        }
        QDomElement r = doc_->createElement(prefix_ + QStringLiteral("row"));
        r.setAttribute(QStringLiteral("r"), row + 1);
        if (before.isNull())
            data_.appendChild(r);
        else
            data_.insertBefore(r, before);
        return r;
    }

    // Skips non-c children and cells without a readable r; the first cell whose column exceeds col
    // marks where a new cell goes. The new cell's reference is built from rowIndex.
    QDomElement cellElement(QDomElement& row, int rowIndex, int col)
    {
        QDomElement before;
        for (QDomElement c = row.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            if (localName(c) != QLatin1String("c"))
                continue;
            int r = 0, n = 0;
            if (!parseReference(c.attribute(QStringLiteral("r")), &r, &n))
                continue;
            if (n == col)
                return c;
            if (n > col) {
                before = c;
                break;
            }
        }
        QDomElement c = doc_->createElement(prefix_ + QStringLiteral("c"));
        c.setAttribute(QStringLiteral("r"), CellReference(rowIndex, col));
        // A new cell takes the formatting the row or the column gives it.
        QString style;
        // The row's style counts only when customFormat is "1"; otherwise the column's style is
        // used. Style 0 is the default and is not written. For example, a row with s="3" but no
        // customFormat, in a column styled "5", gives s="5".
        if (row.attribute(QStringLiteral("customFormat")) == QLatin1String("1"))
            style = row.attribute(QStringLiteral("s"));
        if (style.isEmpty())
            style = columnStyle(sheet_, col);
        if (!style.isEmpty() && style != QLatin1String("0"))
            c.setAttribute(QStringLiteral("s"), style);
        if (before.isNull())
            row.appendChild(c);
        else
            row.insertBefore(c, before);
        return c;
    }

    // Not owned; the document must outlive the editor.
    QDomDocument* doc_;
    QDomElement sheet_;
    QDomElement data_;
    // The root's prefix including its colon, or empty.
    QString prefix_;
    // The written range, 0-based; maxRow_ = -1 means nothing has been written yet.
    int minRow_ = 1 << 30, minCol_ = 1 << 30, maxRow_ = -1, maxCol_ = -1;
};

// Drops the calculation chain (it may name a formula cell that is gone; the
// spreadsheet program rebuilds it) and asks for a full recalculation on load.
void requestRecalculation(std::vector<TZipEntry>& entries, const QString& workbookPart, bool dropChain)
{
    // The workbook part is changed only when it is found and readable; either way the chain step
    // below still runs.
    if (TZipEntry* wb = findEntry(entries, workbookPart)) {
        QDomDocument doc;
        if (parseXml(wb->data, &doc)) {
            QDomElement root = doc.documentElement();
            QDomElement calc = firstChildLocal(root, QStringLiteral("calcPr"));
            if (calc.isNull()) {
                calc = doc.createElement(prefixOf(root) + QStringLiteral("calcPr"));
                // calcPr follows definedNames/sheets in the part's fixed order.
                QDomElement after = firstChildLocal(root, QStringLiteral("definedNames"));
                if (after.isNull())
                    after = firstChildLocal(root, QStringLiteral("sheets"));
                root.insertAfter(calc, after);
            }
            calc.setAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
            wb->data = toXml(doc);
        }
    }
    // The chain is removed only when a formula was taken out; otherwise it still fits the sheet.
    if (!dropChain)
        return;
    // The chain is looked for as calcChain.xml beside the workbook part, for example
    // "xl/calcChain.xml".
    const QString chain = resolveTarget(folderOf(workbookPart), QStringLiteral("calcChain.xml"));
    std::erase_if(entries, [&](const TZipEntry& e) { return e.name.compare(chain, Qt::CaseInsensitive) == 0; });
    // Removes the matching direct children of a part's root and leaves an absent or unreadable
    // part alone. The next sibling is fetched before a removal so the walk can go on.
    auto dropNodes = [](TZipEntry* entry, const std::function<bool(const QDomElement&)>& match) {
        QDomDocument doc;
        if (!entry || !parseXml(entry->data, &doc))
            return;
        QDomElement root = doc.documentElement();
        for (QDomElement e = root.firstChildElement(); !e.isNull();) {
            QDomElement next = e.nextSiblingElement();
            if (match(e))
                root.removeChild(e);
            e = next;
        }
        entry->data = toXml(doc);
    };
    // The workbook's relationship to the chain and the chain's content-type entry are removed as
    // well, so no part names the dropped file.
    dropNodes(findEntry(entries, relsPathOf(workbookPart)), [](const QDomElement& e) {
        return e.attribute(QStringLiteral("Type")).endsWith(QLatin1String("/calcChain"));
    });
    dropNodes(findEntry(entries, QStringLiteral("[Content_Types].xml")), [&](const QDomElement& e) {
        return e.attribute(QStringLiteral("PartName")).compare(QLatin1Char('/') + chain, Qt::CaseInsensitive) == 0;
    });
}

}  // namespace

// Uses base 26 without a zero digit: each pass takes (c - 1) % 26 as the next letter from the
// right and moves on to (c - 1) / 26. Column 27 gives c = 28, letter B, then c = 1, letter A, so
// "AB"; with row 11 the result is "AB12".
QString CellReference(int row, int col)
{
    QString letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

bool FillTemplateWorkbook(const QString& templatePath, const QString& outPath, const std::vector<TSheetCell>& cells,
                          QString* error)
{
    QString reason;
    // Copies the reason into error when a pointer was given and returns false, so each failure is
    // a single return statement.
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    std::vector<TZipEntry> entries;
    if (!readZip(templatePath, &entries, &reason))
        return fail(reason);
    const QString notWorkbook = QStringLiteral("%1 не является книгой .xlsx").arg(templatePath);
    const TZipEntry* pkgRels = findEntry(entries, QStringLiteral("_rels/.rels"));
    if (!pkgRels)
        return fail(notWorkbook);
    // The officeDocument relationship names the workbook part, for example "xl/workbook.xml",
    // whose own relationships are then in "xl/_rels/workbook.xml.rels".
    const QString workbookPart =
        resolveTarget(QString(), relationshipTarget(pkgRels->data, QString(), QStringLiteral("/officeDocument")));
    const TZipEntry* workbook = findEntry(entries, workbookPart);
    const TZipEntry* workbookRels = findEntry(entries, relsPathOf(workbookPart));
    QDomDocument wbDoc;
    if (!workbook || !workbookRels || !parseXml(workbook->data, &wbDoc))
        return fail(notWorkbook);
    // The first <sheet> of <sheets> in document order is the one filled, whatever its name; its
    // r:id leads through the workbook relationships to the sheet's part.
    const QDomElement firstSheet =
        firstChildLocal(firstChildLocal(wbDoc.documentElement(), QStringLiteral("sheets")), QStringLiteral("sheet"));
    const QString sheetId = attrLocal(firstSheet, QStringLiteral("id"));
    const QString sheetTarget = relationshipTarget(workbookRels->data, sheetId, QString());
    TZipEntry* sheet = sheetId.isEmpty() || sheetTarget.isEmpty()
                           ? nullptr
                           : findEntry(entries, resolveTarget(folderOf(workbookPart), sheetTarget));
    QDomDocument sheetDoc;
    if (!sheet || !parseXml(sheet->data, &sheetDoc))
        return fail(QStringLiteral("в книге %1 нет первого листа").arg(templatePath));

    // Cells are written in the given order, so a later cell at the same position replaces an
    // earlier one. The first out-of-range cell fails the call before anything reaches the disk.
    TSheetEditor editor(&sheetDoc);
    for (const TSheetCell& c : cells)
        if (!editor.Write(c))
            return fail(QStringLiteral("ячейка (%1, %2) вне листа").arg(c.row + 1).arg(c.col + 1));
    editor.UpdateDimension();
    // The sheet's bytes are stored before requestRecalculation may erase entries, an erase that
    // would leave the sheet pointer stale.
    sheet->data = toXml(sheetDoc);
    requestRecalculation(entries, workbookPart, editor.removedFormula);

    // Written beside the target first, so a failure never leaves half a file.
    const QString temp = outPath + QStringLiteral(".part");
    // A failed write removes the partial temporary file.
    if (!writeZip(temp, entries, &reason)) {
        QFile::remove(temp);
        return fail(reason);
    }
    // QFile::rename does not replace an existing file, so the old output is removed first.
    QFile::remove(outPath);
    if (!QFile::rename(temp, outPath)) {
        QFile::remove(temp);
        return fail(QStringLiteral("не удалось записать книгу %1").arg(outPath));
    }
    return true;
}
