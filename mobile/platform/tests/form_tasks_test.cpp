// The busy-task helper: the indicator and the actions follow the form's work; a form closed while
// its task runs gets nothing; a refresh ending during a save leaves "Zapisz" disabled; errors, also
// those thrown by a completion, reach the user as messages.
#include "dataset/errors.h"
#include "mobile/platform/FormTasks.h"

#include <QAction>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QWidget>
#include <memory>

using namespace vx;
using namespace vx::ui;

namespace {
// A gate a worker waits at until the test opens it (with a deadline, so a fault cannot hang).
struct Gate {
    QSemaphore s;
    void open() { s.release(); }
    void pass() { s.tryAcquire(1, 30000); }
};
constexpr int kWait = 30000;
} // namespace

class FormTasksTest : public QObject {
    Q_OBJECT
private:
    QStringList toasts;

private slots:
    void init() {
        toasts.clear();
        setToastSink([this](const QString& m) { toasts << m; });
    }
    void cleanup() {
        QThreadPool::globalInstance()->waitForDone();
        setToastSink(nullptr);
    }

    void refreshEndingDuringASaveLeavesZapiszDisabled() {
        QWidget form;
        FormTasks tasks(&form);
        QAction zapisz(QStringLiteral("Zapisz"));
        QAction odswiez(QStringLiteral("Odśwież"));
        tasks.bindAction(&zapisz, [&] { return !tasks.busy(Praca::Zapis); });
        tasks.bindAction(&odswiez, [&] { return !tasks.busy(Praca::Wczytywanie); });
        QVERIFY(zapisz.isEnabled() && odswiez.isEnabled());
        QVERIFY(!tasks.indicator());

        auto gate = std::make_shared<Gate>();
        bool saved = false;
        tasks.run(
            Praca::Zapis, [gate] { gate->pass(); }, [&] { saved = true; });
        QVERIFY(!zapisz.isEnabled());
        QVERIFY(tasks.indicator() && tasks.indicator()->isSpinning());

        int loaded = 0;
        tasks.run(
            Praca::Wczytywanie, [] { return 42; }, [&](int n) { loaded = n; });
        QVERIFY(!odswiez.isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(loaded, 42, kWait);
        QVERIFY(odswiez.isEnabled());
        QVERIFY2(!zapisz.isEnabled(), "the save still runs");
        QVERIFY(tasks.indicator());

        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(saved, kWait);
        QVERIFY(zapisz.isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!tasks.indicator(), kWait);
        QVERIFY(toasts.isEmpty());
    }

    void aFormClosedWhileItsTaskRunsGetsNothing() {
        auto* form = new QWidget;
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        auto* tasks = new FormTasks(form);
        QPointer<QWidget> alive(form);
        auto gate = std::make_shared<Gate>();
        auto reached = std::make_shared<std::atomic<bool>>(false);
        bool handedOver = false;
        tasks->run(
            Praca::Wczytywanie,
            [gate, reached] {
                gate->pass();
                *reached = true;
                throw Error(QStringLiteral("Brak połączenia z serwerem"));
            },
            [&] { handedOver = true; }, [&](const QString&) { handedOver = true; });
        form->close();
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), kWait);
        gate->open();
        QTRY_VERIFY_WITH_TIMEOUT(reached->load(), kWait);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!handedOver);
        QVERIFY(toasts.isEmpty());
    }

    void errorsBecomeMessages_data() {
        QTest::addColumn<int>("where");
        QTest::addColumn<QString>("message");
        QTest::newRow("error of the work") << 0 << QStringLiteral("Odmowa serwera");
        QTest::newRow("other exception of the work") << 1 << QStringLiteral("Nieoczekiwany błąd: zła liczba");
        QTest::newRow("error thrown by the completion") << 2 << QStringLiteral("Błąd zapisu");
    }
    void errorsBecomeMessages() {
        QFETCH(int, where);
        QFETCH(QString, message);
        QWidget form;
        FormTasks tasks(&form);
        QAction zapisz;
        tasks.bindAction(&zapisz, [&] { return !tasks.busy(Praca::Zapis); });
        tasks.run(
            Praca::Zapis,
            [where] {
                if (where == 0) throw Error(QStringLiteral("Odmowa serwera"));
                if (where == 1) throw std::invalid_argument("zła liczba");
            },
            [] { throw Error(QStringLiteral("Błąd zapisu")); });
        QTRY_COMPARE_WITH_TIMEOUT(toasts, QStringList{message}, kWait);
        QVERIFY(zapisz.isEnabled());
        QVERIFY(!tasks.busy());
    }

    // The program's end waits for a task that still needs the UI thread to show a message.
    void waitingForTasksKeepsTheUiResponsive() {
        std::atomic<bool> finished{false};
        // The toast blocks the task until the UI thread shows it, so the task cannot end before
        // the wait begins.
        QThreadPool::globalInstance()->start([&] {
            toast(QStringLiteral("z wątku"));
            finished = true;
        });
        waitForTasks();
        QVERIFY(finished.load());
        QCOMPARE(toasts, QStringList{QStringLiteral("z wątku")});
    }
};

QTEST_MAIN(FormTasksTest)
#include "form_tasks_test.moc"
