/*
 * Binds one QListView to a MemTable through a TableModel and a ListDelegate, and handles the
 * list's search, loads, current row, row menu and keys. Typed text goes through searchChanged and
 * the pause timer, or straight to searchNow. applyFilter then has filterPredicate rebuild the
 * predicate in the shared holder that the table's filter reads, and reselects the row whose key
 * was current. start detaches the model while FormTasks runs the worker. Its end step rebuilds the
 * filter, reattaches the model and restores the row before `done` and any queued reload. setTable
 * must come before filtering or loading, because those paths return early while no table is set.
 */
#include "mobile/screenkit/RecordList.h"

#include "mobile/binding/ListDelegate.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <algorithm>

namespace vx::ui {

RecordList::RecordList(QListView* view, FormTasks* tasks)
    : QObject(view), m_view(view), m_tasks(tasks), m_model(new TableModel(this)),
      m_delegate(new ListDelegate(this)), m_menu(new QMenu(view)), m_timer(new QTimer(this)) {
    // 65 at design size is only the starting height; setRowHeight replaces it for each screen.
    m_delegate->setRowHeight(65, ParamSkala);
    prepareListView(view, m_model, m_delegate);
    // Every list looks the same: white rows edge to edge, no frame of its own.
    view->setProperty("role", QStringLiteral("list"));
    view->setFrameShape(QFrame::NoFrame);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_menu->setObjectName(QStringLiteral("menuWiersza"));
    m_timer->setObjectName(QStringLiteral("timSearch"));
    m_timer->setInterval(kSearchPause);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RecordList::searchNow);

    // All three model signals end in currentChanged, so refreshActions re-evaluates actions bound
    // to currentKey() whenever the current row, the reset or the attachment changes.
    connect(m_model, &TableModel::currentRecordChanged, this, &RecordList::currentChanged);
    connect(m_model, &TableModel::attachedChanged, this, &RecordList::currentChanged);
    connect(m_model, &QAbstractItemModel::modelReset, this, &RecordList::currentChanged);
    if (m_tasks) connect(this, &RecordList::currentChanged, m_tasks, &FormTasks::refreshActions);

    connect(view, &QAbstractItemView::activated, this, [this] {
        // The open action runs only while it is enabled, so Enter or a double click cannot get
        // round a disabled action.
        if (m_open && m_open->isEnabled()) m_open->trigger();
    });
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_view->indexAt(at);
        // tableRow is negative for header rows and empty space below the rows, so no menu pops up
        // there.
        if (m_model->tableRow(index) < 0 || m_menu->isEmpty()) return; // a header row or no row
        // The clicked row is made current first, so the menu's actions act on that row's
        // currentKey().
        m_view->setCurrentIndex(index);
        m_menu->popup(m_view->viewport()->mapToGlobal(at));
    });
    // Delete reaches the list by the action's shortcut while the list has the focus, and by this
    // filter when the key is sent to the list without it; F5 reaches the window from any control
    // of the page that does not use the key itself.
    view->installEventFilter(this);
    // The window gets the filter too, so F5 works from any of its controls; when the view is its
    // own window this step is skipped, which avoids installing the filter twice.
    if (QWidget* window = view->window(); window != view) window->installEventFilter(this);
}

RecordList::~RecordList() {
    // The table may go before this object's children do: nothing may follow it from now on. The
    // form is mostly gone already (its destructor ran): nobody hears the list empty.
    const QSignalBlocker quiet(m_model);
    m_model->detach();
}

void RecordList::setKeyField(const QString& name) {
    // The key field is kept here as well, because selectKey and the "#key" search read it.
    m_keyField = name;
    m_model->setKeyField(name);
}

void RecordList::setGroupField(const QString& name) {
    m_model->setGroupField(name);
}

void RecordList::setAppearance(const ListAppearance& appearance) {
    m_model->setAppearance(appearance);
}

