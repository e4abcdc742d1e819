// The list every screen is built on, against a real table and a real view: the search (its pause,
// the folded comparison, "#key"), reloads on a worker that keep the current row or keep the rows
// when they fail, the current key, the row keys (Enter, Delete, F5) and the deletion after a
// question. The screens' own tests drive the same list through the real server.
#include "dataset/errors.h"
#include "dataset/memtable.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/RecordList.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

using namespace vx;
using namespace vx::ui;

namespace {

FieldDefs layout() {
    return {FieldDef::integer("ID", true, true), FieldDef::string("MIASTO", 50),
            FieldDef::string("ULICA", 50)};
}

struct Row {
    int id;
    const char* miasto;
    const char* ulica;
};

void fill(MemTable& t, const QList<Row>& rows) {
    if (t.isOpen()) t.close();
    t.open();
    for (const Row& r : rows)
        t.appendRecord({r.id, QString::fromUtf8(r.miasto), QString::fromUtf8(r.ulica)});
    t.first();
}

const QList<Row> kRows{
    {1, "Łódź", "Piotrkowska"}, {2, "Opole", "Rynek"}, {3, "Żory", "Żółwia"}, {4, "Łask", "Polna"}};

// A form with one list and its search box, as a screen sets it up.
struct Form {
    QWidget window;
    QLineEdit* box = new QLineEdit(&window);
    QListView* view = new QListView(&window);
    FormTasks* tasks = new FormTasks(&window);
    MemTable table{QStringLiteral("mtLista")};
    RecordList* list;
    QAction* open = new QAction(QStringLiteral("Podgląd"), &window);
    QAction* refresh = new QAction(QStringLiteral("Odśwież"), &window);
    QAction* remove = new QAction(QStringLiteral("Usuń"), &window);
    int opened = 0, refreshed = 0, removed = 0;

    Form() {
        auto* l = new QVBoxLayout(&window);
        l->addWidget(box);
        l->addWidget(view);
        table.setFieldDefs(layout());
        fill(table, kRows);
        list = new RecordList(view, tasks);
        list->setKeyField(QStringLiteral("ID"));
        list->setAppearance({QStringLiteral("MIASTO"), QStringLiteral("ULICA"), {}, {}});
        list->setTable(table);
        list->setSearchBox(box);
        list->setSearchFields({QStringLiteral("MIASTO"), QStringLiteral("ULICA")});
        list->setOpenAction(open);
        list->setRefreshAction(refresh);
        list->setDeleteAction(remove);
        QObject::connect(open, &QAction::triggered, [this] { ++opened; });
        QObject::connect(refresh, &QAction::triggered, [this] { ++refreshed; });
        QObject::connect(remove, &QAction::triggered, [this] { ++removed; });
        window.resize(300, 400);
        window.show();
    }
    ~Form() { waitForTasks(); }

    QStringList towns() const {
        QStringList out;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            out << list->model()->index(i).data(TextRole).toString();
        return out;
    }
};

} // namespace

class RecordListTest : public QObject {
    Q_OBJECT
    QStringList toasts, questions;
    bool answer = false;

private slots:
    void init() {
        toasts.clear();
        questions.clear();
        setToastSink([this](const QString& m) { toasts << m; });
        setQuestionSink([this](const QString& q, bool) {
            questions << q;
            return answer;
        });
    }
    void cleanup() {
        setToastSink({});
        setQuestionSink({});
    }

