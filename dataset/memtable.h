#pragma once
// The one in-memory table type of the program and its server: typed fields, a current record,
// browse/edit/insert states, cached updates with a change log, a record filter, bookmarks and change
// notifications. Rows are packed records (record.h); the table never locks: one thread at a time.
#include "dataset/record.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace vx {

class MemTable;

enum class TableState { Inactive, Browse, Edit, Insert };
enum class RowState : quint8 { Unchanged = 0, Inserted = 1, Modified = 2, Deleted = 3 };

// What a view hears from its table. Row numbers count visible records (the filter applied).
class TableObserver {
public:
    virtual ~TableObserver() = default;
    virtual void tableReset(MemTable& table) = 0; // structure, rows or filter changed wholesale
    virtual void rowChanged(MemTable& table, int row) {
        (void)row;
        tableReset(table);
    }
    // A visible record came in at `row` (posted insert) or left it (deletion); an observer that
    // cannot follow single rows keeps the default, a reset.
    virtual void rowInserted(MemTable& table, int row) {
        (void)row;
        tableReset(table);
    }
    // Announced before a deletion takes the visible record at `row` away (it is still readable).
    virtual void rowAboutToBeRemoved(MemTable& table, int row) {
        (void)table;
        (void)row;
    }
    virtual void rowRemoved(MemTable& table, int row) {
        (void)row;
        tableReset(table);
    }
    virtual void currentChanged(MemTable& table) { (void)table; }
    // The table is being destroyed (its owner may be half gone): forget it, announce nothing.
    virtual void tableDestroyed(MemTable& table) { (void)table; }
};

// A field of the current record (the edit buffer while editing or inserting).
class Field {
public:
    Field(MemTable* table, int index) : m_table(table), m_index(index) {}
    const FieldDef& def() const;
    const QString& name() const { return def().name; }
    FieldType type() const { return def().type; }
    int index() const { return m_index; }

    bool isNull() const;
    QVariant value() const;
    QString asString() const;
    int asInteger() const;
    double asFloat() const;
    TDateTime asDateTime() const;
    bool asBoolean() const;
    QByteArray asBytes() const;

    // Setters need the edit or insert state; a value that does not fit the type is a ConvertError.
    void setValue(const QVariant& v);
    void setAsString(const QString& v) { setValue(v); }
    void setAsInteger(int v) { setValue(v); }
    void setAsFloat(double v) { setValue(v); }
    void setAsDateTime(TDateTime v);
    void setAsBoolean(bool v) { setValue(v); }
    void setAsBytes(const QByteArray& v) { setValue(v); }
    void clear() { setValue(QVariant()); }

private:
    MemTable* m_table;
    int m_index;
};

using Bookmark = quint64; // 0 is never a valid bookmark

class MemTable {
public:
    explicit MemTable(QString name = {});
    MemTable(const MemTable&) = delete;
    MemTable& operator=(const MemTable&) = delete;
    MemTable(MemTable&&) noexcept;
    MemTable& operator=(MemTable&&) noexcept;
    ~MemTable();

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    // --- structure ---------------------------------------------------------------------------
    // Fields fixed at design time stay across close and loads; a table without them takes its
    // fields from the data it receives and forgets them on close. Only while closed.
    void setFieldDefs(const FieldDefs& defs);
    bool hasFixedFields() const { return m_fixed; }
    const FieldDefs& fieldDefs() const { return m_s->fields; }
    int fieldCount() const { return int(m_s->fields.size()); }
    int fieldIndex(QStringView name) const; // -1 when absent
    Field field(QStringView name);          // Error when absent
    Field field(int index);
    Field fieldByName(QStringView name) { return field(name); }

    // --- settings --------------------------------------------------------------------------
    void setCachedUpdates(bool on);
    bool cachedUpdates() const { return m_cached; }
    void setAutoCommitUpdates(bool on) { m_autoCommit = on; }
    bool autoCommitUpdates() const { return m_autoCommit; }

    // --- open / close ----------------------------------------------------------------------
    void open(); // empty, with the defined fields; Error when the table has none
    void close();
    bool isOpen() const { return m_state != TableState::Inactive; }
    bool active() const { return isOpen(); }
    TableState state() const { return m_state; }
    void emptyTable(); // drops all rows and the change log, stays open

