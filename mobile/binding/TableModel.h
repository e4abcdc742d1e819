#pragma once
// The list model of a screen: one in-memory table seen through Qt's item views. It holds no copy of
// the rows: every value is read from the table when a view asks, and the table's notifications
// (reset, a row changed, inserted or removed, the filter switched) become the model's signals.
//
// Threads: attach, detach and every table change a view follows happen on the UI thread. A worker
// that reloads the table does so while the model is detached (detach(), run the task, attach() in
// its completion); while detached the model is empty and never reads the table.
//
// Group header rows: with a group field, a header row (HeaderRole true, DisplayRole the group's
// value, KeyRole 0) comes before every run of rows that share that field's value, in table order.
//
// Check boxes (a pick list): a checkable model offers Qt::CheckStateRole on every row that is not a
// header. A check belongs to the row's key, not to its position, so it stays through a filter
// change and a reload; only clearChecks() drops the checks.
#include "dataset/memtable.h"

#include <QAbstractListModel>
#include <QSet>
#include <functional>
#include <vector>

namespace vx::ui {

enum TableRole : int {
    HeaderRole = Qt::UserRole + 1, // bool: a group header row
    KeyRole,                       // int: the row's key (the list item's tag); 0 for a header
    TextRole,                      // texts of the list item appearance (ListDelegate)
    DetailRole,
    AccessoryRole,
    ThumbnailRole,                       // the thumbnail field's value (picture bytes), for the delegate
    FirstFieldRole = Qt::UserRole + 256, // + field index: that field's value, NULL as invalid
};

// Which fields the list item shows; empty names show nothing there.
struct ListAppearance {
    QString text;      // top line
    QString detail;    // second line
    QString accessory; // right-hand text
    QString thumbnail; // picture bytes (JPEG/PNG) drawn in the slot on the left
};

class TableModel : public QAbstractListModel, private TableObserver {
    Q_OBJECT
public:
    explicit TableModel(QObject* parent = nullptr);
    ~TableModel() override;

    // Follows `table` from now on (a model reset). The table must outlive the attachment.
    void attach(MemTable& table);
    // Stops following the table; the model is empty until attached again.
    void detach();
    bool isAttached() const { return m_table != nullptr; }
    MemTable* table() const { return m_table; }

    // Settings, kept across detach and attach; each change resets the model.
    void setKeyField(const QString& name);   // KeyRole; empty: 0 for every row
    void setGroupField(const QString& name); // empty: no header rows
    void setAppearance(const ListAppearance& appearance);

    void setCheckable(bool on);
    bool isCheckable() const { return m_checkable; }
    bool isChecked(int key) const { return m_checked.contains(key); }
    void setChecked(int key, bool on);
    void clearChecks();
    const QSet<int>& checkedKeys() const { return m_checked; }

    static int fieldRole(int fieldIndex) { return FirstFieldRole + fieldIndex; }
    int fieldRole(QStringView name) const; // -1 when the table has no such field (or none attached)

    // The table's record filter, re-evaluated at once (the model resets).
    void setFilter(std::function<bool(const RecordView&)> predicate);
    void setFiltered(bool on);

    // The table row (visible records count) shown at a model row; -1 for a header or outside.
    int tableRow(int modelRow) const;
    int tableRow(const QModelIndex& index) const { return index.isValid() ? tableRow(index.row()) : -1; }
    QModelIndex indexOfTableRow(int tableRow) const;
    bool isHeader(int modelRow) const;
    // Makes the index's record the table's current one; false for a header or an invalid index.
    bool makeCurrent(const QModelIndex& index);
    // The model row of the table's current record; -1 when none.
    int currentRow() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    // The table's current record moved or its edit buffer changed (mappers refill their controls).
    void currentRecordChanged();
    void attachedChanged(bool attached);
    void checksChanged();

private:
    void tableReset(MemTable& table) override;
    void rowChanged(MemTable& table, int row) override;
    void rowInserted(MemTable& table, int row) override;
    void rowAboutToBeRemoved(MemTable& table, int row) override;
    void rowRemoved(MemTable& table, int row) override;
    void currentChanged(MemTable& table) override;
    void tableDestroyed(MemTable& table) override;

    void rebuild(); // between begin/endResetModel
    std::vector<int> groupRows() const;
    QVariant groupValue(int tableRow) const;
    int resolve(const QString& name) const;
    void resolveFields();
    QString text(const RecordView& r, int field) const;

    MemTable* m_table = nullptr;
    QString m_keyName, m_groupName;
    ListAppearance m_look;
    int m_key = -1, m_group = -1, m_text = -1, m_detail = -1, m_accessory = -1, m_thumbnail = -1;
    int m_count = 0;         // rows as last announced (the table changes before it tells)
    bool m_removing = false; // between a row's announced removal and its end
    std::vector<int> m_rows; // grouped only: table row, or ~tableRow for the header before it
    bool m_checkable = false;
    QSet<int> m_checked; // keys of the checked rows
};

} // namespace vx::ui
