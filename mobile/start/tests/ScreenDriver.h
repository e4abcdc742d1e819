#pragma once
// One screen test's way through the program: a real server, a tenant whose owner (or a user of a
// role the server itself made: a real guest, not a patched field) signs in through the main window,
// a screen opened through its entry, its tasks waited for, its list read, its messages and
// questions recorded. A helper whose condition does not come true fails the test: it records the
// failure and throws test::Failure, which the test function does not catch, so no caller goes on
// after a failed step (Qt Test 6.4 then ends the whole run there, with the failure in its log).
#include "mobile/start/tests/LiveServer.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <stdexcept>

class QAbstractButton;
class QAbstractItemView;
class QAction;
class QLineEdit;
class QWidget;

namespace vx::ui {
class FormTasks;
class RecordList;
} // namespace vx::ui

namespace vx::test {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Fails the test with the message unless `ok` (the message also goes to the test log).
void require(bool ok, const QString& what);

inline constexpr int kScreenWait = 30000; // other developers' suites share the machine

// Waits for `done` (a deadline loop on the condition); fails the test with `what` when it never
// comes true.
void waitUntil(const std::function<bool()>& done, const QString& what, int timeoutMs = kScreenWait);

// Signs `run` in through the main window against `server`: the owner of a new tenant, or with a
// role (1 administrator, 2 user, 3 guest; a code above them is stored as it stands) a user of that
// role whom the owner adds through the server. Answers the tenant; a refusal fails the test.
int signInTo(LiveServer& server, ProgramRun& run, const QString& owner, const QString& password,
             int role = 0);

class ScreenDriver {
public:
    // The server starts when a test first needs it: a test of plain values pays for none.
    explicit ScreenDriver(const QStringList& serverArgs = {});
    ~ScreenDriver();

    LiveServer& server();
    Surroundings& env() { return *m_env; }
    ProgramRun& run() { return m_run; }
    int tenant() const { return m_tenant; }
    const QString& owner() const { return m_owner; }
    static QString password() { return QStringLiteral("Tajne#Haslo1"); }

    // A new tenant of `owner` signs in through the main window; with a role (2 user, 3 guest) a user
    // of that role, added by the owner through the server, signs in instead. Answers the tenant.
    int signIn(const QString& owner, int role = 0);
    // What the server stored, read straight from its database: a column of the tenant's record
    // `key` of `table` (whose key column is id_<table>), and how many of the tenant's rows of the
    // table that match `where` are out of the trash.
    QVariant stored(const QString& table, const QString& column, int key);
    int live(const QString& table, const QString& where = QStringLiteral("1 = 1"));

    // Runs `step` with the program naming a tenant not the signed-in user's, which the server
    // refuses (a save or a load refused as the server refuses it); the user's own tenant again
    // after it, even when the step fails the test.
    static void asAnotherTenant(const std::function<void()>& step);

    // A new tenant of `owner`, nobody signed in yet (a test seeds first); answers the tenant.
    int account(const QString& owner);
    // An account the test made signs in through the main window (the run ended before, if any).
    void signInAs(const QString& login, const QString& secret = password());
    // Triggers the main window's entry ("acPodzespoly") and waits for the screen's first load;
    // answers the screen's window.
    QWidget* open(const QString& entry);
    // The same for a screen opened another way (an opener called with a context, a button of
    // another screen): `opening` opens it; answers the screen's window, its first load ended.
    QWidget* open(const std::function<void()>& opening);
    // Every task of the screen ended (its FormTasks idle).
    static void idle(QWidget* screen);
    static void idle(ui::FormTasks* tasks);
    // The screen's list (the one shown, or the one over the named view).
    static ui::RecordList* list(QWidget* screen, const QString& view = {});
    static ui::FormTasks* tasks(QWidget* screen);
    static QAction* action(QWidget* screen, const QString& name);
    // The texts (TextRole) of the list's rows, headers left out.
    static QStringList rows(ui::RecordList* list);
    static QStringList rows(const QAbstractItemModel* model);
    // Every row as shown: a header as "#text", a record as its text.
    static QStringList shown(const QAbstractItemModel* model);
    // Makes the record row of that text current in the view; fails the test when none is listed.
    static void select(QAbstractItemView* view, const QString& text);
    // Triggers the action, failing the test when it cannot act now (disabled).
    static void trigger(QAction* action);
    // Clicks the button, failing the test when it cannot act now (disabled).
    static void click(QAbstractButton* button);
    // Replaces the box's text as typed, key by key (the search pause starts again).
    static void search(QLineEdit* box, const QString& text);
    // The buttons, boxes and fields shown on the screen's page that its window or a frame around
    // them cuts (a scroll area's content aside), by name: empty when all of them are whole.
    static QStringList clipped(QWidget* screen);

private:
    QStringList m_serverArgs;
    std::unique_ptr<LiveServer> m_server;
    std::unique_ptr<Surroundings> m_env;
    ProgramRun m_run;
    int m_tenant = 0;
    QString m_owner;
};

// A home folder of the run's own (the documents a screen writes land there, not in the user's),
// with a Polish user's locale for dates and lower-casing when asked; set before the application.
struct PrivateHome {
    explicit PrivateHome(bool polishLocale);
    QTemporaryDir dir;
};

// main() of a screen test: the tests of T in a private home, at 96 dpi.
template <class T> int runScreenTests(int argc, char** argv, bool polishLocale = false) {
    PrivateHome home(polishLocale);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    T tests;
    return QTest::qExec(&tests, argc, argv);
}

} // namespace vx::test
