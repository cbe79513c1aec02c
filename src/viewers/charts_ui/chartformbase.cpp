/*
 * Builds the window both chart kinds share and drives it. The constructor lays out the plant panel
 * and the chart panel and wires each control to a handler; the derived window adds its fields and
 * then calls FinishCreate, which loads the project once, fills the tree and lays out. The chart
 * box paints model_ and reports the mouse; the handlers turn a position into a moment and a value
 * through the chart geometry and pass them to the derived window's CursorText and ChartClicked.
 * Track bar moves and resizes go through Layout, which refreshes the scale label, the read-out
 * position and the picture.
 */
#include "viewers/charts_ui/chartformbase.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/eventsink.h"
#include "config/ui/ui_common.h"
#include "config/xml_doc.h"
#include "viewers/charts/chart_texts.h"
#include "viewers/charts_ui/chartbox.h"
#include "viewers/charts_ui/mytrackbar.h"

namespace {
// Stored on floor nodes; any index outside conveyors_ makes SelectedConveyor return a null
// element.
constexpr int kNoConveyor = -1;
}

TChartFormBase::TChartFormBase(TdmDB& db, TChartKind kind, const QString& caption, QWidget* parent)
    : QWidget(parent), db_(db), kind_(kind)
{
    setWindowTitle(caption);
    // The chart box created below keeps a reference to model_ and reads kind from it when it
    // computes its drawing area.
    model_.kind = kind;

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);

    // Left: the plant, the interval, the refresh button.
    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("PanelLeft"));
    left->setMinimumWidth(240);
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(4, 4, 4, 4);
    PlantTitle = new QLabel(left);
    PlantTitle->setObjectName(QStringLiteral("PlantTitle"));
    PlantTitle->setWordWrap(true);
    QFont titleFont = PlantTitle->font();
    titleFont.setBold(true);
    PlantTitle->setFont(titleFont);
    leftBox->addWidget(PlantTitle);
    floor_tree = new QTreeWidget(left);
    floor_tree->setObjectName(QStringLiteral("floor_tree"));
    floor_tree->setHeaderHidden(true);
    floor_tree->setAccessibleName(QStringLiteral("Объекты"));
    leftBox->addWidget(floor_tree, 1);
    grpInterval = new QGroupBox(QStringLiteral(" Интервал времени "), left);
    grpInterval->setObjectName(QStringLiteral("grpInterval"));
    intervalForm_ = new QFormLayout(grpInterval);
    intervalForm_->setRowWrapPolicy(QFormLayout::WrapLongRows);
    edtBeginDate = new QDateEdit(grpInterval);
    edtBeginDate->setObjectName(QStringLiteral("edtBeginDate"));
    edtBeginDate->setCalendarPopup(true);
    edtBeginDate->setDisplayFormat(QStringLiteral("dd MMMM yyyy"));
    auto* lblBeginDate = new QLabel(QStringLiteral("Начальная дата"), grpInterval);
    lblBeginDate->setBuddy(edtBeginDate);
    intervalForm_->addRow(lblBeginDate, edtBeginDate);
    leftBox->addWidget(grpInterval);
    buttonRefresh = new QPushButton(QStringLiteral("Обновить данные"), left);
    buttonRefresh->setObjectName(QStringLiteral("buttonRefresh"));
    // Disabled until a conveyor node is current; floor_treeChange switches it.
    buttonRefresh->setEnabled(false);
    leftBox->addWidget(buttonRefresh);

    // Right: the header with the interval labels, the track bar and the chart.
    auto* right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("PanelRight"));
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 4, 4, 4);
    rightBox->setSpacing(2);
    PanelChartHeader = new QLabel(right);
    PanelChartHeader->setObjectName(QStringLiteral("PanelChartHeader"));
    PanelChartHeader->setAlignment(Qt::AlignCenter);
    PanelChartHeader->setFrameShape(QFrame::StyledPanel);
    QFont headerFont = PanelChartHeader->font();
    headerFont.setBold(true);
    PanelChartHeader->setFont(headerFont);
    // Room for the bold line; ChartPicture also uses this panel's height as the band drawn above
    // the chart.
    PanelChartHeader->setMinimumHeight(QFontMetrics(headerFont).height() + 12);
    PanelChartHeader->setAccessibleDescription(QStringLiteral("Заголовок диаграммы"));
    auto* headerBox = new QHBoxLayout(PanelChartHeader);
    headerBox->setContentsMargins(2, 0, 2, 0);
    LabelDT1 = new QLabel(PanelChartHeader);
    LabelDT1->setObjectName(QStringLiteral("LabelDT1"));
    LabelDT2 = new QLabel(PanelChartHeader);
    LabelDT2->setObjectName(QStringLiteral("LabelDT2"));
    LabelDT1->setAccessibleDescription(QStringLiteral("Начало интервала"));
    LabelDT2->setAccessibleDescription(QStringLiteral("Конец интервала"));
    headerBox->addWidget(LabelDT1);
    headerBox->addStretch(1);
    headerBox->addWidget(LabelDT2);
    rightBox->addWidget(PanelChartHeader);

    chartRow_ = new QHBoxLayout;
    chartRow_->setSpacing(2);
    TrackScale = new TMyTrackBar(right);
    TrackScale->setObjectName(QStringLiteral("TrackScale"));
    TrackScale->setAccessibleName(QStringLiteral("Масштаб"));
    TrackScale->setToolTip(QStringLiteral("Масштаб"));
    chartRow_->addWidget(TrackScale);
    pbOsc = new TChartBox(model_, right);
    pbOsc->setObjectName(QStringLiteral("pbOsc"));
    pbOsc->setContextMenuPolicy(Qt::CustomContextMenu);
    chartRow_->addWidget(pbOsc, 1);
    rightBox->addLayout(chartRow_, 1);

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // Starting widths of the two panels; the stretch factors give any extra width to the chart
    // side only.
    splitter->setSizes({260, 800});

    // Parented to the window and put in no layout, so PlaceCursorLabel can move it freely over the
    // chart.
    LabelCursorProd = new QLabel(QStringLiteral("---"), this);
    LabelCursorProd->setObjectName(QStringLiteral("LabelCursorProd"));
    LabelCursorProd->setAccessibleDescription(QStringLiteral("Курсор"));
    LabelCursorProd->setAutoFillBackground(true);
    LabelCursorProd->setFrameShape(QFrame::Box);
    LabelCursorProd->setMargin(2);

    sbStatus = new QStatusBar(this);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setSizeGripEnabled(false);
    // The bar paints its message itself: its accessible name is that message.
    sbStatus->setAccessibleDescription(QStringLiteral("Строка состояния"));
    // Keeps the accessible name equal to the current message, empty once the message is cleared.
    connect(sbStatus, &QStatusBar::messageChanged, sbStatus, [this](const QString& text) { sbStatus->setAccessibleName(text); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(splitter, 1);
    outer->addWidget(sbStatus);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pumRefresh = PopupMenu1->addAction(QStringLiteral("Обновить данные"));
    pumRefresh->setObjectName(QStringLiteral("pumRefresh"));
    pumCopyToClibboard = PopupMenu1->addAction(QStringLiteral("Скопировать диаграмму в буфер обмена"));
    pumCopyToClibboard->setObjectName(QStringLiteral("pumCopyToClibboard"));

    // Double-clicking a node, the button and the menu item all call the derived window's LoadData.
    connect(floor_tree, &QTreeWidget::currentItemChanged, this, [this] { floor_treeChange(); });
    connect(floor_tree, &QTreeWidget::itemDoubleClicked, this, [this] { LoadData(); });
    connect(buttonRefresh, &QPushButton::clicked, this, [this] { LoadData(); });
    connect(pumRefresh, &QAction::triggered, this, [this] { LoadData(); });
    connect(pumCopyToClibboard, &QAction::triggered, this, [this] { CopyToClipboard(); });
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenuShown(); });
    // The request position is in box coordinates; popup needs global ones.
    connect(pbOsc, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenu1->popup(pbOsc->mapToGlobal(pos)); });
    connect(TrackScale, &QSlider::valueChanged, this, [this](int position) { TrackScaleChange(position); });
    connect(pbOsc, &TChartBox::MouseMoved, this, [this](QPoint pos) { pbOscMouseMove(pos); });
    connect(pbOsc, &TChartBox::LeftPressed, this, [this](QPoint pos) { pbOscMouseDown(pos); });
    // A resize only relayouts; the geometry is computed again from the new size on each paint.
    connect(pbOsc, &TChartBox::Resized, this, [this] { Layout(); });
}