    // --- navigation (over visible records: not deleted, and passing the filter when Filtered) -
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int recNo() const; // 0-based position of the current record, -1 when there is none
    void setRecNo(int row);
    Bookmark bookmark() const; // 0 when there is no current record
    bool bookmarkValid(Bookmark b) const;
    void gotoBookmark(Bookmark b); // Error when the record is gone or filtered out
    // Makes the first visible record whose field equals value current; texts compare exactly
    // unless caseInsensitive. NULL matches an invalid QVariant only.
    bool locate(QStringView fieldName, const QVariant& value, bool caseInsensitive = false);
    RecordView current() const; // the current record (the edit buffer while editing)
    RecordView record(int row) const;

    // --- editing -----------------------------------------------------------------------------
    void append(); // a new empty record at the end, in insert state
    void edit();   // the current record, in edit state
    void post();
    void cancel();
    void deleteRecord(); // the current record; with cached updates it stays in the change log
    // Appends one record of values by field index (posting it), for loaders and tests.
    void appendRecord(const QList<QVariant>& values);

    // --- cached updates ------------------------------------------------------------------------
    bool updatesPending() const;
    int changeCount() const;
    void cancelUpdates(); // every row back as loaded
    void commitUpdates(); // the current rows become the loaded state; the log is empty

    // --- filter --------------------------------------------------------------------------------
    void setFilter(std::function<bool(const RecordView&)> predicate);
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }

    // --- notifications ---------------------------------------------------------------------------
    void addObserver(TableObserver* o);
    void removeObserver(TableObserver* o);
    // While disabled (counted), nothing is announced; enabling the last level announces one reset.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

    // --- copying and loading ---------------------------------------------------------------------
    // Appends every visible record of src, field by field by name: fields src lacks stay empty,
    // fields this table lacks are dropped. Opens this table first when it is closed.
    void copyRecordsFrom(const MemTable& src);
    // Replaces this table's rows (and change log) by src's. A table with fixed fields keeps them
    // and takes src's values by field name; otherwise it takes src's fields. Ends open, first row.
    void loadFrom(MemTable&& src);

    // --- raw rows, for the storage codecs and the server's change-set reader -------------------
    struct Slot {
        QByteArray data;
        QByteArray original; // the row as loaded, for modified and deleted rows
        RowState state = RowState::Unchanged;
        Bookmark id = 0;
    };
    const std::vector<Slot>& rawRows() const { return m_slots; }
    const Structure& structure() const { return *m_s; }
    std::shared_ptr<const Structure> sharedStructure() const { return m_s; }
    RecordView view(const QByteArray& data) const { return RecordView(m_s.get(), data); }
    // Takes rows as stored (states included); used by the binary reader after validating them.
    void adoptRows(const FieldDefs& defs, std::vector<Slot>&& rows);

private:
    friend class Field;
    void requireOpen() const;
    void requireBrowse(const char* what) const;
    void invalidate();
    void ensureVisible() const;
    void setCurrentSlot(int slot);
    void notifyReset();
    void notifyRow(int slot);
    void notifyInserted(int row); // -1: not announced singly, a reset
    void notifyRemoving(int row);
    void notifyRemoved(int row);
    void notifyCurrent();
    QByteArray emptyRecord() const;
    QByteArray packValues(const QList<QVariant>& values) const;
    void setBufferValue(int field, const QVariant& v);
    QVariant bufferValue(int field) const;

    QString m_name;
    std::shared_ptr<Structure> m_s;
    bool m_fixed = false;
    bool m_cached = false;
    bool m_autoCommit = false;
    TableState m_state = TableState::Inactive;
    std::vector<Slot> m_slots;
    Bookmark m_nextId = 1;
    int m_cur = -1; // slot index of the current record
    bool m_eof = true;
    bool m_bof = true;
    QByteArray m_buffer; // edit buffer
    std::function<bool(const RecordView&)> m_filter;
    bool m_filtered = false;
    mutable bool m_visibleDirty = true;
    mutable std::vector<int> m_visible; // visible row -> slot
    mutable std::vector<int> m_rowOf;   // slot -> visible row or -1
    std::vector<TableObserver*> m_observers;
    int m_disabled = 0;
};

} // namespace vx