void RecordList::setRowHeight(int designHeight) {
    m_delegate->setRowHeight(designHeight, ParamSkala);
}

void RecordList::setTable(MemTable& table) {
    m_table = &table;
    // The filter reads only what it was made with, never this object: the table may call it
    // after the list has gone.
    auto predicate = std::make_shared<std::function<bool(const RecordView&)>>();
    // Only a weak reference is kept, so once the table drops its filter the holder goes, and
    // filterPredicate does nothing from then on.
    m_predicateHolder = predicate;
    // An empty holder lets every record through, so the table shows all rows until a search or row
    // filter is built.
    table.setFilter([predicate](const RecordView& r) { return !*predicate || (*predicate)(r); });
    m_model->attach(table);
}

// --- search ---------------------------------------------------------------------------------

void RecordList::setSearchBox(QLineEdit* box, QAbstractButton* now) {
    m_box = box;
    connect(box, &QLineEdit::textChanged, this, &RecordList::searchChanged);
    if (now) connect(now, &QAbstractButton::clicked, this, &RecordList::searchNow);
}

void RecordList::setSearchFields(const QStringList& fields) {
    m_fields = fields;
}

void RecordList::setSearchFilter(FilterFactory factory) {
    m_factory = std::move(factory);
}

void RecordList::setRowFilter(FilterFactory factory) {
    m_rowFilter = std::move(factory);
    // When the table is not yet attached or open this does nothing; the end of the next load
    // builds and applies the filter instead.
    applyFilter();
}

void RecordList::refilter() {
    applyFilter();
}

void RecordList::searchChanged() {
    // Each change shows every row at once; the search comes after the pause.
    m_filtered = false;
    applyFilter();
    // Each keystroke restarts the single-shot timer, so the search runs kSearchPause (1000 ms)
    // after the last key; an emptied box needs no delayed search, so the timer is stopped instead.
    if (m_box && m_box->text().isEmpty())
        m_timer->stop();
    else
        m_timer->start();
}

void RecordList::searchNow() {
    m_timer->stop();
    // The text is stored as typed; filterPredicate trims and folds it when it builds the
    // predicate.
    m_searched = m_box ? m_box->text() : QString();
    m_filtered = true; // a load running now applies it when it ends
    applyFilter();
}

void RecordList::clearSearch() {
    m_timer->stop();
    if (m_box) {
        // Signals are blocked so clearing the box does not reach searchChanged and restart the
        // timer.
        const QSignalBlocker quiet(m_box);
        m_box->clear();
    }
    m_searched.clear();
    m_filtered = false;
    applyFilter();
}

// Builds the search predicate, taking the first rule that applies: none for empty folded text, a
// key match for "#…", the screen's factory, or the default field search. It then ANDs that with
// the row filter and stores the result in the holder the table reads. It does not switch the
// table's filtering on or off.
void RecordList::filterPredicate() {
    auto holder = m_predicateHolder.lock();
    if (!holder || !m_table) return;
    // While a pause runs, m_filtered is false, so the folded text is empty and the row filter also
    // receives empty text.
    const QString folded = m_filtered ? foldForSearch(m_searched.trimmed()) : QString();
    std::function<bool(const RecordView&)> search;
    if (folded.isEmpty()) {
    } else if (folded.startsWith(u'#') && !m_keyField.isEmpty()) {
        const int field = m_table->fieldIndex(m_keyField);
        search = [key = folded.mid(1), field](const RecordView& r) {
            return !key.isEmpty() && field >= 0 && key == QString::number(r.value(field).toInt());
        };
    } else if (m_factory) {
        search = m_factory(folded, *m_table);
    } else {
        // Names the table does not have are skipped; when no field is left, any_of over an empty
        // list is false, so no row matches a non-empty search.
        std::vector<int> fields;
        for (const QString& name : m_fields)
            if (const int i = m_table->fieldIndex(name); i >= 0) fields.push_back(i);
        search = [folded, fields](const RecordView& r) {
            return std::any_of(fields.begin(), fields.end(),
                               [&](int f) { return containsFolded(r.value(f).toString(), folded); });
        };
    }
    // The row filter is built from the same folded text, which is empty when no search applies.
    auto row = m_rowFilter ? m_rowFilter(folded, *m_table) : std::function<bool(const RecordView&)>();
    if (row && search)
        *holder = [row, search](const RecordView& r) { return row(r) && search(r); };
    else
        *holder = row ? row : search;
}

