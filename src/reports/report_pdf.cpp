#include "reports/report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QSaveFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>
#include <algorithm>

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
// table cannot be narrowed to w).
double neededWidth(QTextDocument& doc, double w)
{
    doc.setPageSize(QSizeF());
    doc.setTextWidth(w);
    return std::max(doc.size().width(), doc.idealWidth());
}

// Half a pixel of slack against rounding in the layout.
constexpr double kSlack = 0.5;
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
        if (neededWidth(doc, pw) <= pw + kSlack) {
            fit.layout = portrait;
        } else {
            fit.layout = paper;
            fit.layout.setOrientation(QPageLayout::Landscape);
        }
    }
    const QSizeF page = paintSize(fit.layout);
    fit.pageWidth = page.width();
    fit.contentWidth = neededWidth(doc, page.width());
    double width = page.width();
    if (fit.contentWidth > page.width() + kSlack) {
        width = fit.contentWidth;
        fit.scale = page.width() / fit.contentWidth;
    }
    // The page in layout pixels keeps the paper's proportions, so that the
    // printer's mapping of it onto the paper shrinks both ways alike.
    doc.setPageSize(QSizeF(width, width * page.height() / page.width()));
    return fit;
}

QPageLayout ReportPageLayout(const QString& html, const QPageLayout& paper)
{
    QTextDocument doc;
    doc.setHtml(ReportHtmlForLayout(html));
    return FitReportToPage(doc, paper, true).layout;
}

void PrintReport(const QString& html, QPagedPaintDevice& device)
{
    QTextDocument doc;
    doc.setHtml(ReportHtmlForLayout(html));
    FitReportToPage(doc, device.pageLayout(), false);
    doc.print(&device);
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
        doc.setHtml(ReportHtmlForLayout(html));
        const TReportPageFit fit = FitReportToPage(doc, DefaultReportPaper(), true);
        QPdfWriter writer(&file);
        writer.setPageLayout(fit.layout);
        writer.setResolution(300);
        writer.setCreator(creator);
        doc.print(&writer);
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
