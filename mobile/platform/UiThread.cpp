/*
 * Keeps the main window and routes functions through the application object's event loop to its
 * thread. A QPointer guard drops a call whose object is gone. runOnUiBlocking runs fn directly
 * when already on that thread; otherwise it blocks the worker until fn is done.
 */
#include "mobile/platform/UiThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <QWidget>

namespace vx::ui {

namespace {
// A QPointer, so mainWindow() answers null once the window is destroyed.
QPointer<QWidget> g_mainWindow;
}

void setMainWindow(QWidget* window) {
    g_mainWindow = window;
}

QWidget* mainWindow() {
    return g_mainWindow;
}

bool isUiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void postToUi(std::function<void()> fn) {
    // With no application object, fn is dropped.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void postToUi(const QPointer<QObject>& guard, std::function<void()> fn) {
    postToUi([guard, fn = std::move(fn)] {
        if (guard) fn();
    });
}

bool runOnUiBlocking(QObject* context, std::function<void()> fn) {
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    if (isUiThread()) {
        // A null context always runs. Only a context that was given and has since been destroyed
        // gives false.
        if (hadContext && !guard) return false;
        fn();
        return true;
    }
    bool ran = false;
    // The lambda captures locals by reference; they stay alive because the caller waits until it
    // has run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            if (hadContext && !guard) return;
            fn();
            ran = true;
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

} // namespace vx::ui
