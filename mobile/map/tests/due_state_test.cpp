// The due state of a column from the date its next inspection is due: the boundaries of the week.
#include "mobile/map/DueState.h"

#include <QTest>

using namespace vx::map;
// Declares DueState as a metatype so that QTest::addColumn and QFETCH can carry it in the data
// table.
Q_DECLARE_METATYPE(DueState)

class DueStateTest : public QObject {
    Q_OBJECT

private slots:
    void fromTheNextInspection_data() {
        QTest::addColumn<QDate>("nextDue");
        QTest::addColumn<DueState>("state");
        // Must match the date passed to dueState in fromTheNextInspection, or every row is judged
        // against a different day.
        const QDate today(2026, 12, 13);
        QTest::newRow("none planned") << QDate() << DueState::NotScheduled;
        QTest::newRow("yesterday") << today.addDays(-1) << DueState::Overdue;
        QTest::newRow("a year ago") << today.addYears(-1) << DueState::Overdue;
        // Both ends of the week count: today and today plus seven days are due within the week,
        // and plus eight is fine.
        QTest::newRow("today") << today << DueState::DueWithinWeek;
        QTest::newRow("in seven days") << today.addDays(7) << DueState::DueWithinWeek;
        QTest::newRow("in eight days") << today.addDays(8) << DueState::Fine;
    }
    void fromTheNextInspection() {
        QFETCH(QDate, nextDue);
        QFETCH(DueState, state);
        QCOMPARE(dueState(nextDue, QDate(2026, 12, 13)), state);
    }
};

// Needs no application object, since dueState only compares dates.
QTEST_APPLESS_MAIN(DueStateTest)
#include "due_state_test.moc"
