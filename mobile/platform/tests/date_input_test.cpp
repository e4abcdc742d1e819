// Date boxes on real QDateEdits: a date typed whole over the selected text is taken whole, in the
// format the program shows (dd.MM.yyyy), whatever the date it replaces.
#include "mobile/platform/DateInput.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTest>

using namespace vx;

class DateInputTest : public QObject {
    Q_OBJECT

private slots:
    // Each row: the date shown before, the text typed over the whole selection, and the date
    // expected after.
    void typedWholeOverTheSelection_data() {
        QTest::addColumn<QDate>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("after");
        QTest::newRow("day, month and year") << QDate(2024, 1, 15) << "20.05.2023" << QDate(2023, 5, 20);
        QTest::newRow("day only differs") << QDate(2023, 5, 15) << "20.05.2023" << QDate(2023, 5, 20);
        // Typing day 31 while February is shown must still give the whole typed date.
        QTest::newRow("the 31st over a short month")
            << QDate(2023, 2, 10) << "31.12.2022" << QDate(2022, 12, 31);
        // 1899-12-30 is the box's minimum, which the special value text shows as a blank box.
        QTest::newRow("over no date") << QDate(1899, 12, 30) << "01.02.2021" << QDate(2021, 2, 1);
        // Rows with no separators and with short parts separated by slashes still land in
        // dd.MM.yyyy order.
        QTest::newRow("digits alone") << QDate(2024, 1, 15) << "20052023" << QDate(2023, 5, 20);
        QTest::newRow("short parts, slashes") << QDate(2024, 1, 15) << "2/5/2023" << QDate(2023, 5, 2);
    }
    void typedWholeOverTheSelection() {
        QFETCH(QDate, before);
        QFETCH(QString, typed);
        QFETCH(QDate, after);
        QWidget w;
        auto* d = new QDateEdit(&w);
        d->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setMinimumDate(QDate(1899, 12, 30));
        d->setSpecialValueText(QStringLiteral(" "));
        d->setCalendarPopup(true);
        d->setDate(before);
        // The function under test is applied after the box is configured, as a screen would do it.
        ui::poleDaty(d);
        // Shown, so that the box can take the focus before the keys are sent.
        w.show();
        d->setFocus();
        // Everything is selected, so the typed text replaces the whole display.
        d->selectAll();
        QTest::keyClicks(d, typed);
        QCOMPARE(d->date(), after);
        // Typing into one section changes it alone, as before.
        d->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(d, QStringLiteral("2020"));
        // Day and month stay as the first typing left them; only the year changes.
        QCOMPARE(d->date(), QDate(2020, after.month(), after.day()));
    }
};

QTEST_MAIN(DateInputTest)
#include "date_input_test.moc"
