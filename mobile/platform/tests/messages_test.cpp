// The program's message boxes: where a box goes so that it leaves the input it is about in
// sight, and the real boxes of toast() and ask() — one make, parented to the window the user
// works in (so they wear its style), clear of the focused and the marked inputs, "Nie" the
// default answer of a question.
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace vx;
using namespace vx::ui;

namespace {
QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}
} // namespace

class MessagesTest : public QObject {
    Q_OBJECT

    // Runs `show` (which blocks in the box) and hands the box to `look` before closing it by
    // `key`; answers what `show` returned.
    template <typename Show>
    auto withBox(Show show, const std::function<void(QMessageBox*)>& look, Qt::Key key = Qt::Key_Escape) {
        bool looked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || looked || !box->isVisible()) return;
            looked = true;
            look(box);
            QTest::keyClick(box, key);
        });
        poll.start(20);
        auto result = show();
        poll.stop();
        [&] { QVERIFY2(looked, "a message box was shown"); }();
        return result;
    }

private slots:
    void cleanup() { setMainWindow(nullptr); }

    void placement_data() {
        QTest::addColumn<QRect>("avoid");
        QTest::addColumn<QPoint>("expected");
        // A 300 × 100 box over a window at (100, 100) 600 × 400 on a 1000 × 800 screen.
        QTest::newRow("nothing to keep clear: centred") << QRect() << QPoint(249, 249);
        QTest::newRow("input elsewhere: centred") << QRect(120, 120, 200, 30) << QPoint(249, 249);
        QTest::newRow("input in the middle: below it") << QRect(200, 280, 400, 40) << QPoint(249, 332);
        QTest::newRow("no room below: above") << QRect(200, 300, 400, 420) << QPoint(249, 188);
        QTest::newRow("inputs down the whole height: beside them")
            << QRect(110, 0, 250, 800) << QPoint(372, 249);
        // Below the input would leave the window (over whatever lies under it): above instead.
        QTest::newRow("input near the bottom: above, inside the window")
            << QRect(200, 330, 400, 100) << QPoint(249, 218);
        QTest::newRow("no room beside inside the window: centred")
            << QRect(150, 0, 350, 800) << QPoint(249, 249);
        QTest::newRow("nowhere clear: centred") << QRect(0, 0, 1000, 800) << QPoint(249, 249);
    }
    void placement() {
        QFETCH(QRect, avoid);
        QFETCH(QPoint, expected);
        const QSize box(300, 100);
        const QPoint at = messagePosition(box, QRect(100, 100, 600, 400), avoid, QRect(0, 0, 1000, 800));
        QCOMPARE(at, expected);
        if (!avoid.isEmpty() && expected != QPoint(249, 249)) QVERIFY(!QRect(at, box).intersects(avoid));
        QVERIFY(QRect(100, 100, 600, 400).contains(QRect(at, box))); // never past the window's edges
    }

    void boxesBelongToTheWorkingWindowAndKeepClearOfTheInput() {
        QWidget window;
        window.setObjectName(QStringLiteral("okno"));
        window.setStyleSheet(QStringLiteral("QPushButton { color: #123456; }"));
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QLineEdit(&window);
        auto* email = new QLineEdit(&window);
        other->setObjectName(QStringLiteral("edImie"));
        email->setObjectName(QStringLiteral("edEmail"));
        layout->addStretch();
        layout->addWidget(other);
        layout->addWidget(email);
        layout->addStretch();
        window.resize(600, 400);
        setMainWindow(&window); // no window manager may make it active: it stands in
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        markInput(&window, other);
        email->setFocus();

        withBox(
            [] {
                toast(QStringLiteral("Wymagane pole \"Email\""));
                return 0;
            },
            [&](QMessageBox* box) {
                QCOMPARE(box->parentWidget(), &window);
                QCOMPARE(box->text(), QStringLiteral("Wymagane pole \"Email\""));
                QVERIFY(!globalRect(box).intersects(globalRect(email)));
                QVERIFY(!globalRect(box).intersects(globalRect(other)));
            });

        // A question: made alike, "Nie" the default, so Enter and Escape both answer no.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            const bool yes = withBox([] { return ask(QStringLiteral("Czy usunąć użytkownika?"), true); },
                                     [&](QMessageBox* box) {
                                         QCOMPARE(box->parentWidget(), &window);
                                         QCOMPARE(box->defaultButton()->text(), QStringLiteral("Nie"));
                                         QVERIFY(!globalRect(box).intersects(globalRect(email)));
                                     },
                                     key);
            QVERIFY(!yes);
        }
        // A question about a list's row leaves that row in sight.
        auto* list = new QListWidget(&window);
        list->addItems(QStringList(20, QStringLiteral("wiersz")));
        layout->addWidget(list);
        window.resize(600, 600);
        QTRY_VERIFY(list->isVisible());
        list->setCurrentRow(list->count() / 2);
        list->setFocus();
        const QRect row(list->viewport()->mapToGlobal(list->visualItemRect(list->currentItem()).topLeft()),
                        list->visualItemRect(list->currentItem()).size());
        withBox([] { return ask(QStringLiteral("Czy usunąć wiersz?")); },
                [&](QMessageBox* box) { QVERIFY(!globalRect(box).intersects(row)); });

        QAbstractButton* tak = nullptr;
        std::unique_ptr<QMessageBox> box(questionBox(QStringLiteral("?"), &tak, true, &window));
        QCOMPARE(tak->text(), QStringLiteral("Tak"));
        QCOMPARE(tak->property("role").toString(), QStringLiteral("danger"));
    }
};

QTEST_MAIN(MessagesTest)
#include "messages_test.moc"
