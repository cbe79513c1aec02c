/*
 * Drives the operator login dialog TConvLoginForm and its calendar TfrCalendar through Qt Test. It
 * covers the lists built from a project document, the first opening without cancel, registration
 * writing the global schedule SmenShedule, projects with empty lists, and the mouse, key and
 * colour behaviour of the calendar grids. Before each test a TVirtualClock is installed through
 * TScopedClock, so the day the calendar starts on is fixed; two tests move it. SmenShedule is
 * cleared before and after every test, because registration writes into it.
 */
#include <QDomDocument>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include "config/clock.h"
#include "displays/login_ui/formconvlogin.h"
#include "displays/login_ui/ownerdrawgrid.h"
#include "displays/login_ui/ufrcalendar.h"
#include "displays/smen_shedule.h"

namespace {
// Besides the wanted items, the lists hold comments, a foreign element and a nested operators
// element. The test expects only direct operator and duty children, in order.
const char kProject[] = R"(<?xml version="1.0"?>
<project>
  <operators>
    <!-- shift A -->
    <operator>Иванов И.И.</operator>
    <note>not an operator</note>
    <operator>Петрова А.С.</operator>
    <operators>nested, skipped</operators>
    <operator>Сидоренко В.П.</operator>
  </operators>
  <duties>
    <duty begin="8" hours="12">Дневная смена</duty>
    <!-- night -->
    <duty begin="20" hours="12">Ночная смена</duty>
  </duties>
</project>)";

// Returns a fresh document parsed from the given text, by default kProject.
QDomDocument Project(const char* text = kProject)
{
    QDomDocument doc;
    doc.setContent(QByteArray(text));
    return doc;
}

QStringList Items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Column first, then row, the order CellRect takes.
QPoint CellCentre(const TOwnerDrawGrid* grid, int column, int row)
{
    return grid->CellRect(column, row).center();
}

// The cell of a day on the day grid.
QPoint DayCell(const TfrCalendar* cal, int day)
{
    // Row 0 of the day grid is the weekday header, so days are searched from row 1. If the day is
    // not on the grid, the result is {-1, -1}.
    for (int r = 1; r <= kCalendarWeeks; ++r)
        for (int c = 0; c < kCalendarDays; ++c)
            if (cal->Model().DayAt(r, c) == day)
                return {c, r};
    return {-1, -1};
}
}  // namespace

class TestLoginUi : public QObject {
    Q_OBJECT
    TVirtualClock clock_{EncodeDateTime(2026, 12, 13, 10, 15)};
    std::unique_ptr<TScopedClock> scope_;

private slots:
    void init()
    {
        scope_ = std::make_unique<TScopedClock>(&clock_);
        SmenShedule.Clear();
    }
    void cleanup()
    {
        SmenShedule.Clear();
        scope_.reset();
    }

