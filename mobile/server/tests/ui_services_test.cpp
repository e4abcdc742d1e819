// The shared service's UI services on real widgets (offscreen): input markers, messages, the busy
// indicator, and a task whose form closes before it finishes.
#include "mobile/core/RestConnection.h"
#include "mobile/platform/BusyIndicator.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/TaskRunner.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/CASCursor.h"
#include "mobile/server/CMobileVXSerwis.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/server/tests/Recorder.h"

#include <QLineEdit>
#include <QSemaphore>
#include <QTest>
#include <QVBoxLayout>

using namespace vx;

// Qt Test runs each private slot as a test, with init before it and cleanup after it.
class UiServicesTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        messages.clear();
        // Every toast goes into messages instead of being shown, and messages starts empty, so
        // each test sees only its own.
        ui::setToastSink([this](const QString& m) { messages << m; });
    }
    // Removes the sink that captures this object, so no later toast reaches it.
    void cleanup() { ui::setToastSink(nullptr); }

    void markerIsAddedOnceAndRemovedOnce() {
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* edit = new QLineEdit(&form);
        edit->setObjectName(QStringLiteral("edLogin"));
        layout->addWidget(edit);
        form.resize(300, 200);
        form.show();
        // Waiting for exposure gives the edit its real geometry, which the marker is compared
        // with.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The UI services need no server client.
        auto service = TMobileVXSerwis::Create(nullptr);
        service->WstawAlert(&form, edit);
        // A second insert for the same input must not add a second marker, as the count below
        // shows.
        service->WstawAlert(&form, edit);
        // The marker is found by the name "REC" followed by the input's object name.
        const auto markers = form.findChildren<QWidget*>(QStringLiteral("RECedLogin"));
        QCOMPARE(markers.size(), 1);
        QWidget* m = markers.first();
        // A 5-pixel strip as wide as the input, on its bottom edge, in a fixed window colour.
        QCOMPARE(m->height(), 5);
        QCOMPARE(m->width(), edit->width());
        QCOMPARE(m->geometry().bottom(), edit->geometry().bottom());
        QCOMPARE(m->palette().color(QPalette::Window), QColor(0xA5, 0x2A, 0x2A));
        form.resize(500, 300); // the marker follows its input through a re-layout
        // The re-layout happens during event processing, so the width is polled.
        QTRY_COMPARE(m->width(), edit->width());
        service->KasujAlert(&form, edit);
        // The marker is unregistered at once. The widget count is polled below, which allows its
        // deletion to finish through the event loop.
        QVERIFY(!ui::markerOf(&form, edit));
        service->KasujAlert(&form, edit); // nothing to remove: nothing happens
        QTRY_COMPARE(form.findChildren<QWidget*>(QStringLiteral("RECedLogin")).size(), 0);
    }

    void refusedDeletionShowsTheServersMessage() {
        test::Recorder peer([](const test::Seen&) {
            // A refused deletion: the answer carries the server's text and false.
            return test::Reply{200, R"({"result":["Kolumna ma przypisane zdarzenia",false]})", {}};
        });
        RestConnection conn;
        conn.setHost(QStringLiteral("127.0.0.1"));
        conn.setPort(peer.port());
        TServerMethodsClient client(conn);
        auto service = TMobileVXSerwis::Create(&client);
        QString unused;
        QVERIFY(!service->UsunRSR(12, 5, unused));
        // The server's text is shown as a toast, not only returned.
        QCOMPARE(messages, QStringList{QStringLiteral("Kolumna ma przypisane zdarzenia")});
    }

    void toastFromAWorkerWaitsForTheUiThread() {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            // toast returns only once the UI thread has taken the message, so done stays false
            // until the polling below runs the event loop.
            ui::toast(QStringLiteral("Zapisano"));
            done = true;
        });
        QTRY_VERIFY(done.load());
        // Joined only after done, when the worker has finished its work.
        worker.join();
        QCOMPARE(messages, QStringList{QStringLiteral("Zapisano")});
    }

    void busyIndicatorClosesOnceAndSurvivesItsForm() {
        auto* form = new QWidget;
        form->resize(400, 300);
        IASCursorPtr cursor = TASCursor::ASCursor(form);
        auto* indicator = form->findChild<ui::BusyIndicator*>();
        QVERIFY(indicator && indicator->isSpinning());
        // The indicator is centred on its form.
        QCOMPARE(indicator->geometry().center(), form->rect().center());
        cursor->ASCursorClose();
        // A second close of the same cursor does nothing more.
        cursor->ASCursorClose();
        QTRY_VERIFY(!form->findChild<ui::BusyIndicator*>());
        IASCursorPtr second = TASCursor::ASCursor(form);
        delete form; // the form closes first
        // The second cursor is closed after its form is gone.
        second->ASCursorClose();
    }

    void taskOfAClosedFormDeliversNothing() {
        auto* form = new QWidget;
        QSemaphore release;
        bool delivered = false;
        ui::runTask(
            form,
            [&] {
                // The worker blocks until the form is deleted, so its result is produced for a
                // form that no longer exists.
                release.acquire();
                return 7;
            },
            [&](int) { delivered = true; }, [&](const QString&) { delivered = true; });
        delete form;
        release.release();
        QThreadPool::globalInstance()->waitForDone();
        // Neither callback may run, whether the task succeeded or failed.
        QCoreApplication::processEvents(); // the result's hand-over, if one were posted
        QVERIFY(!delivered);

        QWidget alive;
        QString failure;
        ui::runTask(
            &alive, []() -> int { throw Error(QStringLiteral("Brak połączenia z serwerem")); }, [](int) {},
            [&](const QString& m) { failure = m; });
        // An Error thrown on the worker reaches the failure callback with its message.
        QTRY_COMPARE(failure, QStringLiteral("Brak połączenia z serwerem"));
    }

private:
    QStringList messages;
};

// Creates the application and runs every test slot. The moc include is needed because a Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(UiServicesTest)
#include "ui_services_test.moc"