TChartFormBase::~TChartFormBase()
{
    // Clear the clipboard only while it still holds this window's picture.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboardData_ && clipboard && clipboard->mimeData() == clipboardData_)
        clipboard->clear();
}

void TChartFormBase::FinishCreate()
{
    // The tree goes first so that a selection exists before Layout computes the scale label.
    BuildTree();
    Layout();
}

void TChartFormBase::BuildTree()
{
    // The project file is read once per window; later calls reuse xmlProject_. On a load failure
    // an error box is shown and the tree is left as it was.
    if (!projectLoaded_) {
        TXmlLoadResult loaded = LoadXmlFile(QStringLiteral("project/project.xml"));
        if (!loaded.ok()) {
            ConvMessageBox(this, QStringLiteral("Ошибка открытия проекта"), QStringLiteral("Ошибка"),
                           QMessageBox::Critical);
            return;
        }
        xmlProject_ = std::move(loaded.doc);
        projectLoaded_ = true;
    }
    const TChartTree tree = BuildChartTree(xmlProject_, kind_);
    PlantTitle->setText(tree.plantTitle);
    // conveyors_ is cleared together with the tree so that the indexes stored in the nodes match
    // it.
    floor_tree->clear();
    conveyors_.clear();
    QTreeWidgetItem* firstConveyor = nullptr;
    QTreeWidgetItem* firstFloor = nullptr;
    for (const TChartFloorNode& floor : tree.floors) {
        auto* floorItem = new QTreeWidgetItem(floor_tree, QStringList(floor.caption));
        floorItem->setData(0, Qt::UserRole, kNoConveyor);
        if (!firstFloor)
            firstFloor = floorItem;
        for (const TChartConveyorNode& conv : floor.conveyors) {
            auto* item = new QTreeWidgetItem(floorItem, QStringList(conv.caption));
            // A conveyor node stores its index into conveyors_; SelectedConveyor reads it back.
            item->setData(0, Qt::UserRole, static_cast<int>(conveyors_.size()));
            conveyors_.push_back(conv.element);
            if (!firstConveyor)
                firstConveyor = item;
        }
        floorItem->setExpanded(true);
    }
    // The first conveyor becomes current when there is one, otherwise the first floor.
    if (firstFloor)
        floor_tree->setCurrentItem(firstFloor);
    if (firstConveyor)
        floor_tree->setCurrentItem(firstConveyor);
    // Called directly so the button matches the selection even where no current-item change signal
    // fires, as with an empty tree.
    floor_treeChange();
}

