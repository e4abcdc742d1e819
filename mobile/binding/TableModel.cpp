/*
 * Presents a MemTable to Qt item views as a flat list, acting as the table's observer and reading
 * every value from the table only when a view asks. Without a group field, model rows are table
 * rows; with one, m_rows maps each model row to a table row or to an encoded header (the bitwise
 * complement of its group's first row). Every setting change reruns rebuild between
 * beginResetModel and endResetModel. Table notifications become row-level signals where the row
 * layout allows it, and a full reset otherwise; m_count lags the table until each signal is sent.
 */
#include "mobile/binding/TableModel.h"

#include "mobile/platform/UiThread.h"

namespace vx::ui {

TableModel::TableModel(QObject* parent) : QAbstractListModel(parent) {}

// Unregisters so the table never calls back into a destroyed model.
TableModel::~TableModel() {
    if (m_table) m_table->removeObserver(this);
}

void TableModel::attach(MemTable& table) {
    Q_ASSERT(isUiThread());
    beginResetModel();
    // Drops the previous table's observer first, so attaching a second table leaves only one table
    // notifying this model.
    if (m_table) m_table->removeObserver(this);
    m_table = &table;
    m_table->addObserver(this);
    rebuild();
    endResetModel();
    emit attachedChanged(true);
    emit currentRecordChanged();
}

void TableModel::tableDestroyed(MemTable&) {
    // No reset here: the screen that owned the table is being destroyed, and its slots with it.
    // The rows stay counted until the view asks again; data() answers nothing without a table.
    m_table = nullptr;
}

void TableModel::detach() {
    // A detach without a table emits neither a reset nor attachedChanged.
    if (!m_table) return;
    beginResetModel();
    m_table->removeObserver(this);
    m_table = nullptr;
    rebuild();
    endResetModel();
    emit attachedChanged(false);
}

void TableModel::setKeyField(const QString& name) {
    beginResetModel();
    m_keyName = name;
    rebuild();
    endResetModel();
}

void TableModel::setGroupField(const QString& name) {
    beginResetModel();
    m_groupName = name;
    rebuild();
    endResetModel();
}

void TableModel::setAppearance(const ListAppearance& appearance) {
    beginResetModel();
    m_look = appearance;
    rebuild();
    endResetModel();
}

int TableModel::resolve(const QString& name) const {
    // An empty name or no attached table gives -1, which every reader treats as showing nothing.
    return m_table && !name.isEmpty() ? m_table->fieldIndex(name) : -1;
}

// Field indexes belong to the attached table, so each rebuild resolves all six names again.
void TableModel::resolveFields() {
    m_key = resolve(m_keyName);
    m_group = resolve(m_groupName);
    m_text = resolve(m_look.text);
    m_detail = resolve(m_look.detail);
    m_accessory = resolve(m_look.accessory);
    m_thumbnail = resolve(m_look.thumbnail);
}

int TableModel::fieldRole(QStringView name) const {
    const int i = m_table ? m_table->fieldIndex(name) : -1;
    return i < 0 ? -1 : fieldRole(i);
}

void TableModel::rebuild() {
    resolveFields();
    m_rows.clear();
    // Frees the previous grouping's memory; an ungrouped or closed table keeps no vector at all.
    m_rows.shrink_to_fit();
    // A closed table counts as empty, just like a detached model.
    if (!m_table || !m_table->isOpen()) {
        m_count = 0;
        return;
    }
    if (m_group >= 0) {
        m_rows = groupRows();
        m_count = int(m_rows.size());
    } else {
        m_count = m_table->recordCount();
    }
}

QVariant TableModel::groupValue(int row) const {
    return m_table->record(row).value(m_group);
}

// Example with group values A, A, B: the result is [~0, 0, 1, ~2, 2], that is [-1, 0, 1, -3, 2];
// complementing keeps row 0's header negative.
std::vector<int> TableModel::groupRows() const {
    const int n = m_table->recordCount();
    std::vector<int> rows;
    rows.reserve(size_t(n) + 1);
    QVariant last;
    for (int r = 0; r < n; ++r) {
        QVariant v = groupValue(r);
        // The r == 0 test forces the first header even when the first value equals the
        // default-constructed last.
        if (r == 0 || v != last) rows.push_back(~r);
        rows.push_back(r);
        last = std::move(v);
    }
    return rows;
}

void TableModel::setFilter(std::function<bool(const RecordView&)> predicate) {
    // Without an attached table, the predicate or switch is dropped.
    if (m_table) m_table->setFilter(std::move(predicate));
}

void TableModel::setFiltered(bool on) {
    if (m_table) m_table->setFiltered(on);
}

void TableModel::setCheckable(bool on) {
    // Turning checks on or off changes the flags and roles of every row, hence a reset; m_checked
    // is kept.
    beginResetModel();
    m_checkable = on;
    endResetModel();
}

void TableModel::setChecked(int key, bool on) {
    // An unchanged state emits nothing. Otherwise every row is reported, since the model has no
    // map from a key back to its row.
    if (on == m_checked.contains(key)) return;
    if (on)
        m_checked.insert(key);
    else
        m_checked.remove(key);
    if (m_count > 0) emit dataChanged(index(0), index(m_count - 1), {Qt::CheckStateRole});
    emit checksChanged();
}

void TableModel::clearChecks() {
    if (m_checked.isEmpty()) return;
    m_checked.clear();
    if (m_count > 0) emit dataChanged(index(0), index(m_count - 1), {Qt::CheckStateRole});
    emit checksChanged();
}

// Only the check role on a checkable, non-header row is accepted; the key comes from KeyRole, so
// the check follows the record, not the position.
bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !m_checkable || !index.isValid() || index.row() >= m_count ||
        isHeader(index.row()) || !m_table)
        return false;
    const int key = index.data(KeyRole).toInt();
    const bool on = value.toInt() == Qt::Checked;
    // Setting the state a row already has succeeds without signals.
    if (on == m_checked.contains(key)) return true;
    if (on)
        m_checked.insert(key);
    else
        m_checked.remove(key);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checksChanged();
    return true;
}

