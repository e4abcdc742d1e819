#pragma once
// The one path for a form's background work. run() puts the busy indicator on the form, marks the
// form busy with a kind of work (loading, saving, …), runs the work on the thread pool and, back on
// the UI thread, clears the mark and hands over the result, or shows the error's Polish message.
// Nothing is handed over once the form is gone (the helper is the form's child).
//
// Actions do not switch themselves on and off around a task: each bound action has a rule over the
// form's state (bindAction), re-evaluated whenever a task starts or ends. So a refresh that ends
// while a save still runs cannot re-enable "Zapisz": its rule still sees the save.
//
// No exception leaves a completion: an error thrown there is shown as a message, like the work's.
#include "mobile/platform/BusyIndicator.h"
#include "mobile/platform/TaskRunner.h"
#include "mobile/platform/Toast.h"

#include <QAbstractButton>
#include <QAction>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vx::ui {

// Kinds of work a form can be busy with; a form names only those it uses. WczytywanieWyboru is the
// load of a second list (a picker) that must not hold up the form's own list; Wydruk a print-out.
enum class Praca : int {
    Wczytywanie,
    Zapis,
    Usuwanie,
    Wysylanie,
    Laczenie,
    Konto,
    Inna,
    WczytywanieWyboru,
    Wydruk,
    Liczba
};

class FormTasks : public QObject {
    Q_OBJECT
public:
    explicit FormTasks(QWidget* form);
    ~FormTasks() override;

    // From now on the action is enabled exactly when `when` holds; checked at once.
    void bindAction(QAction* action, std::function<bool()> when);
    // Re-checks every bound action (call after a change of the form's own state, e.g. a row chosen).
    void refreshActions();

    bool busy(Praca kind) const { return m_running[size_t(kind)] > 0; }
    bool busy() const { return m_total > 0; }
    int running() const { return m_total; }
    BusyIndicator* indicator() const { return m_indicator; }

    // Runs `work` on the pool; `done` gets its result on the UI thread. An error shows its message.
    template <typename Work, typename Done> void run(Praca kind, Work work, Done done) {
        run(kind, std::move(work), std::move(done), [](const QString& message) { toast(message); });
    }
    // The same with an own error handler, which gets the error's message on the UI thread.
    template <typename Work, typename Done, typename Fail>
    void run(Praca kind, Work work, Done done, Fail fail) {
        started(kind);
        using Result = std::invoke_result_t<Work>;
        if constexpr (std::is_void_v<Result>) {
            runTask(
                this, std::move(work),
                [this, kind, done = std::move(done)]() mutable {
                    ended(kind);
                    guarded([&] { done(); });
                    emit taskEnded(kind);
                },
                [this, kind, fail = std::move(fail)](const QString& m) mutable {
                    ended(kind);
                    guarded([&] { fail(m); });
                    emit taskEnded(kind);
                });
        } else {
            runTask(
                this, std::move(work),
                [this, kind, done = std::move(done)](Result r) mutable {
                    ended(kind);
                    guarded([&] { done(std::move(r)); });
                    emit taskEnded(kind);
                },
                [this, kind, fail = std::move(fail)](const QString& m) mutable {
                    ended(kind);
                    guarded([&] { fail(m); });
                    emit taskEnded(kind);
                });
        }
    }

    // Saves a record on the pool (Praca::Zapis). `work` gets a copy of the form's record and may
    // give the copy a new key (an append); `done` gets the saved copy on the UI thread. When the save
    // fails, the key the attempt gave the copy is written back into the form's record first, so the
    // next attempt sends the same record under the same key: a save that reached the server but
    // whose answer was lost comes back as the same record, not as a second one. Then `fail` gets
    // the message (default: shown unless empty). The record is the form's member; it outlives the task's
    // hand-over, which happens only while the form exists.
    template <typename Record, typename Key, typename Work, typename Done>
    void saveRecord(Record& record, Key Record::*key, Work work, Done done) {
        saveRecord(record, key, std::move(work), std::move(done), [](const QString& message) {
            if (!message.isEmpty()) toast(message); // empty: the service showed its refusal
        });
    }
    template <typename Record, typename Key, typename Work, typename Done, typename Fail>
    void saveRecord(Record& record, Key Record::*key, Work work, Done done, Fail fail) {
        auto copy = std::make_shared<Record>(record);
        run(
            Praca::Zapis,
            [copy, work = std::move(work)]() mutable {
                work(*copy);
                return *copy;
            },
            std::move(done),
            [&record, key, copy, fail = std::move(fail)](const QString& message) mutable {
                record.*key = (*copy).*key;
                fail(message);
            });
    }

signals:
    // After a task of the kind has ended and its result was handed over (also after an error).
    void taskEnded(vx::ui::Praca kind);

private:
    void started(Praca kind);
    void ended(Praca kind);
    void guarded(const std::function<void()>& fn);

    QPointer<QWidget> m_form;
    QPointer<BusyIndicator> m_indicator;
    std::array<int, size_t(Praca::Liczba)> m_running{};
    int m_total = 0;
    struct Binding {
        QPointer<QAction> action;
        std::function<bool()> when;
    };
    std::vector<Binding> m_bindings;
};

// The button carries out the action and follows its enabled state (so a bound action's rule
// enables and disables the button too).
void podepnij(QAbstractButton* aPrzycisk, QAction* aAkcja);

// Waits until every pool task has ended, keeping the UI thread's event loop running so that a task
// waiting for the UI (a message, a question) can finish. Called when the program ends.
void waitForTasks();

} // namespace vx::ui