QDomElement TChartFormBase::SelectedConveyor() const
{
    const QTreeWidgetItem* item = floor_tree->currentItem();
    if (!item)
        return {};
    const int index = item->data(0, Qt::UserRole).toInt();
    // Covers floor nodes (kNoConveyor) and any stale index.
    if (index < 0 || index >= static_cast<int>(conveyors_.size()))
        return {};
    return conveyors_[static_cast<size_t>(index)];
}

QString TChartFormBase::SelectedCaption() const
{
    const QTreeWidgetItem* item = floor_tree->currentItem();
    // A floor node gives its own caption too.
    return item ? item->text(0) : QString();
}

void TChartFormBase::floor_treeChange()
{
    buttonRefresh->setEnabled(!SelectedConveyor().isNull());
}

void TChartFormBase::ApplySettings(const TChartSettings& settings)
{
    koeff_ = settings.koeff;
    scaleBase_ = settings.scaleBase;
    model_.scaleMax = scaleBase_;
    dim_ = settings.dim;
    valueFormat_ = settings.valueFormat;
    // Without the blocker setValue would emit valueChanged and recompute scaleMax from the
    // position; scaleMax is already set to the base above, which is what position 10 gives.
    // Callers run Layout afterwards.
    const QSignalBlocker block(TrackScale);
    TrackScale->setValue(kTrackDefault);
}

