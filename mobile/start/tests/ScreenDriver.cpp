#include "mobile/start/tests/ScreenDriver.h"

#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/start/FMStart.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QTest>

namespace vx::test {

void require(bool ok, const QString& what) {
    if (ok) return;
    QTest::qFail(qPrintable(what), __FILE__, __LINE__);
    throw Failure(what.toStdString());
}

ScreenDriver::ScreenDriver(const QStringList& serverArgs)
    : m_server(std::make_unique<LiveServer>(serverArgs)), m_env(std::make_unique<Surroundings>()) {
    m_env->answer = true;
}

ScreenDriver::~ScreenDriver() {
    m_run.end();
}

int signInTo(LiveServer& server, ProgramRun& run, const QString& owner, const QString& password, int role) {
    const int tenant = server.createAccount(owner, password);
    require(tenant > 0, QStringLiteral("the server made no tenant for %1").arg(owner));
    const QString login = role != 0 ? server.addRoleUser(tenant, owner, password, role) : owner;
    run.port = server.port();
    run.storeSettings(login, password);
    require(run.start(), QStringLiteral("the main window never finished signing in"));
    require(WynikLogowania >= 0, QStringLiteral("the sign-in of %1 was refused").arg(login));
    return tenant;
}

int ScreenDriver::signIn(const QString& owner, int role) {
    m_owner = owner;
    m_tenant = signInTo(*m_server, m_run, owner, password(), role);
    m_env->toasts.clear();
    return m_tenant;
}

QWidget* ScreenDriver::open(const QString& entry) {
    QAction* a = m_run.form ? m_run.form->akcja(entry) : nullptr;
    require(a, QStringLiteral("the main window has no entry %1").arg(entry));
    require(a->isEnabled(), QStringLiteral("the entry %1 is disabled").arg(entry));
    const QWidgetList before = QApplication::topLevelWidgets();
    a->trigger();
    QWidget* screen = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && tasks(w)) screen = w;
    if (!screen) // opened before: the one with a list shown
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_run.form && w->isVisible() && tasks(w)) screen = w;
    require(screen, QStringLiteral("%1 opened no screen").arg(entry));
    idle(screen);
    return screen;
}

void ScreenDriver::idle(QWidget* screen) {
    ui::FormTasks* t = tasks(screen);
    require(t, QStringLiteral("the screen has no task helper"));
    require(QTest::qWaitFor([t] { return !t->busy(); }, kScreenWait),
            QStringLiteral("the screen's tasks did not end"));
}

ui::RecordList* ScreenDriver::list(QWidget* screen, const QString& view) {
    if (view.isEmpty()) { // the list shown (the events' column picker waits on a page of its own)
        const QList<ui::RecordList*> lists = screen->findChildren<ui::RecordList*>();
        for (ui::RecordList* l : lists)
            if (l->view()->isVisible()) return l;
        return lists.value(0);
    }
    auto* v = screen->findChild<QListView*>(view);
    return v ? v->findChild<ui::RecordList*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ui::FormTasks* ScreenDriver::tasks(QWidget* screen) {
    return screen->findChild<ui::FormTasks*>(QString(), Qt::FindDirectChildrenOnly);
}

QAction* ScreenDriver::action(QWidget* screen, const QString& name) {
    auto* a = screen->findChild<QAction*>(name);
    require(a, QStringLiteral("the screen has no action %1").arg(name));
    return a;
}

QStringList ScreenDriver::rows(ui::RecordList* list) {
    QStringList out;
    const QAbstractItemModel* m = list->model();
    for (int i = 0; i < m->rowCount(); ++i)
        if (!m->index(i, 0).data(ui::HeaderRole).toBool())
            out << m->index(i, 0).data(ui::TextRole).toString();
    return out;
}

} // namespace vx::test
