#include "viewers/reports_ui/report_printing.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "reports/report_pdf.h"

namespace {
// The paper of the printer in the orientation the page rule gives the report.
void fitPrinter(QPrinter& printer, const QString& html)
{
    QPageLayout paper = DefaultReportPaper();
    paper.setPageSize(printer.pageLayout().pageSize());
    printer.setPageLayout(ReportPageLayout(html, paper));
}
}  // namespace

void PreviewReport(QWidget* parent, const QString& html)
{
    QPrinter printer(QPrinter::HighResolution);
    fitPrinter(printer, html);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("ReportPreview"));
    preview.setWindowTitle(QStringLiteral("Предварительный просмотр"));
    // The page as the user sets it in the preview (paper, orientation),
    // the report scaled to its width.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&html](QPrinter* p) { PrintReport(html, *p); });
    preview.resize(900, 700);
    preview.exec();
}

bool PrintReportNow(const QString& html, QString* error)
{
    if (QPrinterInfo::defaultPrinter().isNull()) {
        *error = QStringLiteral("Принтер не найден");
        return false;
    }
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    fitPrinter(printer, html);
    PrintReport(html, printer);
    if (printer.printerState() == QPrinter::Error) {
        *error = QStringLiteral("Не удалось напечатать отчет");
        return false;
    }
    return true;
}