int TableModel::tableRow(int modelRow) const {
    if (modelRow < 0 || modelRow >= m_count) return -1;
    if (m_group < 0) return modelRow;
    const int v = m_rows[size_t(modelRow)];
    // Negative entries are headers and return -1.
    return v < 0 ? -1 : v;
}

bool TableModel::isHeader(int modelRow) const {
    return m_group >= 0 && modelRow >= 0 && modelRow < m_count && m_rows[size_t(modelRow)] < 0;
}

QModelIndex TableModel::indexOfTableRow(int row) const {
    if (row < 0) return {};
    if (m_group < 0) return row < m_count ? index(row) : QModelIndex();
    // Rows ascend, headers sit before the first row of their group: a binary search on the row.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row,
                               [](int v, int wanted) { return (v < 0 ? ~v : v) < wanted; });
    // Moves past the header to its first row: index 4 in that example.
    while (it != m_rows.end() && *it < 0)
        ++it;
    return it != m_rows.end() && *it == row ? index(int(it - m_rows.begin())) : QModelIndex();
}

bool TableModel::makeCurrent(const QModelIndex& index) {
    const int row = tableRow(index);
    if (row < 0 || !m_table) return false;
    m_table->setRecNo(row);
    return true;
}

int TableModel::currentRow() const {
    if (!m_table) return -1;
    // A current record that is not shown gives an invalid index, whose row() is -1.
    return indexOfTableRow(m_table->recNo()).row();
}

int TableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Headers are enabled but not selectable, so clicking one cannot move the current record.
    if (isHeader(index.row())) return Qt::ItemIsEnabled;
    const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return m_checkable ? f | Qt::ItemIsUserCheckable : f;
}