    void listsHoldOnlyNamedChildrenInOrder()
    {
        TConvLoginForm form(Project());
        auto* users = form.findChild<QListWidget*>(QStringLiteral("lbUsers"));
        auto* duties = form.findChild<QListWidget*>(QStringLiteral("lbDuties"));
        QVERIFY(users && duties);
        QCOMPARE(Items(users), QStringList({"Иванов И.И.", "Петрова А.С.", "Сидоренко В.П."}));
        QCOMPARE(Items(duties), QStringList({"Дневная смена", "Ночная смена"}));
        // Both lists start on their first row, so SelectedOperator and SelectedDuty return the
        // first elements.
        QCOMPARE(users->currentRow(), 0);
        QCOMPARE(duties->currentRow(), 0);
        QCOMPARE(form.SelectedOperator().text(), QStringLiteral("Иванов И.И."));
        QCOMPARE(form.SelectedDuty().attribute(QStringLiteral("begin")), QStringLiteral("8"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Регистрация в АРМ оператора конвейерных весов"));
        QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The form is at least its design size and cannot be resized, since its minimum and
        // maximum sizes are equal.
        QVERIFY(form.width() >= 524 && form.height() >= 411);
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(users->accessibleName(), QStringLiteral("Оператор"));
        QCOMPARE(duties->accessibleName(), QStringLiteral("Смена"));
        QVERIFY(form.findChild<QWidget*>(QStringLiteral("frCalendar")));
    }

    void firstOpeningAllowsNoCancelAndFocusesLogin()
    {
        TConvLoginForm form(Project());
        form.open();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* login = form.findChild<QPushButton*>(QStringLiteral("btnLogin"));
        auto* cancel = form.findChild<QPushButton*>(QStringLiteral("btnCancel"));
        // Before any registration cancel is disabled, so the operator has to log in; the focus
        // goes to the login button.
        QVERIFY(!cancel->isEnabled());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(login));
        QVERIFY(login->font().bold() && cancel->font().bold());
        form.reject();
    }

    void registrationSetsScheduleAndEnablesCancel()
    {
        TConvLoginForm form(Project());
        auto* users = form.findChild<QListWidget*>(QStringLiteral("lbUsers"));
        auto* duties = form.findChild<QListWidget*>(QStringLiteral("lbDuties"));
        auto* cal = form.findChild<TfrCalendar*>(QStringLiteral("frCalendar"));
        auto* days = form.findChild<TOwnerDrawGrid*>(QStringLiteral("DayGrid"));
        auto* login = form.findChild<QPushButton*>(QStringLiteral("btnLogin"));
        auto* cancel = form.findChild<QPushButton*>(QStringLiteral("btnCancel"));
        // A RegDate of 0.0 means no registration has happened yet.
        QCOMPARE(form.RegDate, 0.0);

        form.open();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        users->setCurrentRow(1);
        duties->setCurrentRow(1);
        // Finds the cell of day 11 in the shown month; the click selects it.
        const QPoint cell = DayCell(cal, 11);
        QTest::mouseClick(days, Qt::LeftButton, {}, CellCentre(days, cell.x(), cell.y()));
        QTest::mouseClick(login, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
        // RegDate is the chosen day with no time part. The schedule begin adds the duty's begin
        // hour, 20, and hourCount comes from hours="12".
        QCOMPARE(form.RegDate, EncodeDateTime(2026, 12, 11));
        QCOMPARE(SmenShedule.operatorName, QStringLiteral("Петрова А.С."));
        QCOMPARE(SmenShedule.dutyName, QStringLiteral("Ночная смена"));
        QCOMPARE(SmenShedule.beginTime, EncodeDateTime(2026, 12, 11, 20));
        QCOMPARE(SmenShedule.hourCount, 12);
        QCOMPARE(RegistrationCaption(form.SelectedDuty().text(), form.RegDate),
                 QStringLiteral("Ночная смена 11 декабря 2026"));
        QVERIFY(cancel->isEnabled());

        // Cancel on the next opening changes nothing; the calendar kept its day.
        const TSmenShedule before = SmenShedule;
        form.open();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Reopening keeps the calendar on the registered day instead of going back to the clock's
        // day.
        QCOMPARE(cal->GetDate(), EncodeDateTime(2026, 12, 11));
        users->setCurrentRow(0);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(SmenShedule.operatorName, before.operatorName);
        QCOMPARE(SmenShedule.beginTime, before.beginTime);
        QCOMPARE(form.RegDate, EncodeDateTime(2026, 12, 11));
        QVERIFY(cancel->isEnabled());
    }

    void emptyListsRegisterNothing_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // Each row lacks something registration needs: the document, the duties or the operators.
        // Login then rejects the dialog and leaves RegDate, the schedule and the disabled cancel
        // as they were.
        QTest::newRow("no project") << QByteArray();
        QTest::newRow("no duties") << QByteArray("<project><operators><operator>A</operator></operators></project>");
        QTest::newRow("no operators") << QByteArray("<project><operators/><duties><duty begin=\"8\" "
                                                    "hours=\"8\">D</duty></duties></project>");
    }
    void emptyListsRegisterNothing()
    {
        QFETCH(QByteArray, xml);
        QDomDocument doc;
        if (!xml.isEmpty())
            QVERIFY(bool(doc.setContent(xml)));
        TConvLoginForm form(doc);
        auto* cancel = form.findChild<QPushButton*>(QStringLiteral("btnCancel"));
        form.open();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnLogin")), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(form.RegDate, 0.0);
        QCOMPARE(SmenShedule.hourCount, 0);
        QVERIFY(!cancel->isEnabled());
    }

    void calendarByMouseAndKeys()
    {
        TfrCalendar cal;
        cal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cal));
        auto* months = cal.findChild<TOwnerDrawGrid*>(QStringLiteral("MonthGrid"));
        auto* days = cal.findChild<TOwnerDrawGrid*>(QStringLiteral("DayGrid"));
        auto* prev = cal.findChild<QToolButton*>(QStringLiteral("btnYearPrev"));
        auto* next = cal.findChild<QToolButton*>(QStringLiteral("btnYearNext"));
        auto* year = cal.findChild<QLabel*>(QStringLiteral("lblYear"));
        QCOMPARE(year->text(), QStringLiteral("2026 г."));
        // Index 11, the twelfth month, lands at column 3 of row 2, as with four months per row.
        QCOMPARE(months->Column(), 3);
        QCOMPARE(months->Row(), 2);
        QCOMPARE(cal.GetDate(), EncodeDateTime(2026, 12, 13));

