#pragma once
// Messages to the user. On the desktop a modal message box; tests install a sink that records
// the exact texts instead of blocking. Safe from any thread: a worker waits until it was shown.
#include <QString>
#include <functional>

class QWidget;

namespace vx::ui {

using ToastSink = std::function<void(const QString& message)>;

// Replaces the message box (nullptr restores it). Answers the previous sink.
ToastSink setToastSink(ToastSink sink);
void toast(const QString& message);

// A question with Tak/Nie buttons; the same sink rules: tests answer through setQuestionSink.
using QuestionSink = std::function<bool(const QString& question)>;
QuestionSink setQuestionSink(QuestionSink sink);
bool ask(const QString& question);

// "Zapisz jako…": the file dialog proposing `proposal` (a full path); answers the chosen path, or
// an empty text when the user cancelled. Tests answer through setSaveFileSink (given the proposal).
using SaveFileSink = std::function<QString(const QString& proposal)>;
SaveFileSink setSaveFileSink(SaveFileSink sink);
QString askSaveFileName(const QString& title, const QString& proposal, const QString& filter);

} // namespace vx::ui
