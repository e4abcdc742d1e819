#pragma once
// Messages to the user. On the desktop a modal message box; tests install a sink that records
// the exact texts instead of blocking. Safe from any thread: a worker waits until it was shown.
//
// Every box of the program (messages and questions alike) is made by messageBox(): it belongs to
// the window the user works in (the active window, else the main window), so it wears that
// window's style, and it is placed so that it does not cover the input it is about (the one with
// the focus, and every input carrying a check marker).
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace vx::ui {

using ToastSink = std::function<void(const QString& message)>;

// Replaces the message box (nullptr restores it). Answers the previous sink.
ToastSink setToastSink(ToastSink sink);
void toast(const QString& message);

// A question with Tak/Nie buttons, "Nie" the default and Escape's answer; `danger` paints "Tak"
// as a destructive answer (deleting, discarding an edit). The same sink rules: tests answer through
// setQuestionSink, which is told whether the question was asked as a destructive one.
using QuestionSink = std::function<bool(const QString& question, bool danger)>;
QuestionSink setQuestionSink(QuestionSink sink);
bool ask(const QString& question, bool danger = false);

// The one message box: `parent` null means the window the user works in. A question gets "Tak"
// and "Nie" (the default); `yes` then receives its "Tak" button. Shown by the caller (exec or open).
QMessageBox* messageBox(QMessageBox::Icon icon, const QString& text, QWidget* parent = nullptr);
QMessageBox* questionBox(const QString& question, QAbstractButton** yes, bool danger = false,
                         QWidget* parent = nullptr);

// Top-left corner for a box of `box` size over `window` that keeps clear of `avoid` (screen
// coordinates; an empty `avoid` means nothing to keep clear of): centred on the window when that
// is clear, otherwise the nearest place below, above, right or left of `avoid` inside `screen`.
QPoint messagePosition(const QSize& box, const QRect& window, const QRect& avoid, const QRect& screen);

// "Zapisz jako…": the file dialog proposing `proposal` (a full path); answers the chosen path, or
// an empty text when the user cancelled. Tests answer through setSaveFileSink (given the proposal).
using SaveFileSink = std::function<QString(const QString& proposal)>;
SaveFileSink setSaveFileSink(SaveFileSink sink);
QString askSaveFileName(const QString& title, const QString& proposal, const QString& filter);

} // namespace vx::ui