        // February 2026 starts on a Sunday: day 1 sits in row 1, column 6.
        QTest::mouseClick(months, Qt::LeftButton, {}, CellCentre(months, 1, 0));
        QCOMPARE(days->Column(), 6);
        QCOMPARE(days->Row(), 1);
        QCOMPARE(cal.GetDate(), EncodeDateTime(2026, 2, 1));

        // Empty cells, the header and moves onto empty cells keep the day.
        QTest::mouseClick(days, Qt::LeftButton, {}, CellCentre(days, 0, 1));
        QTest::mouseClick(days, Qt::LeftButton, {}, CellCentre(days, 3, 0));
        QTest::mouseClick(days, Qt::LeftButton, {}, CellCentre(days, 6, 6));
        QCOMPARE(cal.GetDate(), EncodeDateTime(2026, 2, 1));
        days->setFocus();
        // From day 1 at column 6 of row 1, Left meets an empty cell and Up meets the header, so
        // both are refused. Down then reaches day 8, and Left reaches day 7.
        QTest::keyClick(days, Qt::Key_Left);
        QTest::keyClick(days, Qt::Key_Up);
        QCOMPARE(cal.GetDate(), EncodeDateTime(2026, 2, 1));
        QTest::keyClick(days, Qt::Key_Down);
        QTest::keyClick(days, Qt::Key_Left);
        QCOMPARE(cal.GetDate(), EncodeDateTime(2026, 2, 7));

