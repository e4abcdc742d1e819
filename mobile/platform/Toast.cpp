#include "mobile/platform/Toast.h"

#include "mobile/platform/UiThread.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <mutex>

namespace vx::ui {

namespace {
std::mutex g_mutex;
ToastSink g_toast;
QuestionSink g_question;
SaveFileSink g_saveFile;

QWidget* dialogParent() {
    return QApplication::activeWindow();
}
} // namespace

ToastSink setToastSink(ToastSink sink) {
    std::lock_guard lock(g_mutex);
    std::swap(g_toast, sink);
    return sink;
}

QuestionSink setQuestionSink(QuestionSink sink) {
    std::lock_guard lock(g_mutex);
    std::swap(g_question, sink);
    return sink;
}

SaveFileSink setSaveFileSink(SaveFileSink sink) {
    std::lock_guard lock(g_mutex);
    std::swap(g_saveFile, sink);
    return sink;
}

void toast(const QString& message) {
    ToastSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_toast;
    }
    runOnUiBlocking(nullptr, [&] {
        if (sink) {
            sink(message);
            return;
        }
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), message,
                        QMessageBox::Ok, dialogParent());
        box.exec();
    });
}

bool ask(const QString& question) {
    QuestionSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_question;
    }
    bool answer = false;
    runOnUiBlocking(nullptr, [&] {
        if (sink) {
            answer = sink(question);
            return;
        }
        QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question,
                        QMessageBox::NoButton, dialogParent());
        QPushButton* yes = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
        box.exec();
        answer = box.clickedButton() == yes;
    });
    return answer;
}

QString askSaveFileName(const QString& title, const QString& proposal, const QString& filter) {
    SaveFileSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_saveFile;
    }
    QString chosen;
    runOnUiBlocking(nullptr, [&] {
        chosen =
            sink ? sink(proposal) : QFileDialog::getSaveFileName(dialogParent(), title, proposal, filter);
    });
    return chosen;
}

} // namespace vx::ui
