/*
 * Drives the program's screens from widget tests against a live server. ScreenDriver starts the
 * server lazily, signs a user in through a full ProgramRun, opens screens through the main
 * window's actions, waits for their tasks, and reads or operates their lists, actions and buttons.
 * Every check goes through require, which records a test failure and throws Failure to abandon the
 * test function. stored and live query the server's tables directly for the current tenant, and
 * clipped finds controls that a non-scrolling frame cuts off.
 */
#include "mobile/start/tests/ScreenDriver.h"

#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/start/FMStart.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace vx::test {

void require(bool ok, const QString& what) {
    if (ok) return;
    // qFail records the failure at this file's location; the throw then unwinds the test so no
    // later step runs on a broken state.
    QTest::qFail(qPrintable(what), __FILE__, __LINE__);
    throw Failure(what.toStdString());
}

PrivateHome::PrivateHome(bool polishLocale) {
    // Home and configuration folders point into the private directory so the run's settings stay
    // there; LC_ALL is set only on request.
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/.config")).toLocal8Bit());
    if (polishLocale) qputenv("LC_ALL", "pl_PL.UTF-8");
}

void waitUntil(const std::function<bool()>& done, const QString& what, int timeoutMs) {
    require(QTest::qWaitFor(done, timeoutMs), what);
}

ScreenDriver::ScreenDriver(const QStringList& serverArgs)
    : m_serverArgs(serverArgs), m_env(std::make_unique<Surroundings>()) {
    // Every question a screen asks is answered yes unless the test scripts answers.
    m_env->answer = true;
}

ScreenDriver::~ScreenDriver() {
    // Safe to call for a run that never started, since end checks form and deleting a null module
    // does nothing.
    m_run.end();
}

LiveServer& ScreenDriver::server() {
    // The server process starts on first use only.
    if (!m_server) m_server = std::make_unique<LiveServer>(m_serverArgs);
    return *m_server;
}

int signInTo(LiveServer& server, ProgramRun& run, const QString& owner, const QString& password, int role) {
    const int tenant = server.createAccount(owner, password);
    require(tenant > 0, QStringLiteral("the server made no tenant for %1").arg(owner));
    // Role 0 signs in as the owner; any other role creates a role user through addRoleUser and
    // signs in as that user.
    const QString login = role != 0 ? server.addRoleUser(tenant, owner, password, role) : owner;
    run.port = server.port();
    // The stored credentials are what the starting program signs in with.
    run.storeSettings(login, password);
    require(run.start(), QStringLiteral("the main window never finished signing in"));
    // An ended attempt is not enough: a negative WynikLogowania means the sign-in was refused.
    require(WynikLogowania >= 0, QStringLiteral("the sign-in of %1 was refused").arg(login));
    return tenant;
}

int ScreenDriver::signIn(const QString& owner, int role) {
    m_owner = owner;
    m_tenant = signInTo(server(), m_run, owner, password(), role);
    // Toasts from signing in are dropped, so the test sees only those its own steps cause.
    m_env->toasts.clear();
    return m_tenant;
}

QVariant ScreenDriver::stored(const QString& table, const QString& column, int key) {
    return server().scalar(
        QStringLiteral("SELECT %2 FROM %1 WHERE id_inst = ? AND id_%1 = ?").arg(table, column),
        {m_tenant, key});
}

int ScreenDriver::live(const QString& table, const QString& where) {
    return server()
        .scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id_inst = ? AND trash_id IS NULL AND (%2)")
                    .arg(table, where),
                {m_tenant})
        .toInt();
}

void ScreenDriver::asAnotherTenant(const std::function<void()>& step) {
    struct Restore {
        // The destructor puts IDInstance back even when step throws, such as on a failed require.
        int own = IDInstance;
        ~Restore() { IDInstance = own; }
    } restore;
    // The id is offset by 1000, so tenant 7 runs step as 1007.
    IDInstance = restore.own + 1000;
    step();
}

int ScreenDriver::account(const QString& owner) {
    m_owner = owner;
    m_tenant = server().createAccount(owner, password());
    require(m_tenant > 0, QStringLiteral("the server made no tenant for %1").arg(owner));
    return m_tenant;
}

void ScreenDriver::signInAs(const QString& login, const QString& secret) {
    // The current run ends first, so the new one starts from fresh process values and the new
    // settings.
    m_run.end();
    m_run.port = server().port();
    m_run.storeSettings(login, secret);
    require(m_run.start(), QStringLiteral("the main window never finished signing in"));
    require(WynikLogowania >= 0, QStringLiteral("the sign-in of %1 was refused").arg(login));
    m_env->toasts.clear();
}

QWidget* ScreenDriver::open(const QString& entry) {
    QAction* a = m_run.form ? m_run.form->akcja(entry) : nullptr;
    require(a, QStringLiteral("the main window has no entry %1").arg(entry));
    require(a->isEnabled(), QStringLiteral("the entry %1 is disabled").arg(entry));
    return open([a] { a->trigger(); });
}

