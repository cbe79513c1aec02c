// The widget helpers every window shares: the caption that fits its width,
// and the accessible names and descriptions given from the captions.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "config/ui/fit_label.h"
#include "config/ui/ui_common.h"

// Qt Test class: each private slot is a test, and a slot ending in _data feeds its rows to the
// slot of the same name.
class TestUiCommon : public QObject {
    Q_OBJECT
private slots:
    // Smaller while it can, cut only below the floor; the text itself and
    // what a reader hears stay whole.
    void fitLabelShrinksThenCuts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("smaller");
        QTest::addColumn<bool>("cut");
        // The floor is 14 pixels against a 32-pixel font. At 900 the caption fits as it is. At 250
        // a smaller font with wrapping is enough. At 90 even the floor is too big, so the text is
        // cut.
        QTest::newRow("room enough") << 900 << false << false;
        QTest::newRow("smaller font, two lines") << 250 << true << false;
        QTest::newRow("cut at the floor") << 90 << true << true;
    }
    void fitLabelShrinksThenCuts()
    {
        QFETCH(int, width);
        QFETCH(bool, smaller);
        QFETCH(bool, cut);
        const QString title = QStringLiteral("Участок конвейерного транспорта");
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new TFitLabel(&host, 14);
        QFont big(QStringLiteral("DejaVu Sans"));
        big.setPixelSize(32);
        label->setFont(big);
        label->setText(title);
        layout->addWidget(label);
        host.resize(width, 60);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(label->minimumSizeHint().width(), 0);  // never widens its window

        const QFont fitted = label->FittedFont();
        QCOMPARE(fitted.pixelSize() < 32, smaller);
        QVERIFY(fitted.pixelSize() >= 14);
        const QString shown = label->FittedText();
        // Measures the shown text, wrapped at the label's content width, to check that it fits
        // both in width and in height.
        const QRect needed = QFontMetrics(fitted).boundingRect(QRect(0, 0, label->contentsRect().width(), 1000),
                                                               Qt::TextWordWrap, shown);
        QVERIFY(needed.width() <= label->contentsRect().width());
        QVERIFY(needed.height() <= label->contentsRect().height());
        QCOMPARE(shown != title, cut);
        if (cut)
            QVERIFY(shown.endsWith(QChar(0x2026)));
        // Only the painted text is shortened; the label's own text and its accessible name keep
        // the full caption.
        QCOMPARE(label->text(), title);
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), title);
    }

    // A field takes its label's caption as its name; a label showing a value
    // keeps the value as its name and takes the caption as description.
    void namesAndDescriptionsFromCaptions()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The ampersand marks a mnemonic; the expected name below has it removed.
        auto* fieldCaption = new QLabel(QStringLiteral("&Пользователь"), &window);
        auto* field = new QLineEdit(&window);
        fieldCaption->setBuddy(field);
        auto* valueCaption = new QLabel(QStringLiteral("Оператор :"), &window);
        auto* value = new QLabel(QStringLiteral("Иванов И.И."), &window);
        valueCaption->setBuddy(value);
        auto* named = new QLineEdit(&window);
        // An explicit name must survive, so the caption of the next label is not applied to this
        // field.
        named->setAccessibleName(QStringLiteral("Своё имя"));
        auto* namedCaption = new QLabel(QStringLiteral("Чужое"), &window);
        namedCaption->setBuddy(named);
        for (QWidget* w : std::initializer_list<QWidget*>{fieldCaption, field, valueCaption, value, namedCaption, named})
            layout->addWidget(w);
        // Called once the buddies are set, since the names checked below follow those links.
        NameControlsForAccessibility(&window);

        QCOMPARE(field->accessibleName(), QStringLiteral("Пользователь"));
        QCOMPARE(named->accessibleName(), QStringLiteral("Своё имя"));
        // The value label gets no fixed name, so its accessible interface keeps reporting the
        // current text, as the setText check shows.
        QVERIFY(value->accessibleName().isEmpty());
        QCOMPARE(value->accessibleDescription(), QStringLiteral("Оператор :"));
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(value);
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("Иванов И.И."));
        value->setText(QStringLiteral("Петров П.П."));
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("Петров П.П."));
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(TestUiCommon)
#include "test_ui_common.moc"
