#pragma once
// One list of a screen: the item model over one in-memory table, the delegate of its items, the
// view's set-up, the search box with its pause and filter, reloads that keep the current row, the
// row menu and the keys of a list (Enter opens, Delete deletes, F5 reloads). A screen has one per
// list it shows (the register three, the events two) and keeps its pages, fields and actions.
//
// Contracts every list screen relies on:
// - currentKey() is the key of the table's current record as the list shows it, 0 when there is
//   none (an empty or filtered-out list, a header row, a detached model). Row actions are bound to
//   `currentKey() > 0`.
// - reload() runs the load on the form's FormTasks (Praca::Wczytywanie unless told otherwise): the
//   model is detached and the filter off while the worker fills the table; then, on the UI thread,
//   the filter goes back on, the model is attached, the row of the key that was current is current
//   again (else the row at the same position), and the work's continuation runs. A failed load
//   leaves the rows the table held (the service replaces them only with an answer) and shows the
//   message. A reload asked for while one runs is run once more when it ends.
// - Search: every change of the box shows every row at once; the filter applies after one pause
//   (kSearchPause) or at once with searchNow(). The text is compared with case and diacritics
//   folded ("lodz" finds "Łódź"); "#123" finds the row of key 123.
// - removeCurrent() asks first ("Nie" the default), runs the deletion on the pool and calls `after`
//   only when the deletion happened.
#include "dataset/memtable.h"
#include "mobile/binding/TableModel.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/TextSearch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QAbstractButton;
class QAction;
class QLineEdit;
class QListView;
class QMenu;
class QTimer;

namespace vx {
class IMobileVXSerwis;
}

namespace vx::ui {

class ListDelegate;

// The pause after the last key typed into a search box before the list is filtered.
inline constexpr int kSearchPause = 1000;

class RecordList : public QObject {
    Q_OBJECT
public:
    // The list shown in `view`, its work run on `tasks` (the form's helper). A child of the view.
    RecordList(QListView* view, FormTasks* tasks);
    ~RecordList() override;

    TableModel* model() const { return m_model; }
    ListDelegate* delegate() const { return m_delegate; }
    QListView* view() const { return m_view; }
    FormTasks* tasks() const { return m_tasks; }

    // --- what the list shows (each also kept across reloads) ---------------------------------
    void setKeyField(const QString& name);   // currentKey(), selectKey(), "#key"
    void setGroupField(const QString& name); // a header row before each run of equal values
    void setAppearance(const ListAppearance& appearance);
    void setRowHeight(int designHeight); // at design size; the display scale multiplies it
    // The table the list follows; the list's filter becomes the table's. The table must outlive
    // the list (it belongs to the screen's model object, which a running load holds too).
    void setTable(MemTable& table);
    MemTable* table() const { return m_table; }

    // --- search ------------------------------------------------------------------------------
    // The search box (and an optional button that searches at once).
    void setSearchBox(QLineEdit* box, QAbstractButton* searchNow = nullptr);
    // The fields whose texts the search looks into (the default filter).
    void setSearchFields(const QStringList& fields);
    // A filter of its own, made from the folded search text for the table (the register's).
    using FilterFactory =
        std::function<std::function<bool(const RecordView&)>(const QString& folded, const MemTable& table)>;
    void setSearchFilter(FilterFactory factory);
    // A condition every shown row meets besides the search (the attachments' kind), made from the
    // folded search text (empty when none) when the filter is applied; refilter() after the
    // condition's state changed.
    void setRowFilter(FilterFactory factory);
    void refilter();
    void searchNow();   // applies the box's text without waiting for the pause
    void clearSearch(); // an empty box, every row shown
    bool searching() const { return m_filtered; }
    QString searchText() const { return m_searched; } // as typed, the text applied
    QTimer* searchTimer() const { return m_timer; }