    void folding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        QTest::newRow("no diacritics typed") << QStringLiteral("Łódź") << QStringLiteral("lodz") << true;
        QTest::newRow("all diacritics") << QStringLiteral("Żółw") << QStringLiteral("zolw") << true;
        QTest::newRow("diacritics typed") << QStringLiteral("Zolw") << QStringLiteral("żółw") << true;
        QTest::newRow("upper case typed")
            << QStringLiteral("ulica Żółwia 3") << QStringLiteral("ŻÓŁW") << true;
        QTest::newRow("ascii any case") << QStringLiteral("Opole") << QStringLiteral("POL") << true;
        QTest::newRow("other letter") << QStringLiteral("Łask") << QStringLiteral("lodz") << false;
        QTest::newRow("a letter is no base letter")
            << QStringLiteral("Lodz") << QStringLiteral("łx") << false;
        QTest::newRow("empty finds all") << QStringLiteral("Łódź") << QString() << true;
    }
    void folding() {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        QCOMPARE(containsFolded(text, foldForSearch(typed)), found);
    }

    // Typing shows every row at once; the filter comes after the pause, or at once when asked;
    // the current row stays current when the search keeps it; "#key" finds one row.
    void searchAfterThePause() {
        Form f;
        QAbstractItemModelTester tester(f.list->model());
        QVERIFY(f.list->selectKey(3));
        f.box->setText(QStringLiteral("zol"));
        QVERIFY(f.list->searchTimer()->isActive());
        QCOMPARE(f.list->searchTimer()->interval(), kSearchPause);
        QCOMPARE(f.towns().size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(f.towns(), QStringList{QStringLiteral("Żory")}, 5 * kSearchPause);
        QCOMPARE(f.list->currentKey(), 3);

        f.box->setText(QStringLiteral("lodz"));
        QCOMPARE(f.towns().size(), 4); // during the pause: everything
        f.list->searchNow();
        QCOMPARE(f.towns(), QStringList{QStringLiteral("Łódź")});
        QCOMPARE(f.list->currentKey(), 1); // the row that was current is gone: the first one

        f.box->setText(QStringLiteral("#2"));
        f.list->searchNow();
        QCOMPARE(f.towns(), QStringList{QStringLiteral("Opole")});
        f.box->setText(QStringLiteral("#9"));
        f.list->searchNow();
        QCOMPARE(f.towns(), QStringList());
        QCOMPARE(f.list->currentKey(), 0);

        f.list->clearSearch();
        QVERIFY(f.box->text().isEmpty());
        QCOMPARE(f.towns().size(), 4);
        QVERIFY(!f.list->searchTimer()->isActive());
    }

    // A reload on a worker: the current row (by key) is current again though the rows moved; a
    // search applies to the new rows; the continuation runs on the UI thread. A failed reload
    // keeps the rows and shows the message once.
    void reloadKeepsTheRow() {
        Form f;
        QAbstractItemModelTester tester(f.list->model());
        QVERIFY(f.list->selectKey(2));
        f.box->setText(QStringLiteral("o"));
        f.list->searchNow();
        MemTable* t = &f.table;
        QThread* ui = QThread::currentThread();
        int continued = 0;
        f.list->reload(
            [t, ui] {
                if (QThread::currentThread() == ui) throw Error(QStringLiteral("on the UI thread"));
                fill(*t, {{5, "Nysa", "Polna"}, {2, "Opole", "Rynek"}, {6, "Brzeg", "Długa"}});
                return 3;
            },
            [&continued, ui](int rows) { continued = QThread::currentThread() == ui ? rows : -1; });
        QVERIFY(f.list->loading());
        QCOMPARE(f.list->currentKey(), 0); // detached while the worker fills the table
        QTRY_VERIFY_WITH_TIMEOUT(!f.list->loading(), 10000);
        QCOMPARE(continued, 3);
        QVERIFY(toasts.isEmpty());
        QCOMPARE(f.list->currentKey(), 2);
        QCOMPARE(f.towns(), (QStringList{QStringLiteral("Nysa"), QStringLiteral("Opole")}));

        f.list->reload([] { throw Error(QStringLiteral("Brak połączenia")); });
        QTRY_VERIFY_WITH_TIMEOUT(!f.list->loading(), 10000);
        QCOMPARE(toasts, QStringList{QStringLiteral("Brak połączenia")});
        QCOMPARE(f.towns(), (QStringList{QStringLiteral("Nysa"), QStringLiteral("Opole")}));
        QCOMPARE(f.list->currentKey(), 2);
    }

    // A reload asked for while one runs runs once more after it, with the later work.
    void reloadWhileLoading() {
        Form f;
        MemTable* t = &f.table;
        std::atomic<int> runs = 0;
        auto work = [t, &runs](QList<Row> rows) {
            return [t, &runs, rows] {
                ++runs;
                fill(*t, rows);
            };
        };
        f.list->reload(work({{7, "Kłodzko", "Wolności"}}));
        f.list->reload(work({{8, "Głuchołazy", "Rynek"}}));
        f.list->reload(work({{9, "Prudnik", "Kościuszki"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!f.list->loading() && !f.tasks->busy(), 10000);
        QCOMPARE(runs.load(), 2);
        QCOMPARE(f.towns(), QStringList{QStringLiteral("Prudnik")});
    }

    // Enter opens, Delete on the list deletes, F5 anywhere on the shown list reloads; a disabled
    // action does nothing; F5 does nothing while the list is hidden.
    void keys() {
        Form f;
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QVERIFY(f.list->selectKey(1));
        f.view->setFocus();
        QTest::keyClick(f.view, Qt::Key_Return);
        QCOMPARE(f.opened, 1);
        QTest::keyClick(f.view, Qt::Key_Delete);
        QCOMPARE(f.removed, 1);
        f.box->setFocus();
        QTest::keyClick(f.box, Qt::Key_Delete); // in the search box Delete deletes text
        QCOMPARE(f.removed, 1);
        QTest::keyClick(f.box, Qt::Key_F5);
        QCOMPARE(f.refreshed, 1);
        QCOMPARE(f.refresh->toolTip(), QStringLiteral("Odśwież (F5)"));
        f.refresh->setEnabled(false);
        QTest::keyClick(f.view, Qt::Key_F5);
        QCOMPARE(f.refreshed, 1);
        f.refresh->setEnabled(true);
        f.view->hide();
        QTest::keyClick(&f.window, Qt::Key_F5);
        QCOMPARE(f.refreshed, 1);
        QCOMPARE(f.list->rowMenu()->actions().last(), f.remove);
    }

    // Deletion asks first; declined nothing runs; a refusal (false) skips `after`; no current
    // row asks nothing.
    void removeCurrent() {
        Form f;
        QVERIFY(f.list->selectKey(2));
        int worked = 0, after = 0;
        bool gone = true;
        auto work = [&worked, &gone](int key) {
            worked = key;
            return gone;
        };
        auto then = [&after](int key) { after = key; };
        answer = false;
        f.list->removeCurrent(QStringLiteral("Usunąć?"), work, then);
        QCOMPARE(questions, QStringList{QStringLiteral("Usunąć?")});
        QVERIFY(!f.tasks->busy());
        QCOMPARE(worked, 0);

        answer = true;
        gone = false;
        f.list->removeCurrent(QStringLiteral("Usunąć?"), work, then);
        QTRY_VERIFY_WITH_TIMEOUT(!f.tasks->busy(), 10000);
        QCOMPARE(worked, 2);
        QCOMPARE(after, 0);

        gone = true;
        f.list->removeCurrent(QStringLiteral("Usunąć?"), work, then);
        QTRY_COMPARE_WITH_TIMEOUT(after, 2, 10000);

        f.box->setText(QStringLiteral("#99"));
        f.list->searchNow();
        questions.clear();
        f.list->removeCurrent(QStringLiteral("Usunąć?"), work, then);
        QVERIFY(questions.isEmpty());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RecordListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "record_list_test.moc"
