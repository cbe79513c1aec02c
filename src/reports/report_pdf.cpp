#include "reports/report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <cmath>

#include "config/paths.h"

namespace {
// The resolution the text layout works at when it has no paint device: the
// primary screen's logical one (the text layout's own default).
double layoutDpi()
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchX());
    return 100;
}

// The printable rectangle of a page in layout pixels.
QSizeF paintSize(const QPageLayout& layout)
{
    const QRectF r = layout.paintRect(QPageLayout::Point);
    const double perPoint = layoutDpi() / 72.0;
    return {r.width() * perPoint, r.height() * perPoint};
}

// The width the laid-out document takes when given width w (wider when a
// table cannot be narrowed to w with its words whole).
double neededWidth(QTextDocument& doc, double w)
{
    doc.setPageSize(QSizeF());
    doc.setTextWidth(w);
    return doc.size().width();
}

// Half a pixel of slack against rounding in the layout.
constexpr double kSlack = 0.5;
// What a table's right border may stand out past the width it was laid out in.
constexpr double kBorderRoom = 3;

// The left edges of the table cells of frame and the frames inside it, and
// the spans the cells take across: a page across may end at an edge that no
// cell spans over (a header over two columns stays whole).
void collectCellEdges(QTextDocument& doc, QTextFrame* frame, std::vector<double>& edges,
                      std::vector<std::pair<double, double>>& spans)
{
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            const double border = table->format().border();
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    if (cell.row() != r || cell.column() != c)
                        continue;
                    const QTextTableCellFormat format = cell.format().toTableCellFormat();
                    const QRectF block = doc.documentLayout()->blockBoundingRect(cell.firstCursorPosition().block());
                    const double left = block.left() - format.leftPadding() - border;
                    edges.push_back(left);
                    spans.emplace_back(left, block.right() + format.rightPadding());
                }
            }
        }
        collectCellEdges(doc, child, edges, spans);
    }
}

// The left edges of the pages across a laid-out document of the given width,
// each page holding at most slice: cut at the right-most cell edge that fits,
// straight through only where a single cell is wider than a page.
std::vector<double> pagesAcross(QTextDocument& doc, double width, double slice)
{
    std::vector<double> across{0};
    if (width <= slice + kSlack)
        return across;
    std::vector<double> edges;
    std::vector<std::pair<double, double>> spans;
    collectCellEdges(doc, doc.rootFrame(), edges, spans);
    std::erase_if(edges, [&spans](double x) {
        return std::any_of(spans.begin(), spans.end(),
                           [x](const auto& s) { return s.first < x - kSlack && x + kSlack < s.second; });
    });
    std::sort(edges.begin(), edges.end());
    while (width > across.back() + slice + kSlack) {
        const double start = across.back();
        double cut = start + slice;
        // The right-most edge inside the page, if the page keeps a fair part.
        const auto past = std::upper_bound(edges.begin(), edges.end(), start + slice);
        if (past != edges.begin() && *std::prev(past) > start + slice / 4)
            cut = *std::prev(past);
        across.push_back(cut);
    }
    return across;
}

// For every band down, how far right its text reaches: the pages across that
// lie beyond are blank and are not printed.
std::vector<double> bandRights(QTextDocument& doc, double bandHeight, int bands)
{
    std::vector<double> rights(size_t(std::max(bands, 1)), 0.0);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        const int first = std::clamp(int(r.top() / bandHeight), 0, int(rights.size()) - 1);
        const int last = std::clamp(int(r.bottom() / bandHeight), 0, int(rights.size()) - 1);
        for (int i = first; i <= last; ++i)
            rights[size_t(i)] = std::max(rights[size_t(i)], r.right());
    }
    return rights;
}
}  // namespace

QString ReportHtmlForLayout(const QString& html)
{
    static const QRegularExpression bareNbsp(QStringLiteral("&nbsp(?![;\\w])"));
    // The text layout keeps a <nobr> cell on one line but sizes the table as
    // if it could wrap, so a wide table would overprint its cells instead of
    // growing: the cell itself is told not to wrap.
    static const QRegularExpression nobrCell(QStringLiteral("<(t[dh])((?:(?!style\\s*=)[^>])*)>(\\s*<nobr>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString text = html;
    text.replace(bareNbsp, QStringLiteral("&nbsp;"));
    text.replace(nobrCell, QStringLiteral("<\\1\\2 style=\"white-space:nowrap\">\\3"));
    return text;
}

void LoadReportDocument(QTextDocument& doc, const QString& html)
{
    // The text layout's own default also breaks inside a word when a column
    // is narrow; between words only, a table grows instead.
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    doc.setHtml(ReportHtmlForLayout(html));
}

QPageLayout DefaultReportPaper()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 12, 15),
                       QPageLayout::Millimeter);
}