    // --- loading -----------------------------------------------------------------------------
    // `work` fills the table on the pool (values and shared pointers only, never the form);
    // `done` gets its result (if any) on the UI thread once the list is attached again; `failed`
    // (if given) gets a failed load's message instead of the list's failure handler.
    template <typename Work> void reload(Work work) {
        reload(std::move(work), [] {});
    }
    template <typename Work, typename Done> void reload(Work work, Done done) {
        reload(std::move(work), std::move(done), std::function<void(const QString&)>());
    }
    template <typename Work, typename Done>
    void reload(Work work, Done done, std::function<void(const QString&)> failed) {
        using Result = std::invoke_result_t<Work>;
        if constexpr (std::is_void_v<Result>) {
            start(std::function<void()>(std::move(work)), std::function<void()>(std::move(done)),
                  std::move(failed));
        } else {
            auto result = std::make_shared<std::optional<Result>>();
            start([result, work = std::move(work)]() mutable { result->emplace(work()); },
                  [result, done = std::move(done)]() mutable {
                      if (*result) done(std::move(**result));
                  },
                  std::move(failed));
        }
    }
    // The failure of a load: the message (default: shown as a message).
    void setLoadFailed(std::function<void(const QString&)> handler) { m_failed = std::move(handler); }
    // The kind of work a load is (a second list of the form: Praca::WczytywanieWyboru).
    void setLoadKind(Praca kind) { m_loadKind = kind; }
    bool loading() const { return m_loading; }

    // --- the current row ---------------------------------------------------------------------
    int currentKey() const;
    // A row is current (also one whose key is 0: the users' owner).
    bool hasCurrent() const { return m_model->isAttached() && m_model->currentRow() >= 0; }
    // Makes the row of the key current and shows it selected and in view; false when the list has
    // no visible row of that key (nothing changes then).
    bool selectKey(int key);
    // Makes the row at the table position current (clamped to the list), shown selected.
    void selectRow(int tableRow);

    // --- actions -----------------------------------------------------------------------------
    void setOpenAction(QAction* action);    // Enter and double click on a row
    void setRefreshAction(QAction* action); // F5 while the list is shown; tool tip "… (F5)"
    void setDeleteAction(QAction* action);  // Delete on the list; last in the row menu
    void addRowAction(QAction* action);     // the row menu, in order
    QMenu* rowMenu() const { return m_menu; }

    // Deletes the current row (key > 0) after the question: `work(key)` on the pool answers
    // whether the row went (a refusal's message is the service's to show); `after(key)` then.
    void removeCurrent(const QString& question, std::function<bool(int key)> work,
                       std::function<void(int key)> after);
    // The same with the shared service's deletion of the list's table (UsunPIC, UsunTUH, …) for
    // the signed-in firm.
    void removeCurrent(const QString& question, std::shared_ptr<IMobileVXSerwis> service,
                       bool (IMobileVXSerwis::*remove)(int idInst, int id, QString& error),
                       std::function<void(int key)> after);

signals:
    // The current row moved, the list was reset, or the model attached or detached.
    void currentChanged();
    // A reload ended (also after a failure), after its continuation.
    void reloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(std::function<void()> work, std::function<void()> done,
               std::function<void(const QString&)> failed);
    void searchChanged();
    void applyFilter();
    void filterPredicate();
    bool filterOn() const { return m_filtered || m_rowFilter; }
    void restore(int key, int row);

    QListView* m_view;
    QPointer<FormTasks> m_tasks;
    TableModel* m_model;
    ListDelegate* m_delegate;
    MemTable* m_table = nullptr;
    QString m_keyField;
    QMenu* m_menu;
    QPointer<QAction> m_open, m_refresh, m_delete;
    QPointer<QLineEdit> m_box;
    QTimer* m_timer;
    QStringList m_fields;
    FilterFactory m_factory, m_rowFilter;
    QString m_searched;      // the text the filter applies
    bool m_filtered = false; // the search is to apply (off during a pause)
    std::weak_ptr<std::function<bool(const RecordView&)>> m_predicateHolder; // the table's filter
    std::function<void(const QString&)> m_failed;
    Praca m_loadKind = Praca::Wczytywanie;
    bool m_loading = false;
    // A reload asked for while one ran.
    std::function<void()> m_againWork, m_againDone;
    std::function<void(const QString&)> m_againFailed;
};

} // namespace vx::ui
