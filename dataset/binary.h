#pragma once
// The compact binary storage of one table (structure, rows and, for a change set, the change log).
// The grammar is written at the top of binary.cpp.
#include "dataset/memtable.h"

#include <QByteArrayView>
#include <functional>
#include <initializer_list>

namespace vx::binary {

inline constexpr quint8 kFormatVersion = 1;

enum class Content : quint8 {
    Snapshot = 0,  // every row that is not deleted, as it is now
    ChangeLog = 1, // only the changed rows: their kind, new values and values as loaded
};

QByteArray save(const MemTable& table, Content content);
// The same bytes handed to `sink` a piece at a time, never held whole: a table of many thousand
// rows goes to a compressor without a copy of all of it.
void save(const MemTable& table, Content content, const std::function<void(QByteArrayView)>& sink);
// The bytes save() writes of a snapshot of a table of `fields` holding the rows given to add(),
// made without such a table: a long list assembled from pieces of other rows is written as it is
// put together, with no record of its own per row. Handed to `sink` a piece at a time, as save()
// hands them. `rowCount` rows must be added, no more, no fewer.
class SnapshotWriter {
public:
    SnapshotWriter(const FieldDefs& fields, quint64 rowCount, std::function<void(QByteArrayView)> sink);
    // One row, its record the pieces' bytes in order; the caller vouches that they are a record of
    // the fields (save() writes its table's records unchecked alike).
    void add(std::initializer_list<QByteArrayView> pieces);
    void finish();

private:
    std::function<void(QByteArrayView)> m_sink;
    QByteArray m_buf;
    qsizetype m_used = 0;
    quint64 m_rows = 0, m_added = 0;
};

// The bytes of the records save() writes: a lower bound of its size, known without writing it.
qsizetype recordBytes(const MemTable& table, Content content);

// Reads a table saved by save(). Anything malformed, truncated or oversized is an Error naming
// what is wrong; memory use stays proportional to the input.
MemTable load(QByteArrayView bytes, const QString& name);

} // namespace vx::binary