TReportPageFit FitReportToPage(QTextDocument& doc, const QPageLayout& paper, bool chooseOrientation)
{
    TReportPageFit fit;
    fit.layout = paper;
    if (chooseOrientation) {
        QPageLayout portrait = paper;
        portrait.setOrientation(QPageLayout::Portrait);
        const double pw = paintSize(portrait).width();
        fit.layout = portrait;
        if (neededWidth(doc, pw) > pw + kSlack)
            fit.layout.setOrientation(QPageLayout::Landscape);
    }
    const QSizeF page = paintSize(fit.layout);
    fit.pageWidth = page.width();
    const double natural = neededWidth(doc, page.width());
    if (natural > page.width() + kSlack)
        fit.scale = std::max(page.width() / natural, kMinReportScale);
    fit.sliceWidth = page.width() / fit.scale;
    // The page in layout pixels keeps the paper's proportions, so that the
    // mapping of it onto the paper shrinks both ways alike.
    fit.sliceHeight = fit.sliceWidth * page.height() / page.width();
    doc.setPageSize(QSizeF(fit.sliceWidth, fit.sliceHeight));
    fit.contentWidth = doc.size().width();
    fit.pagesDown = std::max(doc.pageCount(), 1);
    fit.across = pagesAcross(doc, fit.contentWidth, fit.sliceWidth);
    return fit;
}

QPageLayout ReportPageLayout(const QString& html, const QPageLayout& paper)
{
    QTextDocument doc;
    LoadReportDocument(doc, html);
    return FitReportToPage(doc, paper, true).layout;
}

int PrintReportPages(QTextDocument& doc, const TReportPageFit& fit, QPagedPaintDevice& device)
{
    QPainter painter(&device);
    if (!painter.isActive())
        return 0;
    const double toDevice =
        device.pageLayout().paintRectPixels(device.logicalDpiX()).width() / fit.sliceWidth;
    const std::vector<double> rights = bandRights(doc, fit.sliceHeight, fit.pagesDown);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    int printed = 0;
    for (int band = 0; band < fit.pagesDown; ++band) {
        for (size_t j = 0; j < fit.across.size(); ++j) {
            const double left = fit.across[j];
            if (j > 0 && left >= rights[size_t(band)] - kSlack)
                break;
            // The last page across keeps the table's right border, which the
            // layout may put just past the width (the margin has the room).
            const bool last = j + 1 == fit.across.size();
            const double width = last ? fit.sliceWidth + kBorderRoom : std::min(fit.across[j + 1] - left, fit.sliceWidth);
            if (printed > 0 && !device.newPage())
                return printed;
            const QRectF clip(left, band * fit.sliceHeight, width, fit.sliceHeight);
            painter.save();
            painter.scale(toDevice, toDevice);
            painter.translate(-clip.topLeft());
            painter.setClipRect(clip);
            context.clip = clip;
            doc.documentLayout()->draw(&painter, context);
            painter.restore();
            ++printed;
        }
    }
    return printed;
}

void PrintReport(const QString& html, QPagedPaintDevice& device)
{
    QTextDocument doc;
    LoadReportDocument(doc, html);
    const TReportPageFit fit = FitReportToPage(doc, device.pageLayout(), false);
    PrintReportPages(doc, fit, device);
}

bool WriteReportPdf(const QString& path, const QString& html, const QString& creator, QString* error)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        *error = QStringLiteral("PDF output needs the Qt GUI application (offscreen platform)");
        return false;
    }
    // Written beside the target and then put in its place: a failure leaves
    // any earlier file as it was.
    QSaveFile file(NormalizePath(path));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        QTextDocument doc;
        LoadReportDocument(doc, html);
        const TReportPageFit fit = FitReportToPage(doc, DefaultReportPaper(), true);
        QPdfWriter writer(&file);
        writer.setPageLayout(fit.layout);
        writer.setResolution(300);
        writer.setCreator(creator);
        if (PrintReportPages(doc, fit, writer) == 0) {
            *error = QStringLiteral("cannot write %1: nothing printed").arg(path);
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
