/*
 * Keeps a table's rows as packed byte records in slots and works out, on demand, which slots are
 * visible and where each one stands. Field reads and writes go through the table's current record,
 * which is the edit buffer while editing or inserting. Navigation and editing move the current
 * slot and the Browse/Edit/Insert state; with cached updates, post and deleteRecord also record
 * each row's state and original bytes. Every change is announced to observers unless controls are
 * disabled. The visible index (m_visible, m_rowOf) is rebuilt lazily after invalidate(), so any
 * change to slots or the filter must call invalidate() before row numbers are read again.
 */
#include "dataset/memtable.h"

#include "dataset/errors.h"

#include <algorithm>

namespace vx {

// --- Field ------------------------------------------------------------------------------------

const FieldDef& Field::def() const {
    return m_table->m_s->fields[m_index];
}

QVariant Field::value() const {
    return m_table->bufferValue(m_index);
}
bool Field::isNull() const {
    // An invalid QVariant is how a packed record reports NULL, so null-ness is judged on the
    // converted value.
    return !value().isValid();
}
QString Field::asString() const {
    return conv::asString(def(), value());
}
int Field::asInteger() const {
    return conv::asInteger(def(), value());
}
double Field::asFloat() const {
    return conv::asFloat(def(), value());
}
TDateTime Field::asDateTime() const {
    return conv::asDateTime(def(), value());
}
bool Field::asBoolean() const {
    return conv::asBoolean(def(), value());
}
QByteArray Field::asBytes() const {
    return conv::asBytes(def(), value());
}
void Field::setValue(const QVariant& v) {
    m_table->setBufferValue(m_index, v);
}

// For a Date field, zero (the "no date" value) becomes NULL, and any other value keeps only its
// date part.
void Field::setAsDateTime(TDateTime v) {
    switch (type()) {
    case FieldType::Date:
        setValue(v == 0.0 ? QVariant() : QVariant(dateOf(v)));
        break;
    case FieldType::DateTime:
        setValue(v);
        break;
    default:
        setValue(v);
    }
}

// --- MemTable -----------------------------------------------------------------------------------

MemTable::MemTable(QString name) : m_name(std::move(name)), m_s(std::make_shared<Structure>()) {}
MemTable::MemTable(MemTable&&) noexcept = default;
MemTable& MemTable::operator=(MemTable&&) noexcept = default;
// Iterates over a copy of the observer list so that an observer which removes itself inside the
// callback cannot break the loop.
MemTable::~MemTable() {
    // An observer may outlive the table (a list whose screen drops the model object first): it must
    // not reach back into freed memory when it lets go later.
    for (auto* o : std::vector<TableObserver*>(m_observers))
        o->tableDestroyed(*this);
}

// Builds a new Structure rather than editing the current one, so anyone still holding it through
// sharedStructure() keeps an unchanged copy. An empty list clears m_fixed, and the table then
// takes its fields from loaded data again.
void MemTable::setFieldDefs(const FieldDefs& defs) {
    if (isOpen())
        throw Error(QStringLiteral("Tabela %1 jest otwarta: nie można zmienić jej pól").arg(m_name));
    auto s = std::make_shared<Structure>();
    s->fields = defs;
    s->rebuild();
    m_s = std::move(s);
    m_fixed = !defs.isEmpty();
}

int MemTable::fieldIndex(QStringView name) const {
    return m_s->indexOf(name);
}

Field MemTable::field(QStringView name) {
    const int i = fieldIndex(name);
    if (i < 0) throw Error(QStringLiteral("%1: nie znaleziono pola '%2'").arg(m_name, name));
    return Field(this, i);
}

Field MemTable::field(int index) {
    if (index < 0 || index >= fieldCount())
        throw Error(QStringLiteral("%1: nie ma pola o numerze %2").arg(m_name).arg(index));
    return Field(this, index);
}

// Turning cached updates off first commits any pending log, so no Inserted, Modified or Deleted
// rows are left without a cache to undo them.
void MemTable::setCachedUpdates(bool on) {
    if (!on && updatesPending()) commitUpdates();
    m_cached = on;
}

void MemTable::requireOpen() const {
    if (!isOpen()) throw Error(QStringLiteral("Tabela %1 jest zamknięta").arg(m_name));
}

void MemTable::requireBrowse(const char* what) const {
    requireOpen();
    if (m_state != TableState::Browse)
        throw Error(
            QStringLiteral("Tabela %1: %2 niemożliwe w trybie edycji").arg(m_name, QLatin1String(what)));
}

// Opening always starts with no rows; first() then sets both eof and bof on the empty table.
void MemTable::open() {
    if (isOpen()) return;
    if (m_s->fields.isEmpty()) throw Error(QStringLiteral("Tabela %1 nie ma zdefiniowanych pól").arg(m_name));
    m_slots.clear();
    m_state = TableState::Browse;
    invalidate();
    first();
    notifyReset();
}

void MemTable::close() {
    m_state = TableState::Inactive;
    // A closed table gives its memory back (a register of 100,000 rows holds megabytes in the
    // row index alone), also before the next load refills it.
    std::vector<Slot>().swap(m_slots);
    // Swapping with empty vectors releases their capacity; clear() alone would keep the
    // allocation.
    std::vector<int>().swap(m_visible);
    std::vector<int>().swap(m_rowOf);
    m_buffer.clear();
    m_cur = -1;
    m_eof = m_bof = true;
    // Only a table without fixed fields forgets its structure; fixed fields survive close, as
    // setFieldDefs promises.
    if (!m_fixed) m_s = std::make_shared<Structure>();
    invalidate();
    notifyReset();
}

void MemTable::emptyTable() {
    requireOpen();
    if (m_state != TableState::Browse) cancel();
    m_slots.clear();
    invalidate();
    first();
    notifyReset();
}

void MemTable::invalidate() {
    m_visibleDirty = true;
}

// Maps every slot to its visible row or -1, skipping deleted rows and, when filtering is on and a
// predicate is set, rows the predicate rejects. Example: slots A, B (deleted), C give m_visible
// {0, 2} and m_rowOf {0, -1, 1}.
void MemTable::ensureVisible() const {
    if (!m_visibleDirty) return;
    m_visible.clear();
    m_rowOf.assign(m_slots.size(), -1);
    const bool useFilter = m_filtered && m_filter;
    for (int i = 0; i < int(m_slots.size()); ++i) {
        const Slot& s = m_slots[size_t(i)];
        if (s.state == RowState::Deleted) continue;
        if (useFilter && !m_filter(RecordView(m_s.get(), s.data))) continue;
        m_rowOf[size_t(i)] = int(m_visible.size());
        m_visible.push_back(i);
    }
    m_visibleDirty = false;
}

int MemTable::recordCount() const {
    if (!isOpen()) return 0;
    ensureVisible();
    return int(m_visible.size());
}

void MemTable::setCurrentSlot(int slot) {
    m_cur = slot;
    notifyCurrent();
}

// Moving away from a record being edited or inserted posts it first, so navigation never drops an edit.
#define VX_BROWSE_FIRST()                                                                                    \
    requireOpen();                                                                                           \
    if (m_state != TableState::Browse) post();                                                               \
    ensureVisible()

void MemTable::first() {
    VX_BROWSE_FIRST();
    m_bof = true;
    m_eof = m_visible.empty();
    setCurrentSlot(m_visible.empty() ? -1 : m_visible.front());
}

void MemTable::last() {
    VX_BROWSE_FIRST();
    m_eof = true;
    m_bof = m_visible.empty();
    setCurrentSlot(m_visible.empty() ? -1 : m_visible.back());
}

void MemTable::next() {
    VX_BROWSE_FIRST();
    // m_rowOf turns the current slot into its visible row. Example: at row 1 of 2 visible rows,
    // row + 1 == 2 is past the end, so only eof is set and the current record stays.
    const int row = m_cur >= 0 ? m_rowOf[size_t(m_cur)] : -1;
    if (row < 0 || row + 1 >= int(m_visible.size())) {
        m_eof = true;
        return;
    }
    m_bof = false;
    setCurrentSlot(m_visible[size_t(row + 1)]);
}

void MemTable::prior() {
    VX_BROWSE_FIRST();
    const int row = m_cur >= 0 ? m_rowOf[size_t(m_cur)] : -1;
    if (row <= 0) {
        m_bof = true;
        return;
    }
    m_eof = false;
    setCurrentSlot(m_visible[size_t(row - 1)]);
}

// Returns -1 as well when the current slot is hidden (for instance, filtered out after an edit),
// because m_rowOf holds -1 for it.
int MemTable::recNo() const {
    if (!isOpen() || m_cur < 0) return -1;
    ensureVisible();
    return m_rowOf[size_t(m_cur)];
}

void MemTable::setRecNo(int row) {
    VX_BROWSE_FIRST();
    if (row < 0 || row >= int(m_visible.size()))
        throw Error(QStringLiteral("Tabela %1: nie ma rekordu %2").arg(m_name).arg(row));
    m_bof = m_eof = false;
    setCurrentSlot(m_visible[size_t(row)]);
}

// The slot id stays the same while rows are deleted or filtered, unlike a row number, which is why
// it serves as the bookmark.
Bookmark MemTable::bookmark() const {
    if (!isOpen() || m_cur < 0) return 0;
    return m_slots[size_t(m_cur)].id;
}

bool MemTable::bookmarkValid(Bookmark b) const {
    if (!isOpen() || b == 0) return false;
    ensureVisible();
    return std::any_of(m_visible.begin(), m_visible.end(), [&](int s) { return m_slots[size_t(s)].id == b; });
}

// A linear search over visible slots, so a bookmark of a deleted or filtered-out row ends in the
// Error.
void MemTable::gotoBookmark(Bookmark b) {
    VX_BROWSE_FIRST();
    for (int s : m_visible) {
        if (m_slots[size_t(s)].id == b) {
            m_bof = m_eof = false;
            setCurrentSlot(s);
            return;
        }
    }
    throw Error(QStringLiteral("Tabela %1: nie znaleziono rekordu zakładki").arg(m_name));
}

bool MemTable::locate(QStringView fieldName, const QVariant& value, bool caseInsensitive) {
    VX_BROWSE_FIRST();
    const int f = fieldIndex(fieldName);
    if (f < 0) throw Error(QStringLiteral("%1: nie znaleziono pola '%2'").arg(m_name, fieldName));
    const FieldDef& def = m_s->fields[f];
    const bool text = isTextType(def.type) && caseInsensitive;
    // Normalise the wanted value through the field's own cell so that 5, "5" and 5.0 all match.
    QVariant wanted;
    // Calculated fields have no cell to pack into, so their wanted value is compared unconverted.
    if (value.isValid() && !def.isCalculated()) {
        QByteArray c;
        cell::append(c, def, value);
        wanted = cell::read(c.constData(), def);
    } else {
        wanted = value;
    }
    for (int s : m_visible) {
        const QVariant v = RecordView(m_s.get(), m_slots[size_t(s)].data).value(f);
        const bool match =
            !wanted.isValid() ? !v.isValid()
            : text ? v.isValid() && v.toString().compare(wanted.toString(), Qt::CaseInsensitive) == 0
                   : v == wanted;
        if (match) {
            m_bof = m_eof = false;
            setCurrentSlot(s);
            return true;
        }
    }
    return false;
}

RecordView MemTable::current() const {
    // Edit and Insert come first: during an insert m_cur may still point at another row, but
    // readers must see the buffer.
    if (m_state == TableState::Edit || m_state == TableState::Insert) return RecordView(m_s.get(), m_buffer);
    if (!isOpen() || m_cur < 0) return RecordView(m_s.get(), emptyRecord());
    return RecordView(m_s.get(), m_slots[size_t(m_cur)].data);
}

RecordView MemTable::record(int row) const {
    requireOpen();
    ensureVisible();
    if (row < 0 || row >= int(m_visible.size()))
        throw Error(QStringLiteral("Tabela %1: nie ma rekordu %2").arg(m_name).arg(row));
    return RecordView(m_s.get(), m_slots[size_t(m_visible[size_t(row)])].data);
}

QByteArray MemTable::emptyRecord() const {
    return QByteArray(m_s->cellCount, '\0');
}

// Reads through current(), so a Field shows the edit buffer while editing and the stored row
// otherwise.
QVariant MemTable::bufferValue(int field) const {
    return current().value(field);
}

void MemTable::setBufferValue(int field, const QVariant& v) {
    if (m_state != TableState::Edit && m_state != TableState::Insert)
        throw Error(QStringLiteral("Tabela %1 nie jest w trybie edycji").arg(m_name));
    const FieldDef& def = m_s->fields[field];
    if (def.isCalculated()) throw Error(QStringLiteral("Pole '%1' jest wyliczane").arg(def.name));
    // cellOf gives the position of the field among the stored cells. Cells vary in length, so the
    // loop walks past the first c stored cells with cell::measure, skipping calculated fields
    // (cellOf < 0). Example: a stored field with cellOf 2 is reached after measuring the two
    // earlier stored cells.
    const int c = m_s->cellOf[field];
    const char* base = m_buffer.constData();
    const char* end = base + m_buffer.size();
    const char* p = base;
    for (int f = 0, k = 0; k < c; ++f) {
        if (m_s->cellOf[f] < 0) continue;
        p += cell::measure(p, end, m_s->fields[f].type);
        ++k;
    }
    const qsizetype at = p - base;
    const qsizetype len = cell::measure(p, end, def.type);
    QByteArray replacement;
    // cell::append builds the new cell before the buffer is touched, so a ConvertError leaves the
    // buffer as it was.
    cell::append(replacement, def, v); // converts before anything changes
    m_buffer.replace(at, len, replacement);
    if (!m_disabled) notifyCurrent();
}

QByteArray MemTable::packValues(const QList<QVariant>& values) const {
    QByteArray out;
    for (int f = 0; f < m_s->fields.size(); ++f) {
        if (m_s->cellOf[f] < 0) continue;
        cell::append(out, m_s->fields[f], f < values.size() ? values[f] : QVariant());
    }
    return out;
}

void MemTable::append() {
    requireOpen();
    if (m_state != TableState::Browse) post();
    // The new row starts as a zero-filled record of cellCount bytes and has no slot until post().
    m_buffer = emptyRecord();
    m_state = TableState::Insert;
    notifyCurrent();
}

void MemTable::edit() {
    requireOpen();
    if (m_state == TableState::Edit || m_state == TableState::Insert) return;
    if (m_cur < 0) throw Error(QStringLiteral("Tabela %1 jest pusta: nie ma czego edytować").arg(m_name));
    // Edits go to a copy of the row's bytes, so cancel() only has to drop the buffer.
    m_buffer = m_slots[size_t(m_cur)].data;
    m_state = TableState::Edit;
}

void MemTable::post() {
    requireOpen();
    if (m_state == TableState::Insert) {
        Slot s;
        s.data = std::move(m_buffer);
        // Without cached updates an inserted row is at once part of the loaded state; with them it
        // is logged as Inserted so cancelUpdates can drop it.
        s.state = m_cached ? RowState::Inserted : RowState::Unchanged;
        s.id = m_nextId++;
        m_slots.push_back(std::move(s));
        m_state = TableState::Browse;
        m_cur = int(m_slots.size()) - 1;
        // Keep the visible index current instead of rebuilding it: loaders append row by row.
        int row = -1;
        // When the index is already dirty it will be rebuilt anyway; row stays -1, and observers
        // get a reset instead of a single inserted row.
        if (!m_visibleDirty) {
            const bool shown =
                !(m_filtered && m_filter) || m_filter(RecordView(m_s.get(), m_slots.back().data));
            m_rowOf.push_back(shown ? int(m_visible.size()) : -1);
            if (shown) {
                row = int(m_visible.size());
                m_visible.push_back(m_cur);
            }
        }
        m_bof = m_eof = false;
        notifyInserted(row);
        notifyCurrent();
    } else if (m_state == TableState::Edit) {
        Slot& s = m_slots[size_t(m_cur)];
        // An unchanged buffer leaves the slot and its log state alone. The original bytes are
        // saved only on the first change, so repeated edits still restore the row as it was
        // loaded.
        if (s.data != m_buffer) {
            if (m_cached && s.state == RowState::Unchanged) {
                s.original = s.data;
                s.state = RowState::Modified;
            }
            s.data = std::move(m_buffer);
        }
        m_buffer.clear();
        m_state = TableState::Browse;
        // An edit can change whether the row passes the filter. notifyRow then finds the row
        // hidden (-1) and sends a reset.
        if (m_filtered) invalidate();
        notifyRow(m_cur);
    }
}

void MemTable::cancel() {
    if (m_state != TableState::Edit && m_state != TableState::Insert) return;
    m_buffer.clear();
    m_state = TableState::Browse;
    notifyCurrent();
}

void MemTable::deleteRecord() {
    requireOpen();
    // An insert has no slot yet, so deleting it only discards the buffer.
    if (m_state == TableState::Insert) {
        cancel();
        return;
    }
    cancel();
    if (m_cur < 0) throw Error(QStringLiteral("Tabela %1 jest pusta: nie ma czego usunąć").arg(m_name));
    ensureVisible();
    // The row number is taken before the slot changes, because observers are told about the row as
    // it was seen.
    const int row = m_rowOf[size_t(m_cur)];
    notifyRemoving(row);
    Slot& s = m_slots[size_t(m_cur)];
    if (m_cached && s.state != RowState::Inserted) {
        if (s.state == RowState::Unchanged) s.original = s.data;
        s.state = RowState::Deleted;
    } else {
        // Erasing shifts the slot indices of later rows, which is one reason the visible index is
        // rebuilt right after.
        m_slots.erase(m_slots.begin() + m_cur);
    }
    invalidate();
    ensureVisible();
    const int n = int(m_visible.size());
    // The record that moved into the deleted row becomes current, or the new last one. Example:
    // deleting row 4 of 5 leaves n = 4, so row 3 becomes current and eof is set since 4 >= 4.
    m_cur = n == 0 ? -1 : m_visible[size_t(std::min(row, n - 1))];
    m_eof = row >= n;
    m_bof = n == 0;
    notifyRemoved(row);
    notifyCurrent();
}

void MemTable::appendRecord(const QList<QVariant>& values) {
    append();
    // append() leaves an empty buffer; it is replaced by the packed values, and post() then files
    // the row like any insert.
    m_buffer = packValues(values);
    post();
}

bool MemTable::updatesPending() const {
    return changeCount() > 0;
}

int MemTable::changeCount() const {
    return int(std::count_if(m_slots.begin(), m_slots.end(),
                             [](const Slot& s) { return s.state != RowState::Unchanged; }));
}

// Rows inserted since the last commit are dropped, and Modified and Deleted rows get their
// original bytes back with state Unchanged.
void MemTable::cancelUpdates() {
    if (!isOpen()) return;
    cancel();
    std::vector<Slot> kept;
    kept.reserve(m_slots.size());
    for (Slot& s : m_slots) {
        if (s.state == RowState::Inserted) continue;
        if (s.state != RowState::Unchanged) {
            s.data = std::move(s.original);
            s.original.clear();
            s.state = RowState::Unchanged;
        }
        kept.push_back(std::move(s));
    }
    m_slots = std::move(kept);
    invalidate();
    first();
    notifyReset();
}

void MemTable::commitUpdates() {
    if (!isOpen()) return;
    // The current row is found again by its id, because removing Deleted slots shifts slot
    // indices; if it is gone, the first visible row becomes current.
    const Bookmark keep = bookmark();
    std::erase_if(m_slots, [](const Slot& s) { return s.state == RowState::Deleted; });
    for (Slot& s : m_slots) {
        s.state = RowState::Unchanged;
        s.original.clear();
    }
    invalidate();
    ensureVisible();
    m_cur = -1;
    for (int i = 0; i < int(m_slots.size()); ++i)
        if (m_slots[size_t(i)].id == keep) m_cur = i;
    if (m_cur < 0 && !m_visible.empty()) m_cur = m_visible.front();
}

// The predicate is stored even while filtering is off; it takes effect once setFiltered(true) is
// called.
void MemTable::setFilter(std::function<bool(const RecordView&)> predicate) {
    m_filter = std::move(predicate);
    if (m_filtered && isOpen()) {
        invalidate();
        first();
        notifyReset();
    }
}

void MemTable::setFiltered(bool on) {
    if (m_filtered == on) return;
    m_filtered = on;
    if (isOpen()) {
        invalidate();
        first();
        notifyReset();
    }
}

void MemTable::addObserver(TableObserver* o) {
    if (std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end()) m_observers.push_back(o);
}

void MemTable::removeObserver(TableObserver* o) {
    std::erase(m_observers, o);
}

void MemTable::disableControls() {
    ++m_disabled;
}

void MemTable::enableControls() {
    // Disabling nests: only the enable that brings the count back to zero sends one reset,
    // covering everything that went unannounced.
    if (m_disabled > 0 && --m_disabled == 0) notifyReset();
}

void MemTable::notifyReset() {
    if (m_disabled) return;
    for (auto* o : std::vector<TableObserver*>(m_observers))
        o->tableReset(*this);
}

void MemTable::notifyRow(int slot) {
    if (m_disabled) return;
    ensureVisible();
    // A slot that is hidden or out of range has no row to report, so observers get a full reset.
    const int row = slot >= 0 && slot < int(m_rowOf.size()) ? m_rowOf[size_t(slot)] : -1;
    for (auto* o : std::vector<TableObserver*>(m_observers)) {
        if (row >= 0)
            o->rowChanged(*this, row);
        else
            o->tableReset(*this);
    }
}

void MemTable::notifyInserted(int row) {
    if (m_disabled) return;
    for (auto* o : std::vector<TableObserver*>(m_observers)) {
        if (row >= 0)
            o->rowInserted(*this, row);
        else
            o->tableReset(*this);
    }
}

void MemTable::notifyRemoving(int row) {
    if (m_disabled) return;
    for (auto* o : std::vector<TableObserver*>(m_observers))
        o->rowAboutToBeRemoved(*this, row);
}

void MemTable::notifyRemoved(int row) {
    if (m_disabled) return;
    for (auto* o : std::vector<TableObserver*>(m_observers))
        o->rowRemoved(*this, row);
}

void MemTable::notifyCurrent() {
    if (m_disabled) return;
    for (auto* o : std::vector<TableObserver*>(m_observers))
        o->currentChanged(*this);
}

// Any pending edit is posted first, because rows are appended straight into m_slots rather than
// through post().
void MemTable::copyRecordsFrom(const MemTable& src) {
    if (!isOpen()) open();
    if (m_state != TableState::Browse) post();
    src.ensureVisible();
    const Structure& from = src.structure();
    // When every field has the same storage, in the same order, the packed bytes can be copied as
    // they are. Otherwise each field is looked up by name, and fields that are calculated on
    // either side are left empty.
    bool same = from.fields.size() == m_s->fields.size();
    for (int i = 0; same && i < m_s->fields.size(); ++i)
        same = from.fields[i].sameStorage(m_s->fields[i]);
    QList<int> map(m_s->fields.size(), -1);
    for (int i = 0; i < m_s->fields.size(); ++i)
        if (!m_s->fields[i].isCalculated()) map[i] = from.indexOf(m_s->fields[i].name);
    for (int s : src.m_visible) {
        Slot slot;
        const QByteArray& data = src.m_slots[size_t(s)].data;
        if (same) {
            slot.data = data;
        } else {
            const RecordView rv(&from, data);
            QList<QVariant> values(m_s->fields.size());
            for (int i = 0; i < map.size(); ++i)
                if (map[i] >= 0 && !from.fields[map[i]].isCalculated()) values[i] = rv.value(map[i]);
            slot.data = packValues(values);
        }
        // With cached updates the copied rows count as inserted, so cancelUpdates would remove
        // them again.
        slot.state = m_cached ? RowState::Inserted : RowState::Unchanged;
        slot.id = m_nextId++;
        m_slots.push_back(std::move(slot));
    }
    invalidate();
    last();
    notifyReset();
}

void MemTable::loadFrom(MemTable&& src) {
    if (isOpen() && m_state != TableState::Browse) cancel();
    const Structure& from = src.structure();
    // The packed rows carry the stored fields only: when those match in order, the rows fit as
    // they are, whatever calculated fields this table adds.
    bool same = true;
    // A table without fixed fields always takes src's structure, so its rows always fit and `same`
    // stays true.
    if (m_fixed) {
        qsizetype k = 0;
        for (const FieldDef& f : m_s->fields) {
            if (f.isCalculated()) continue;
            same = same && k < from.fields.size() && from.fields[k].sameStorage(f);
            ++k;
        }
        same = same && k == from.fields.size();
    }
    if (!m_fixed) m_s = src.m_s;
    if (same) {
        m_slots = std::move(src.m_slots);
    } else {
        QList<int> map(m_s->fields.size(), -1);
        for (int i = 0; i < m_s->fields.size(); ++i)
            if (!m_s->fields[i].isCalculated()) map[i] = from.indexOf(m_s->fields[i].name);
        auto convert = [&](const QByteArray& data) {
            // Rows that have no original (Unchanged and Inserted) keep an empty original instead
            // of being packed into an empty record.
            if (data.isEmpty()) return QByteArray();
            const RecordView rv(&from, data);
            QList<QVariant> values(m_s->fields.size());
            for (int i = 0; i < map.size(); ++i)
                if (map[i] >= 0 && !from.fields[map[i]].isCalculated()) values[i] = rv.value(map[i]);
            return packValues(values);
        };
        m_slots.clear();
        m_slots.reserve(src.m_slots.size());
        for (const Slot& s : src.m_slots)
            m_slots.push_back(Slot{convert(s.data), convert(s.original), s.state, s.id});
    }
    // New bookmarks must not collide with the ids taken over from src. Example: ids 3 and 7 give
    // m_nextId 8.
    m_nextId = 1;
    for (const Slot& s : m_slots)
        m_nextId = std::max(m_nextId, s.id + 1);
    // src is closed once its rows have been taken, so it gives up its memory and, without fixed
    // fields, its structure.
    src.close();
    m_state = TableState::Browse;
    invalidate();
    first();
    notifyReset();
}

void MemTable::adoptRows(const FieldDefs& defs, std::vector<Slot>&& rows) {
    // close() also resets the current record and announces the reset before the new rows arrive.
    if (isOpen()) close();
    if (!m_fixed) {
        auto s = std::make_shared<Structure>();
        s->fields = defs;
        s->rebuild();
        m_s = std::move(s);
    }
    m_slots = std::move(rows);
    m_nextId = 1;
    // Ids are numbered again from 1 in row order, so bookmarks taken before the load do not carry
    // over.
    for (Slot& s : m_slots)
        s.id = m_nextId++;
    m_state = TableState::Browse;
    invalidate();
    first();
}

} // namespace vx