void TChartFormBase::Layout()
{
    // The label follows model_.scaleMax, so it is current only after Layout has run.
    model_.scaleLabel = ScaleLabelText(model_.scaleMax, dim_);
    PlaceCursorLabel();
    pbOsc->update();
}

void TChartFormBase::PlaceCursorLabel()
{
    // For the per-minute kind the read-out has its own panel and is not moved.
    if (!CursorOnChart())
        return;
    // The read-out sits in the bottom right corner of the chart.
    LabelCursorProd->adjustSize();
    // Maps the box's bottom-right corner into window coordinates: with the box 600 by 400 at (270,
    // 30) and the label 120 by 40, the corner is (870, 430) and the label goes to (749, 389).
    const QPoint corner = pbOsc->mapTo(this, QPoint(pbOsc->width(), pbOsc->height()));
    LabelCursorProd->move(corner - QPoint(LabelCursorProd->width() + 1, LabelCursorProd->height() + 1));
    // Puts the label above the window's other children, among them the splitter holding the chart.
    LabelCursorProd->raise();
}

void TChartFormBase::TrackScaleChange(int position)
{
    // Computed from the base, not the current maximum, so repeated moves do not compound.
    model_.scaleMax = ScaleMaxOfPosition(position, scaleBase_);
    Layout();
}

TDateTime TChartFormBase::MomentAt(int x) const
{
    // CursorSeconds turns x into whole seconds from the chart's begin; they are added to the begin
    // time.
    return IncSecondDT(model_.beginTime, CursorSeconds(pbOsc->ChartRect(), model_.TotalSeconds(), x));
}

void TChartFormBase::pbOscMouseMove(QPoint pos)
{
    // With beginTime still 0 there is no interval to point into, and the read-out is left as it
    // is.
    if (model_.beginTime == 0)
        return;
    // The box's height is passed so that the bottom of the surface reads as 0.
    const double value = CursorValue(pbOsc->ChartRect(), pbOsc->height(), pos.y(), model_.scaleMax);
    LabelCursorProd->setText(CursorText(MomentAt(pos.x()), value));
    PlaceCursorLabel();
}

void TChartFormBase::pbOscMouseDown(QPoint pos)
{
    // No button check is needed: the box emits LeftPressed only for the left button.
    ChartClicked(MomentAt(pos.x()));
}

QImage TChartFormBase::ChartPicture()
{
    // Drawn from the model, so the read-out over the chart never shows in it.
    const int band = PanelChartHeader->height();
    // As wide as the box and taller by the header band, which holds the caption and the two
    // interval labels.
    QImage image(pbOsc->width(), band + pbOsc->height(), QImage::Format_RGB32);
    image.fill(PanelChartHeader->palette().color(QPalette::Window));
    QPainter p(&image);
    // Shifts the chart's drawing below the band; the transform is reset before the header texts go
    // into the band.
    p.translate(0, band);
    DrawChart(p, pbOsc->size(), pbOsc->font(), pbOsc->palette().color(QPalette::Base), model_);
    p.resetTransform();
    p.setFont(PanelChartHeader->font());
    p.setPen(PanelChartHeader->palette().color(QPalette::WindowText));
    p.drawText(QRect(0, 0, image.width(), band), Qt::AlignCenter, PanelChartHeader->text());
    p.setFont(LabelDT1->font());
    // The 2-pixel inset matches the margins of the header's own layout.
    const QRect inner(2, 0, image.width() - 4, band);
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, LabelDT1->text());
    p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, LabelDT2->text());
    return image;
}

void TChartFormBase::CopyToClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setImage(ChartPicture());
    // Recorded so that the destructor can tell whether the clipboard still holds this picture.
    clipboardData_ = clipboard->mimeData();
}

void TChartFormBase::ShowStatus(const QString& text)
{
    sbStatus->showMessage(text);
    // The log entry is filed under the object name, or under the title when the window has none.
    LogAdd(objectName().isEmpty() ? windowTitle() : objectName(), text);
}

void TChartFormBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Accessibility names are given once; Layout runs on every show because the sizes may have
    // changed meanwhile.
    if (!shownOnce_) {
        shownOnce_ = true;
        NameControlsForAccessibility(this);
    }
    Layout();
}
