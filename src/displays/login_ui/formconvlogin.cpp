/*
 * Builds the registration dialog: a calendar for the date and two lists, operators and duties,
 * filled from the project description when the dialog is constructed. Each list row stands for the
 * element at the same index in a vector kept beside it, so the selection is read back by the
 * current row. The login button takes both selected elements and the calendar date, registers them
 * with the shift schedule and accepts. If either selection is missing it rejects instead. Cancel
 * starts disabled and is enabled by the first registration, so on a later showing the dialog can
 * be left without registering.
 */
#include "displays/login_ui/formconvlogin.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "config/ui/ui_common.h"
#include "config/xml_doc.h"
#include "displays/login_ui/ufrcalendar.h"
#include "displays/smen_shedule.h"

namespace {
// Fills a list with the children of root/<group> named exactly <item>, in
// document order; the first one is selected.
void FillList(const QDomDocument& project, const QString& group, const QString& item, QListWidget* list,
              std::vector<QDomElement>& elements)
{
    // A null document, or one without the group element, returns before anything is cleared, so
    // the list and its element vector keep what they held.
    if (project.isNull())
        return;
    const QDomElement parent = FirstChildNamed(project.documentElement(), group);
    if (parent.isNull())
        return;
    // The widget and the vector are cleared and filled together, so row i and elements[i] stay the
    // same element; ElementOf relies on this.
    list->clear();
    elements.clear();
    ForEachChildNamed(parent, item, [&](const QDomElement& e) {
        list->addItem(ElementText(e));
        elements.push_back(e);
    });
    // With row 0 current, confirming without touching the list registers the first entry.
    if (list->count() > 0)
        list->setCurrentRow(0);
}

QDomElement ElementOf(const QListWidget* list, const std::vector<QDomElement>& elements)
{
    const int row = list->currentRow();
    // currentRow() is -1 when no row is current; that, or a row beyond the vector, gives a null
    // element, which btnLoginClick takes as no choice.
    return row >= 0 && row < static_cast<int>(elements.size()) ? elements[row] : QDomElement();
}
}  // namespace

TConvLoginForm::TConvLoginForm(const QDomDocument& project, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConvLoginForm"));
    setWindowTitle(QStringLiteral("Регистрация в АРМ оператора конвейерных весов"));
    // No minimize or maximize hints, and the window stays above others.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlMain"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto* lblDate = new QLabel(QStringLiteral("Дата"), panel);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    auto* pnlCalendar = new QFrame(panel);
    pnlCalendar->setObjectName(QStringLiteral("pnlCalendar"));
    pnlCalendar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlCalendar->setFixedSize(234, 289);
    frCalendar_ = new TfrCalendar(pnlCalendar);
    auto* calLayout = new QVBoxLayout(pnlCalendar);
    calLayout->setContentsMargins(2, 2, 2, 2);
    calLayout->addWidget(frCalendar_, 0, Qt::AlignCenter);
    lblDate->setBuddy(frCalendar_);

    auto* lblOp = new QLabel(QStringLiteral("Оператор"), panel);
    lblOp->setObjectName(QStringLiteral("lblOp"));
    lbUsers_ = new QListWidget(panel);
    lbUsers_->setObjectName(QStringLiteral("lbUsers"));
    lbUsers_->setMinimumWidth(233);
    lbUsers_->setFixedHeight(161);
    lblOp->setBuddy(lbUsers_);
    auto* Label1 = new QLabel(QStringLiteral("Смена"), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    lbDuties_ = new QListWidget(panel);
    lbDuties_->setObjectName(QStringLiteral("lbDuties"));
    lbDuties_->setMinimumWidth(233);
    lbDuties_->setFixedHeight(97);
    Label1->setBuddy(lbDuties_);

    btnLogin_ = new QPushButton(QStringLiteral("Регистрация"), panel);
    btnLogin_->setObjectName(QStringLiteral("btnLogin"));
    btnCancel_ = new QPushButton(QStringLiteral("Отмена"), panel);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnLogin_, btnCancel_}) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        b->setMinimumSize(110, 30);
    }
    btnLogin_->setDefault(true);
    // Enabled only in btnLoginClick, after a registration has been made.
    btnCancel_->setEnabled(false);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(12, 10, 12, 12);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    grid->addWidget(lblDate, 0, 0);
    // The calendar spans rows 1 to 4 of column 0; the labels and lists stack in column 1 beside
    // it.
    grid->addWidget(pnlCalendar, 1, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(lblOp, 0, 1);
    grid->addWidget(lbUsers_, 1, 1);
    grid->addWidget(Label1, 2, 1);
    grid->addWidget(lbDuties_, 3, 1);
    grid->setRowStretch(1, 161);
    grid->setRowStretch(3, 97);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnLogin_);
    buttons->addWidget(btnCancel_);
    grid->addLayout(buttons, 5, 0, 1, 2);
    // Row 4 holds nothing and keeps at least 8 pixels between the lists and the buttons.
    grid->setRowMinimumHeight(4, 8);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(panel);
    // A fixed border: the design size, or more when the fonts need it.
    const QSize hint = sizeHint();
    // sizeHint is taken after the layout is complete; a hint of 540x400 gives a fixed size of
    // 540x411.
    setFixedSize(std::max(524, hint.width()), std::max(411, hint.height()));

    connect(btnLogin_, &QPushButton::clicked, this, &TConvLoginForm::btnLoginClick);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after the list widgets exist, because FillList writes into them.
    FormCreate(project);
    NameControlsForAccessibility(this);
}

void TConvLoginForm::FormCreate(const QDomDocument& project)
{
    FillList(project, QStringLiteral("operators"), QStringLiteral("operator"), lbUsers_, operators_);
    FillList(project, QStringLiteral("duties"), QStringLiteral("duty"), lbDuties_, duties_);
}

QDomElement TConvLoginForm::SelectedOperator() const { return ElementOf(lbUsers_, operators_); }

QDomElement TConvLoginForm::SelectedDuty() const { return ElementOf(lbDuties_, duties_); }

void TConvLoginForm::btnLoginClick()
{
    const QDomElement oper = SelectedOperator();
    const QDomElement duty = SelectedDuty();
    if (oper.isNull() || duty.isNull()) {
        // Nothing to register with: the caller takes this like a cancel.
        reject();
        return;
    }
    // Once enabled it stays so for later showings of the dialog.
    btnCancel_->setEnabled(true);
    // RegDate changes only on this path, so a rejected attempt keeps the previous date.
    RegDate = frCalendar_->GetDate();
    // Registration comes before accept(), so exec() returns Accepted only after the schedule has
    // recorded it.
    SmenShedule.Register(oper, duty, RegDate);
    accept();
}

void TConvLoginForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The login button is also the default, so Enter registers at once.
    btnLogin_->setFocus(Qt::OtherFocusReason);
}
