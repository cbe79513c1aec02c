/*
 * Builds the about dialog with two tabs. The first holds a logo drawn at run time, bold labels,
 * two contact memos with clickable link labels, and a configuration memo. The second shows a
 * license text. The labels and the license are refilled by FormShow on every showing, so version
 * data and license file edits appear without rebuilding the dialog. TLinkLabel turns its caption
 * into a URL through LinkTarget. DecodeLicenseText picks UTF-8 or cp1251 for the license bytes.
 */
#include "shell/dialogs/about.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/paths.h"
#include "config/ui/ui_common.h"
#include "shell/version_info.h"

namespace {
// A relative path, so it is resolved against the current working directory when the dialog is
// shown.
const QString kLicenseFile = QStringLiteral("license.txt");

// A label that opens its caption with the desktop's handler; hot while the
// mouse is over it.
class TLinkLabel : public QLabel {
public:
    // Keyboard-reachable through Tab focus. The tooltip shows the URL the caption maps to, and the
    // text starts in the window-text colour.
    TLinkLabel(const QString& name, const QString& caption, QWidget* parent) : QLabel(caption, parent)
    {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAlignment(Qt::AlignCenter);
        setAccessibleName(caption);
        setToolTip(LinkTarget(caption).toString());
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
        setColour(palette().color(QPalette::WindowText));
    }

protected:
    // Takes the Link role from the palette while the pointer is over the label.
    void enterEvent(QEnterEvent* e) override
    {
        setColour(palette().color(QPalette::Link));
        QLabel::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        // The widget palette's WindowText now holds the link colour, so the original colour is
        // read from the application palette.
        setColour(QApplication::palette().color(QPalette::WindowText));
        QLabel::leaveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Opens only when the left button is released inside the label, so pressing and dragging
        // away cancels.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            QDesktopServices::openUrl(LinkTarget(text()));
        QLabel::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Return, Enter and Space open the link and consume the key.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            QDesktopServices::openUrl(LinkTarget(text()));
            return;
        }
        QLabel::keyPressEvent(e);
    }

private:
    // Replaces only WindowText in a copy of the label's palette, then reapplies it.
    void setColour(const QColor& c)
    {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, c);
        setPalette(pal);
    }
};

// Centred, word-wrapped bold text. With navy set, the text colour is RGB 0,0,128.
QLabel* BoldLabel(const QString& name, QWidget* parent, bool navy)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    if (navy) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
        l->setPalette(pal);
    }
    return l;
}

// Borderless memos pass for labels: no frame, no scroll bars, a transparent base and an unfilled
// viewport. Framed ones always show a vertical scroll bar.
QPlainTextEdit* ReadOnlyMemo(const QString& name, const QString& text, QWidget* parent, bool borderless)
{
    auto* m = new QPlainTextEdit(text, parent);
    m->setObjectName(name);
    m->setReadOnly(true);
    if (borderless) {
        m->setFrameShape(QFrame::NoFrame);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The text lies on the page itself, like a label.
        QPalette pal = m->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        m->setPalette(pal);
        m->viewport()->setAutoFillBackground(false);
    } else {
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    return m;
}
}  // namespace

// Tries strict UTF-8 first and drops a leading U+FEFF. On any decoding error the whole input is
// decoded as cp1251 instead. A cp1251 byte of 0xC0 or above followed by an ASCII byte is never
// valid UTF-8, so such text falls back. Plain ASCII decodes the same either way.
QString DecodeLicenseText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    return FromCp1251(bytes);
}

QUrl LinkTarget(const QString& caption)
{
    const QString c = caption.trimmed();
    if (c.contains(QLatin1Char(':')))
        return QUrl(c);
    if (c.contains(QLatin1Char('@')))
        return QUrl(QStringLiteral("mailto:") + c);
    return QUrl(QStringLiteral("https://") + c);
}

