/*
 * The hourly chart window: it adds a day count to the interval and starts on today with 24 hours.
 * LoadData reads the selected conveyor's settings, loads the hour records between the begin date
 * and the derived end, and turns them into one-hour bars scaled by koeff.
 */
#include "viewers/charts_ui/formconvgraphunit.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "config/clock.h"
#include "storage/datamoduledb.h"
#include "viewers/charts/chart_data.h"
#include "viewers/charts/chart_texts.h"
#include "viewers/charts_ui/chartbox.h"

TFormConvGraph::TFormConvGraph(TdmDB& db, QWidget* parent)
    : TChartFormBase(db, TChartKind::Hourly, QStringLiteral("Конвейерные весы - почасовая статистика"), parent)
{
    setObjectName(QStringLiteral("FormConvGraph"));
    setMinimumSize(800, 400);
    resize(1000, 600);

    udEndTime = new QSpinBox(grpInterval);
    udEndTime->setObjectName(QStringLiteral("udEndTime"));
    udEndTime->setRange(1, 31);
    udEndTime->setValue(1);
    // The spin box's own line edit: LoadData parses its raw text with DayCountOf and writes the
    // clamped count back into the spin box.
    edtDayCount = udEndTime->findChild<QLineEdit*>();
    edtDayCount->setObjectName(QStringLiteral("edtDayCount"));
    auto* lblDays = new QLabel(QStringLiteral("Дней"), grpInterval);
    lblDays->setBuddy(udEndTime);
    intervalForm_->addRow(lblDays, udEndTime);

    QPalette pale = LabelCursorProd->palette();
    pale.setColor(QPalette::Window, QColor(204, 255, 204));
    LabelCursorProd->setPalette(pale);

    // Until the first load the chart shows today's 24 hours on a scale of 200.
    const TDateTime today = DateOf(Clock().Now());
    model_.beginTime = today;
    model_.hourCount = 24;
    model_.scaleMax = 200;
    edtBeginDate->setDate(ToQDateTime(today).date());
    FinishCreate();
}

void TFormConvGraph::LoadData()
{
    const QDomElement conveyer = SelectedConveyor();
    if (conveyer.isNull())
        return;
    model_.beginTime = FromQDate(edtBeginDate->date());
    // "45" gives 31 and "abc" gives 1; 31 days makes 744 hours.
    const int days = DayCountOf(edtDayCount->text());
    udEndTime->setValue(days);
    model_.hourCount = days * 24;
    const TDateTime end = ChartIntervalEnd(model_.beginTime, model_.hourCount);
    LabelDT1->setText(DayLabelText(model_.beginTime));
    LabelDT2->setText(DayLabelText(end));
    PanelChartHeader->setText(SelectedCaption());

    const TChartSettings settings = ReadChartSettings(conveyer, TChartKind::Hourly);
    ApplySettings(settings);
    // An address the device cannot hold stops before the database, after the header texts and
    // settings are applied.
    if (!settings.Usable()) {
        Layout();
        return;
    }
    hourBars_.clear();
    // When the connection fails, hourBars_ stays empty and no bars are drawn.
    if (db_.Connect(true))
        hourBars_ = LoadHourBars(db_, settings.channel, settings.terminal, model_.beginTime, end);
    RebuildBars();
    Layout();
}

void TFormConvGraph::RebuildBars()
{
    model_.bars.clear();
    model_.bars.reserve(hourBars_.size());
    for (const THourBar& b : hourBars_)
        model_.bars.push_back({b.dt, static_cast<double>(b.fiscsumm) * koeff_, 3600});
}

QString TFormConvGraph::CursorText(TDateTime t, double value) const
{
    return HourlyCursorText(t, value, valueFormat_, dim_);
}