void RecordList::applyFilter() {
    if (!m_table || !m_model->isAttached() || !m_table->isOpen()) return; // a load applies it when it ends
    // The key is read before the predicate changes, because the new filter can hide or move the
    // current record.
    const int key = currentKey();
    filterPredicate();
    // Filtering is turned off first and back on only while filterOn(), so with neither a search
    // nor a row filter every row shows.
    m_table->setFiltered(false);
    if (filterOn()) m_table->setFiltered(true);
    // When the key's row is gone (filtered out, or key 0), the first row becomes current.
    if (!selectKey(key)) selectRow(0);
}

// --- loading --------------------------------------------------------------------------------

void RecordList::start(std::function<void()> work, std::function<void()> done,
                       std::function<void(const QString&)> failed) {
    if (!m_table || !m_tasks) return;
    // Only the latest request is queued: a third request during a load replaces the second, and
    // the queue runs once when the current load ends.
    if (m_loading) {
        // The running load may have started before the change this one should show.
        m_againWork = std::move(work);
        m_againDone = std::move(done);
        m_againFailed = std::move(failed);
        return;
    }
    m_loading = true;
    const int key = currentKey();
    // This position is the fallback for restore when the key can no longer be found; it is 0 when
    // the model is detached or the table closed.
    const int row = m_model->isAttached() && m_table->isOpen() ? std::max(0, m_table->recNo()) : 0;
    // The worker closes and refills the table: nothing may follow it meanwhile, and the filter
    // (which may read the form's state) must not run there.
    m_model->detach();
    m_table->setFiltered(false);
    // The predicate is rebuilt and filtering turned back on before attach, so the model never
    // shows the unfiltered rows; the row is restored only after attach, because selectRow needs an
    // attached model.
    auto end = [this, key, row] {
        m_loading = false;
        filterPredicate();
        if (filterOn()) m_table->setFiltered(true);
        m_model->attach(*m_table);
        restore(key, row);
    };
    // reloaded is emitted after the continuation. The queued functions are moved out with exchange
    // before start runs again, so that start can queue a new request into empty members.
    auto again = [this] {
        emit reloaded();
        if (m_againWork)
            start(std::exchange(m_againWork, {}), std::exchange(m_againDone, {}),
                  std::exchange(m_againFailed, {}));
    };
    m_tasks->run(
        m_loadKind, std::move(work),
        [end, again, done = std::move(done)] {
            end();
            if (done) done();
            again();
        },
        [this, end, again, failed = std::move(failed)](const QString& message) {
            end();
            if (failed)
                failed(message);
            else if (m_failed)
                m_failed(message);
            else
                toast(message);
            again();
        });
}

void RecordList::restore(int key, int row) {
    // An empty or closed table leaves nothing to select, so the current row stays unset.
    if (!m_table->isOpen() || m_table->isEmpty()) return;
    if (!selectKey(key)) selectRow(row);
}

// --- the current row ------------------------------------------------------------------------

int RecordList::currentKey() const {
    if (!m_model->isAttached()) return 0;
    const int row = m_model->currentRow();
    // 0 when detached or without a current row, matching the contract that row actions need a key
    // above 0.
    return row < 0 ? 0 : m_model->index(row).data(KeyRole).toInt();
}

