/*
 * Counts a form's running background tasks, by kind and in total, and re-evaluates the enable rule
 * of every bound action each time a count changes. started() and ended() bracket each task: the
 * first start creates the busy indicator on the form, and the last end stops it and frees it
 * later. guarded() turns exceptions thrown by a completion into a message. waitForTasks() blocks
 * until the global thread pool drains while still serving UI events.
 */
#include "mobile/platform/FormTasks.h"

#include "dataset/errors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

namespace vx::ui {

FormTasks::FormTasks(QWidget* form) : QObject(form), m_form(form) {}

FormTasks::~FormTasks() {
    // The indicator is a child of the form and may already be gone, in which case the QPointer
    // reads null.
    if (m_indicator) delete m_indicator.data();
}

void FormTasks::bindAction(QAction* action, std::function<bool()> when) {
    m_bindings.push_back({action, std::move(when)});
    action->setEnabled(m_bindings.back().when());
}

void podepnij(QAbstractButton* aPrzycisk, QAction* aAkcja) {
    QObject::connect(aPrzycisk, &QAbstractButton::clicked, aAkcja, &QAction::trigger);
    QObject::connect(aAkcja, &QAction::enabledChanged, aPrzycisk, &QWidget::setEnabled);
    aPrzycisk->setEnabled(aAkcja->isEnabled());
}

void FormTasks::refreshActions() {
    for (const Binding& b : m_bindings)
        if (b.action) b.action->setEnabled(b.when());
}

void FormTasks::started(Praca kind) {
    ++m_running[size_t(kind)];
    // Only the step from zero tasks to one creates an indicator, and only while the form still
    // exists.
    if (m_total++ == 0 && m_form) m_indicator = new BusyIndicator(m_form);
    refreshActions();
}

void FormTasks::ended(Praca kind) {
    --m_running[size_t(kind)];
    if (--m_total == 0 && m_indicator) {
        m_indicator->stop();
        m_indicator->deleteLater();
        // Cleared at once so that indicator() no longer reports the one being freed.
        m_indicator.clear();
    }
    refreshActions();
}

void FormTasks::guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Error& e) {
        toast(e.message());
    } catch (const std::exception& e) {
        toast(unexpectedErrorText(e.what()));
    }
}

void waitForTasks() {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->activeThreadCount() == 0) return;
    QEventLoop loop;
    // The wait runs on its own thread while the UI thread spins the event loop, so tasks that hand
    // work to the UI can finish.
    QThread* waiter = QThread::create([pool] { pool->waitForDone(); });
    QObject::connect(waiter, &QThread::finished, &loop, &QEventLoop::quit);
    waiter->start();
    loop.exec();
    waiter->wait();
    delete waiter;
    QCoreApplication::processEvents(); // hand-offs the last tasks queued
}

} // namespace vx::ui
