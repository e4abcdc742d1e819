#pragma once
// The one way workers hand work to the UI thread. A call aimed at a form that has been closed is
// dropped, never delivered to a dead object.
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace vx::ui {

bool isUiThread();

// The program's main window, set by it when it is created (null before and after). Windows of
// their own that are not screens (a document) close with it.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Runs fn on the UI thread later (in order of posting).
void postToUi(std::function<void()> fn);
// The same, dropped when the guarded object is destroyed first. Make the guard on the UI thread
// (where the object lives) and carry it into the worker; it is only read on the UI thread.
void postToUi(const QPointer<QObject>& guard, std::function<void()> fn);

// Runs fn on the UI thread and waits for it (directly when already there); the UI keeps its event
// loop running meanwhile. Answers false when `context` was destroyed before fn could run.
bool runOnUiBlocking(QObject* context, std::function<void()> fn);

} // namespace vx::ui
