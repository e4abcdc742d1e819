#include "mobile/platform/Toast.h"

#include "mobile/platform/InputMarker.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/UiThread.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <mutex>

namespace vx::ui {

namespace {
std::mutex g_mutex;
ToastSink g_toast;
QuestionSink g_question;
SaveFileSink g_saveFile;

// The window the user works in. Without a window manager (or while another program has the
// focus) no window is active; the main window then stands in, so that a box never loses the
// program's style by having no parent.
QWidget* workingWindow() {
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    if (QWidget* w = QApplication::activeWindow()) return w;
    if (QWidget* w = QApplication::focusWidget()) return w->window();
    return mainWindow();
}

QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// What a message over `window` must not cover: the input with the focus (of a list, its current
// item: a question about a row leaves the row in sight) and the marked inputs.
QRect inputsToKeepClear(QWidget* window) {
    QRect r;
    if (QWidget* f = window->focusWidget(); f && f->isVisible() && f != window) {
        auto* view = qobject_cast<QAbstractItemView*>(f);
        const QRect item = view ? view->visualRect(view->currentIndex()) : QRect();
        r |= item.isValid() ? QRect(view->viewport()->mapToGlobal(item.topLeft()), item.size())
                            : globalRect(f);
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->objectName().startsWith(kMarkerPrefix)) continue;
        const QString name = w->objectName().mid(kMarkerPrefix.size());
        if (QWidget* input = window->findChild<QWidget*>(name); input && input->isVisible())
            r |= globalRect(input);
    }
    return r;
}

// Keeps the box clear of the inputs each time it is shown or resized (a message box sizes itself
// while it is being shown).
class Placement : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::Resize) return false;
        auto* box = static_cast<QWidget*>(watched);
        QWidget* over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        if (!over || !box->isVisible()) return false;
        const QScreen* screen = over->screen();
        box->move(messagePosition(box->size(), over->frameGeometry(), inputsToKeepClear(over),
                                  screen ? screen->availableGeometry() : QRect()));
        return false;
    }
};
} // namespace

QPoint messagePosition(const QSize& box, const QRect& window, const QRect& avoid, const QRect& screen) {
    constexpr int kGap = 12;
    // The box stays within its window (a box past the window's edge covers what lies beside it,
    // another program's buttons even) when it fits there, and always within the screen.
    QRect area = screen.isEmpty() ? window : window.intersected(screen);
    if (area.width() < box.width() || area.height() < box.height()) area = screen;
    auto fits = [&](const QRect& r) { return area.isEmpty() || area.contains(r); };
    auto clamped = [&](QRect r) {
        if (area.isEmpty()) return r;
        r.moveLeft(qBound(area.left(), r.left(), qMax(area.left(), area.right() + 1 - r.width())));
        r.moveTop(qBound(area.top(), r.top(), qMax(area.top(), area.bottom() + 1 - r.height())));
        return r;
    };
    const QRect centred = clamped(
        QRect(QPoint(window.center().x() - box.width() / 2, window.center().y() - box.height() / 2), box));
    if (avoid.isEmpty() || !centred.intersects(avoid)) return centred.topLeft();

    const QRect candidates[] = {
        QRect(QPoint(centred.left(), avoid.bottom() + 1 + kGap), box),                // below
        QRect(QPoint(centred.left(), avoid.top() - kGap - box.height()), box),        // above
        clamped(QRect(QPoint(avoid.right() + 1 + kGap, centred.top()), box)),         // right
        clamped(QRect(QPoint(avoid.left() - kGap - box.width(), centred.top()), box)) // left
    };
    const QPoint middle = window.center();
    const QRect* best = nullptr;
    for (const QRect& c : candidates) {
        if (!fits(c) || c.intersects(avoid)) continue;
        if (!best || (c.center() - middle).manhattanLength() < (best->center() - middle).manhattanLength())
            best = &c;
    }
    return best ? best->topLeft() : centred.topLeft();
}

QMessageBox* messageBox(QMessageBox::Icon icon, const QString& text, QWidget* parent) {
    if (!parent) parent = workingWindow();
    auto* box =
        new QMessageBox(icon, QApplication::applicationDisplayName(), text, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("Komunikat"));
    box->setTextFormat(Qt::PlainText);
    box->setIconPixmap(QPixmap()); // the style's icons do not match the program's look
    if (icon != QMessageBox::Question) {
        auto* ok = new QPushButton(QStringLiteral("OK"), box);
        box->addButton(ok, QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    box->installEventFilter(new Placement(box));
    return box;
}

QMessageBox* questionBox(const QString& question, QAbstractButton** yes, bool danger, QWidget* parent) {
    QMessageBox* box = messageBox(QMessageBox::Question, question, parent);
    auto* tak = new QPushButton(QStringLiteral("Tak"), box);
    auto* nie = new QPushButton(QStringLiteral("Nie"), box);
    if (danger) tak->setProperty("role", QStringLiteral("danger"));
    nie->setProperty("role", QStringLiteral("secondary"));
    box->addButton(tak, QMessageBox::YesRole);
    box->addButton(nie, QMessageBox::NoRole);
    box->setDefaultButton(nie);
    box->setEscapeButton(nie);
    if (yes) *yes = tak;
    return box;
}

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
        // The box dies with its window should that close meanwhile.
        QPointer<QMessageBox> box = messageBox(QMessageBox::Information, message);
        box->exec();
        delete box.data();
    });
}

bool ask(const QString& question, bool danger) {
    QuestionSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_question;
    }
    bool answer = false;
    runOnUiBlocking(nullptr, [&] {
        if (sink) {
            answer = sink(question, danger);
            return;
        }
        QAbstractButton* yes = nullptr;
        QPointer<QMessageBox> box = questionBox(question, &yes, danger);
        box->exec();
        answer = box && box->clickedButton() == yes;
        delete box.data();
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
            sink ? sink(proposal)
                 : QFileDialog::getSaveFileName(workingWindow(), title, startInDocuments(proposal), filter);
    });
    return chosen;
}

} // namespace vx::ui