// All coordinates are fractions of size. For the 160x80 used here, the drum radius is 7.2 and the
// belt runs from (19.2, 54.4) to (140.8, 20.8).
QPixmap DrawLogo(const QSize& size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const QColor navy(0, 0, 128), steel(90, 110, 140), accent(230, 120, 30);
    // An inclined belt over two drums carrying loads, on a weigh frame.
    const qreal r = h * 0.09;
    const QPointF a(w * 0.12, h * 0.68), b(w * 0.88, h * 0.26);
    const QLineF belt(a, b);
    // Perpendicular to the belt, with length r. The two runs are the belt line shifted by plus and
    // minus this vector, tangent to both drums.
    const QPointF normal = QPointF(-belt.dy(), belt.dx()) / belt.length() * r;
    p.setPen(QPen(steel, h * 0.035, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a - normal, b - normal);
    p.drawLine(a + normal, b + normal);
    p.setPen(QPen(navy, h * 0.035));
    p.setBrush(Qt::white);
    p.drawEllipse(a, r, r);
    p.drawEllipse(b, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // Three loads at 30, 50 and 70 percent along the belt. Each is a closed quadratic hump, 14
    // percent of the width across, whose control point lies 30 percent of the height above its
    // base.
    for (const qreal t : {0.3, 0.5, 0.7}) {
        const QPointF base = belt.pointAt(t) - normal * 1.2;  // on the upper run (normal points down)
        const QPointF along = QPointF(belt.dx(), belt.dy()) / belt.length() * (w * 0.07);
        QPainterPath heap;
        heap.moveTo(base - along);
        heap.quadTo(base + QPointF(0, -h * 0.3), base + along);
        heap.closeSubpath();
        p.drawPath(heap);
    }
    // The weigh frame under the middle of the belt.
    const QPointF mid = belt.pointAt(0.5) + normal;
    p.setPen(QPen(navy, h * 0.04, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(mid, QPointF(mid.x(), h * 0.92));
    p.drawLine(QPointF(mid.x() - w * 0.12, h * 0.92), QPointF(mid.x() + w * 0.12, h * 0.92));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(mid.x() - w * 0.05, h * 0.74, w * 0.1, h * 0.1));
    return pm;
}

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("Иформация о программе"));
    // CustomizeWindowHint keeps only the listed hints, so the dialog has a title, system menu and
    // close button but no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // FormCreate: the version values and the configuration of this build.
    const TVersionInfo& v = VersionInfo();
    // Composed once here; FormShow copies it into LabelPN_ on each showing.
    productLine_ = v.ProductName + QStringLiteral(" вер.") + v.ProductVersion;

    auto* PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setAccessibleName(QStringLiteral("Разделы"));
    PageControl1->tabBar()->setAccessibleName(QStringLiteral("Разделы"));
    auto* TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("О программе"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Лицензионное соглашение"));

    auto* ImageLogotype = new QLabel(TabSheet1);
    ImageLogotype->setObjectName(QStringLiteral("ImageLogotype"));
    ImageLogotype->setPixmap(DrawLogo(QSize(160, 80)));
    ImageLogotype->setAlignment(Qt::AlignCenter);
    ImageLogotype->setAccessibleName(QStringLiteral("Логотип"));

    LabelPN_ = BoldLabel(QStringLiteral("LabelPN"), TabSheet1, true);
    LabelFD_ = BoldLabel(QStringLiteral("LabelFD"), TabSheet1, true);
    // Replaces the font BoldLabel set, but keeps its navy palette.
    QFont fd(QStringLiteral("Tahoma"));
    fd.setPixelSize(23);
    fd.setBold(true);
    LabelFD_->setFont(fd);
    LabelVer_ = BoldLabel(QStringLiteral("LabelVer"), TabSheet1, true);
    LabelCR_ = BoldLabel(QStringLiteral("LabelCR"), TabSheet1, false);

    auto* Memo1 = ReadOnlyMemo(QStringLiteral("Memo1"),
                               QStringLiteral("Адрес: 600000, г. Заводск, ул. Промышленная, д. 1\n"
                                              "Телефон: +7 (000) 000-00-00, факс: +7 (000) 000-00-01"),
                               TabSheet1, true);
    auto* Memo2 = ReadOnlyMemo(QStringLiteral("Memo2"),
                               QStringLiteral("Служба поддержки: +7 (000) 000-00-02\n"
                                              "Пн–Пт, 8:00–17:00; вопросы и замечания — по почте"),
                               TabSheet1, true);
    for (QPlainTextEdit* m : {Memo1, Memo2}) {
        // Two text lines plus 12 pixels of margin. These memos have no scroll bars, so their texts
        // are kept to two lines.
        m->setFixedHeight(m->fontMetrics().lineSpacing() * 2 + 12);
        m->setAccessibleName(m == Memo1 ? QStringLiteral("Адрес и телефоны") : QStringLiteral("Поддержка"));
    }
    auto* Label1 = new TLinkLabel(QStringLiteral("Label1"), QStringLiteral("www.example.org"), TabSheet1);
    auto* Label2 = new TLinkLabel(QStringLiteral("Label2"), QStringLiteral("support@example.org"), TabSheet1);
    auto* Label3 = new TLinkLabel(QStringLiteral("Label3"), QStringLiteral("sales@example.org"), TabSheet1);

    auto* Label4 = new QLabel(QStringLiteral("Конфигурация"), TabSheet1);
    Label4->setObjectName(QStringLiteral("Label4"));
    auto* memoConf = ReadOnlyMemo(QStringLiteral("memoConf"),
                                  QStringList{QStringLiteral("Эмулятор"),
                                              QStringLiteral("Экспорт в Microsoft Office Excel"),
                                              QStringLiteral("Ведение поминутной статистики"),
                                              QStringLiteral("Количество портов в системе : 4"),
                                              QStringLiteral("Количество терминалов на порте : 4")}
                                      .join(QLatin1Char('\n')),
                                  TabSheet1, false);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    memoConf->setFont(mono);
    memoConf->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Takes the room left on the page, at least its five lines.
    memoConf->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    memoConf->setMinimumHeight(QFontMetrics(mono).lineSpacing() * 5 + 12);
    Label4->setBuddy(memoConf);

    auto* page1 = new QVBoxLayout(TabSheet1);
    page1->setSpacing(4);
    page1->addWidget(ImageLogotype);
    page1->addWidget(LabelPN_);
    page1->addWidget(LabelFD_);
    page1->addWidget(LabelVer_);
    page1->addWidget(LabelCR_);
    page1->addSpacing(8);
    page1->addWidget(Memo1);
    page1->addWidget(Label1);
    page1->addWidget(Memo2);
    page1->addWidget(Label2);
    page1->addWidget(Label3);
    page1->addSpacing(8);
    page1->addWidget(Label4);
    page1->addWidget(memoConf, 1);

    Memo3_ = ReadOnlyMemo(QStringLiteral("Memo3"), QString(), TabSheet2, false);
    Memo3_->setAccessibleName(QStringLiteral("Лицензионное соглашение"));
    auto* page2 = new QVBoxLayout(TabSheet2);
    page2->addWidget(Memo3_);

    auto* btnClose = new QPushButton(QStringLiteral("Закрыть окно"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setMinimumWidth(120);
    // Hides rather than destroys the dialog, so it can be shown again; showEvent then refreshes
    // it.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    bottom->addStretch();
    layout->addLayout(bottom);

    // Computed after all layouts exist. The size is fixed at least 441 by 561, or larger if the
    // content needs it.
    const QSize hint = sizeHint();
    setFixedSize(std::max(441, hint.width()), std::max(561, hint.height()));
    // Runs last, once every child control exists.
    NameControlsForAccessibility(this);
}

void TFormAbout::showEvent(QShowEvent* e)
{
    // Refreshes the texts before the base class shows the dialog.
    FormShow();
    QDialog::showEvent(e);
    // Centres only the first time, so a position the user chose is kept across later showings.
    if (centred_)
        return;
    centred_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormAbout::FormShow()
{
    const TVersionInfo& v = VersionInfo();
    LabelPN_->setText(productLine_);
    LabelFD_->setText(v.FileDescription);
    LabelVer_->setText(QStringLiteral("Версия ") + v.FileVersion);
    LabelCR_->setText(v.LegalCopyright);
    // A missing file leaves the text as it was; no message.
    QFile file(kLicenseFile);
    // Read again on each showing, so edits to the file appear the next time. If the file is
    // missing or cannot be opened, the previous text stays.
    if (file.exists() && file.open(QIODevice::ReadOnly))
        Memo3_->setPlainText(DecodeLicenseText(file.readAll()));
}