QWidget* ScreenDriver::open(const std::function<void()>& opening) {
    // A new screen is told apart by comparing the top-level widgets before and after opening.
    const QWidgetList before = QApplication::topLevelWidgets();
    opening();
    QWidget* screen = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && tasks(w)) screen = w;
    if (!screen) // opened before: the one with a list shown
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_run.form && w->isVisible() && tasks(w)) screen = w;
    require(screen, QStringLiteral("no screen opened"));
    // Returns only once the screen's tasks have ended.
    idle(screen);
    return screen;
}

void ScreenDriver::idle(QWidget* screen) {
    require(screen, QStringLiteral("no screen to wait for"));
    idle(tasks(screen));
}

void ScreenDriver::idle(ui::FormTasks* t) {
    require(t, QStringLiteral("the screen has no task helper"));
    waitUntil([t] { return !t->busy(); }, QStringLiteral("the screen's tasks did not end"));
}

ui::RecordList* ScreenDriver::list(QWidget* screen, const QString& view) {
    if (view.isEmpty()) { // the list shown (the events' column picker waits on a page of its own)
        const QList<ui::RecordList*> lists = screen->findChildren<ui::RecordList*>();
        for (ui::RecordList* l : lists)
            if (l->view()->isVisible()) return l;
        // With no list visible the first one found is returned, or null when the screen has none.
        return lists.value(0);
    }
    auto* v = screen->findChild<QListView*>(view);
    // The RecordList is looked up among the view's direct children only.
    return v ? v->findChild<ui::RecordList*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ui::FormTasks* ScreenDriver::tasks(QWidget* screen) {
    // Only a direct child counts, so the helper of a nested widget is not taken for the screen's.
    return screen->findChild<ui::FormTasks*>(QString(), Qt::FindDirectChildrenOnly);
}

QAction* ScreenDriver::action(QWidget* screen, const QString& name) {
    auto* a = screen->findChild<QAction*>(name);
    require(a, QStringLiteral("the screen has no action %1").arg(name));
    return a;
}

QStringList ScreenDriver::rows(ui::RecordList* list) {
    require(list, QStringLiteral("the screen shows no list"));
    return rows(list->model());
}

QStringList ScreenDriver::rows(const QAbstractItemModel* m) {
    QStringList out;
    // Header rows are skipped; only the TextRole text of column 0 is collected.
    for (int i = 0; i < m->rowCount(); ++i)
        if (!m->index(i, 0).data(ui::HeaderRole).toBool())
            out << m->index(i, 0).data(ui::TextRole).toString();
    return out;
}

QStringList ScreenDriver::shown(const QAbstractItemModel* m) {
    QStringList out;
    for (int i = 0; i < m->rowCount(); ++i) {
        const QModelIndex r = m->index(i, 0);
        // Header rows get a leading #, so a header "A" is listed as "#A" and grouping can be
        // checked.
        out << (r.data(ui::HeaderRole).toBool() ? u'#' + r.data(ui::TextRole).toString()
                                                : r.data(ui::TextRole).toString());
    }
    return out;
}

void ScreenDriver::select(QAbstractItemView* view, const QString& text) {
    const QAbstractItemModel* m = view->model();
    for (int i = 0; i < m->rowCount(); ++i)
        if (!m->index(i, 0).data(ui::HeaderRole).toBool() && m->index(i, 0).data(ui::TextRole) == text) {
            view->setCurrentIndex(m->index(i, 0));
            return;
        }
    // Reaching here fails the test.
    require(false, QStringLiteral("not listed: ") + text);
}

void ScreenDriver::trigger(QAction* a) {
    require(a, QStringLiteral("no action"));
    require(a->isEnabled(), QStringLiteral("%1 cannot act now").arg(a->objectName()));
    a->trigger();
}

void ScreenDriver::click(QAbstractButton* b) {
    require(b, QStringLiteral("no button"));
    require(b->isEnabled(), QStringLiteral("%1 cannot act now").arg(b->objectName()));
    // A real mouse click, so the button reacts as it would to a user.
    QTest::mouseClick(b, Qt::LeftButton);
}

void ScreenDriver::search(QLineEdit* box, const QString& text) {
    // Clears the box first so the typed text replaces the old, arriving as per-character key
    // events.
    box->clear();
    typeText(box, text);
}

QStringList ScreenDriver::clipped(QWidget* screen) {
    QStringList out;
    QWidget* window = screen->window();
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        // Only visible buttons, line edits and combo boxes are checked.
        if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w)))
            continue;
        // Each frame up to the window shows the whole of it, unless it scrolls.
        bool cut = false;
        // Climbs from the widget's parent up to its window and stops after the window itself.
        for (QWidget* up = w->parentWidget(); up && !cut; up = up == window ? nullptr : up->parentWidget()) {
            // A scroll area, or its viewport whose parent is the scroll area, may show only part
            // of a widget, so the climb stops there and the widget counts as not cut.
            if (qobject_cast<QAbstractScrollArea*>(up) ||
                qobject_cast<QAbstractScrollArea*>(up->parentWidget()))
                break;
            // Cut when the widget's rectangle in this ancestor's coordinates is not wholly inside
            // it, e.g. a 100 px wide button at x 60 in a 120 px wide frame.
            cut = !QRect(QPoint(0, 0), up->size()).contains(QRect(w->mapTo(up, QPoint(0, 0)), w->size()));
        }
        if (cut)
            out << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                              : w->objectName());
    }
    return out;
}

} // namespace vx::test