QString TableModel::text(const RecordView& r, int field) const {
    if (field < 0) return {};
    // The field's definition drives the conversion to text; a field of -1 shows an empty string.
    return conv::asString(r.fields()[field], r.value(field));
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_count || !m_table) return {};
    const int modelRow = index.row();
    if (isHeader(modelRow)) {
        // A header's text is the group field of its group's first row.
        const int first = ~m_rows[size_t(modelRow)];
        switch (role) {
        case HeaderRole:
            return true;
        case KeyRole:
            return 0;
        case Qt::DisplayRole:
        case TextRole:
            return text(m_table->record(first), m_group);
        default:
            return {};
        }
    }
    const int row = tableRow(modelRow);
    if (role >= FirstFieldRole) {
        const int field = role - FirstFieldRole;
        // Field indexes past the table's fields give an invalid value.
        return field < m_table->fieldCount() ? m_table->record(row).value(field) : QVariant();
    }
    switch (role) {
    case HeaderRole:
        return false;
    case KeyRole:
        // Without a key field, every row's key is 0.
        return m_key < 0 ? 0 : m_table->record(row).value(m_key).toInt();
    case Qt::CheckStateRole:
        if (!m_checkable) return {};
        return m_checked.contains(m_key < 0 ? 0 : m_table->record(row).value(m_key).toInt()) ? Qt::Checked
                                                                                             : Qt::Unchecked;
    case Qt::DisplayRole:
    case TextRole:
        return text(m_table->record(row), m_text);
    case DetailRole:
        return text(m_table->record(row), m_detail);
    case AccessoryRole:
        return text(m_table->record(row), m_accessory);
    case ThumbnailRole:
        return m_thumbnail < 0 ? QVariant() : m_table->record(row).value(m_thumbnail);
    default:
        return {};
    }
}

QHash<int, QByteArray> TableModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(HeaderRole, "header");
    names.insert(KeyRole, "key");
    names.insert(TextRole, "text");
    names.insert(DetailRole, "detail");
    names.insert(AccessoryRole, "accessory");
    names.insert(ThumbnailRole, "thumbnail");
    // Per-field role names exist only while a table is attached.
    if (m_table)
        for (int i = 0; i < m_table->fieldCount(); ++i)
            names.insert(fieldRole(i), m_table->fieldDefs()[i].name.toUtf8());
    return names;
}

// --- the table's notifications ---------------------------------------------------------------

void TableModel::tableReset(MemTable&) {
    Q_ASSERT(isUiThread()); // a worker reloads a table only while its model is detached
    beginResetModel();
    rebuild();
    endResetModel();
}

void TableModel::rowChanged(MemTable& table, int row) {
    // Ungrouped, the model row equals the table row.
    if (m_group < 0) {
        const QModelIndex i = index(row);
        emit dataChanged(i, i);
        return;
    }
    // An edit may move the row into another group: follow the change when the header rows stay
    // where they were, reset otherwise.
    std::vector<int> fresh = groupRows();
    // Equal vectors mean no header moved, so only rows need repainting.
    if (fresh != m_rows) {
        tableReset(table);
        return;
    }
    const QModelIndex i = indexOfTableRow(row);
    // Includes the header just above. Renaming a group's first row, as when "Jan" becomes "Janusz"
    // with [~0,0,1,~2,2] unchanged, repaints model rows 3 to 4, header included.
    const QModelIndex from = isHeader(i.row() - 1) ? index(i.row() - 1) : i;
    emit dataChanged(from, i);
}

void TableModel::rowInserted(MemTable& table, int row) {
    // A new row may open a group or join one, so grouped inserts reset.
    if (m_group >= 0) {
        tableReset(table);
        return;
    }
    // The table already holds the row; only m_count follows here, inside the begin/end pair.
    beginInsertRows({}, row, row);
    ++m_count;
    endInsertRows();
}

void TableModel::rowAboutToBeRemoved(MemTable&, int row) {
    // Without a begin, m_removing stays false and rowRemoved resets instead.
    if (m_group >= 0 || row < 0 || row >= m_count) return; // followed by a reset
    beginRemoveRows({}, row, row);
    m_removing = true;
}

void TableModel::rowRemoved(MemTable& table, int) {
    // A removal that was never announced, whether grouped or out of range, becomes a full reset.
    if (!m_removing) {
        tableReset(table);
        return;
    }
    // The flag is cleared before endRemoveRows, so views reacting to it see a consistent count.
    m_removing = false;
    --m_count;
    endRemoveRows();
}

void TableModel::currentChanged(MemTable&) {
    emit currentRecordChanged();
}

} // namespace vx::ui