bool RecordList::selectKey(int key) {
    // Keys of 0 or below are never looked up, so a current row with key 0 is restored by its
    // position instead.
    if (key <= 0 || m_keyField.isEmpty() || !m_model->isAttached() || !m_table->isOpen()) return false;
    // locate moves the table's current record; selectRow then puts the view on that record.
    if (!m_table->locate(m_keyField, key)) return false;
    selectRow(m_table->recNo());
    return true;
}

void RecordList::selectRow(int tableRow) {
    if (!m_model->isAttached() || !m_table->isOpen() || m_table->isEmpty()) return;
    // The clamp keeps a stale position inside the table: position 7 in a table of 5 records
    // becomes 4.
    m_table->setRecNo(std::clamp(tableRow, 0, m_table->recordCount() - 1));
    const QModelIndex index = m_model->index(m_model->currentRow());
    // When the model gives no valid index for the current record, the view is left as it is.
    if (!index.isValid()) return;
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
}

// --- actions --------------------------------------------------------------------------------

void RecordList::setOpenAction(QAction* action) {
    m_open = action;
}

void RecordList::setRefreshAction(QAction* action) {
    m_refresh = action;
    // " (F5)" is added only when the tool tip equals the text with ampersands removed; a tool tip
    // the screen set itself is kept.
    if (action->toolTip() == action->text().remove(u'&'))
        action->setToolTip(action->text() + QStringLiteral(" (F5)"));
}

void RecordList::setDeleteAction(QAction* action) {
    m_delete = action;
    // Only on the list: Delete in an edit deletes text.
    action->setShortcut(Qt::Key_Delete);
    // The shortcut context limits Delete to the view and its children.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_view->addAction(action);
    // A separator goes before Delete only when the menu already has other actions.
    if (!m_menu->isEmpty()) m_menu->addSeparator();
    m_menu->addAction(action);
}

void RecordList::addRowAction(QAction* action) {
    if (m_delete) {
        // Once Delete is in the menu, new actions go before the separator and Delete. For [a,
        // separator, Delete], size 3 gives index 1, so the new action lands before the separator.
        // For [Delete] alone, size 1 gives -1, which is clamped to 0, so it lands before Delete.
        m_menu->insertAction(m_menu->actions().at(std::max<qsizetype>(0, m_menu->actions().size() - 2)),
                             action);
        return;
    }
    m_menu->addAction(action);
}

void RecordList::removeCurrent(const QString& question, std::shared_ptr<IMobileVXSerwis> service,
                               bool (IMobileVXSerwis::*remove)(int, int, QString&),
                               std::function<void(int key)> after) {
    // The instance id is read on the UI thread and captured by value, so the worker does not read
    // it later.
    const int idInst = IDInstance;
    removeCurrent(
        question,
        [service, remove, idInst](int key) {
            QString error; // the service shows a refusal itself
            return (service.get()->*remove)(idInst, key, error);
        },
        std::move(after));
}

void RecordList::removeCurrent(const QString& question, std::function<bool(int)> work,
                               std::function<void(int)> after) {
    const int key = currentKey();
    // Without a current key nothing is asked and nothing runs.
    if (key <= 0 || !m_tasks) return;
    if (!ask(question, true)) return;
    m_tasks->run(
        Praca::Usuwanie, [work = std::move(work), key] { return work(key); },
        [after = std::move(after), key](bool gone) {
            // `after` receives the key captured before the question, even if another row became
            // current while the deletion ran.
            if (gone && after) after(key);
        });
}

bool RecordList::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled here; every other event goes on unchanged.
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_view && key == Qt::Key_Delete && m_delete) {
        // Delete is consumed even when the action is disabled, so the key goes no further.
        if (m_delete->isEnabled()) m_delete->trigger();
        return true;
    }
    // Requiring a visible view lets several lists share one window: only the list on the shown
    // page answers F5.
    if (watched == m_view->window() && key == Qt::Key_F5 && m_refresh && m_view->isVisible()) {
        if (m_refresh->isEnabled()) m_refresh->trigger();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vx::ui