        // The year stays within 2013 .. the start year.
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(year->text(), QStringLiteral("2026 г."));
        QCOMPARE(cal.GetDate(), EncodeDateTime(2026, 2, 1));
        // Twenty clicks overshoot the lower bound. The year stops there, and the selected month
        // and day carry over.
        for (int i = 0; i < 20; ++i)
            QTest::mouseClick(prev, Qt::LeftButton);
        QCOMPARE(year->text(), QStringLiteral("2013 г."));
        QCOMPARE(cal.GetDate(), EncodeDateTime(2013, 2, 1));
    }

    void leapDayThenNextYear()
    {
        clock_.Set(EncodeDateTime(2017, 3, 5));
        TfrCalendar cal;
        cal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cal));
        auto* months = cal.findChild<TOwnerDrawGrid*>(QStringLiteral("MonthGrid"));
        auto* days = cal.findChild<TOwnerDrawGrid*>(QStringLiteral("DayGrid"));
        // Prev selects the leap year before the clock's year. Day 29 of the second month is
        // picked, and stepping one year on lands on a year where that day does not exist; the test
        // expects day 1 there.
        QTest::mouseClick(cal.findChild<QToolButton*>(QStringLiteral("btnYearPrev")), Qt::LeftButton);
        QTest::mouseClick(months, Qt::LeftButton, {}, CellCentre(months, 1, 0));
        const QPoint leap = DayCell(&cal, 29);
        QTest::mouseClick(days, Qt::LeftButton, {}, CellCentre(days, leap.x(), leap.y()));
        QCOMPARE(cal.GetDate(), EncodeDateTime(2016, 2, 29));
        QTest::mouseClick(cal.findChild<QToolButton*>(QStringLiteral("btnYearNext")), Qt::LeftButton);
        QCOMPARE(cal.GetDate(), EncodeDateTime(2017, 2, 1));
        QCOMPARE(days->Column(), 2);
        QCOMPARE(days->Row(), 1);
    }

    void calendarColours()
    {
        clock_.Set(EncodeDateTime(2026, 2, 11));  // Wednesday of the third week
        TfrCalendar cal;
        cal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cal));
        auto* days = cal.findChild<TOwnerDrawGrid*>(QStringLiteral("DayGrid"));
        auto* months = cal.findChild<TOwnerDrawGrid*>(QStringLiteral("MonthGrid"));
        const QImage d = days->grab().toImage();
        const auto at = [&](const QImage& img, const TOwnerDrawGrid* g, int c, int r, int dx, int dy) {
            const QRect rc = g->CellRect(c, r);
            return img.pixelColor(rc.left() + dx, rc.top() + dy);
        };
        // Colours are sampled near a cell's top-left corner. The selected cell is sampled at
        // offsets 0, 2 and 3 to see its margin, its outline and its fill in turn.
        QCOMPARE(at(d, days, 0, 0, 1, 1), QColor(192, 192, 192));    // weekday header
        QCOMPARE(at(d, days, 5, 0, 1, 1), QColor(255, 129, 174));    // Saturday header
        QCOMPARE(at(d, days, 6, 3, 1, 1), QColor(255, 206, 223));    // a Sunday
        QCOMPARE(at(d, days, 0, 4, 1, 1), QColor(Qt::white));        // a Monday
        QCOMPARE(at(d, days, 2, 3, 3, 3), QColor(192, 192, 192));    // day 11 selected: silver inside
        QCOMPARE(at(d, days, 2, 3, 2, 2), QColor(128, 128, 128));    // its grey outline
        QCOMPARE(at(d, days, 2, 3, 0, 0), QColor(Qt::white));        // 2 px margin of the cell
        const QImage m = months->grab().toImage();
        QCOMPARE(at(m, months, 1, 0, 3, 3), QColor(192, 192, 192));  // February selected
        QCOMPARE(at(m, months, 0, 0, 3, 3), QColor(Qt::white));
        QCOMPARE(at(d, days, 2, 3, 4, 4), QColor(192, 192, 192));  // no focus frame without focus

        // With the focus a dotted frame lies inside the selection.
        cal.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&cal));
        days->setFocus();
        QTRY_VERIFY(days->hasFocus());
        const QImage f = days->grab().toImage();
        // Counts black pixels along row 4 of the selected cell. A dotted frame leaves gaps, so at
        // least two of the eight are required, not all of them.
        int dark = 0;
        for (int dx = 4; dx < 12; ++dx)
            dark += at(f, days, 2, 3, dx, 4) == QColor(Qt::black);
        QVERIFY(dark >= 2);
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(TestLoginUi)
#include "test_login_ui.moc"
