#pragma once
// Query results packed straight into the dataset library's records, for loads that answer
// thousands of rows: the rows are read through the engine's own API (on the connection QtSql
// opened), cell by cell, without a QVariant per value.
#include "appserver/store/database.h"
#include "dataset/memtable.h"

#include <vector>

namespace vx::store {

// Runs the query and packs each row into a record of `defs` (the query's columns in the same
// order). Bindings are integers or texts.
std::vector<MemTable::Slot> selectRecords(Database& db, const Sql& sql, const QVariantList& binds,
                                          const FieldDefs& defs);

// Rows packed as selectRecords packs them, one after another in one buffer: a load of a hundred
// thousand rows that are only read and copied on is spared an allocation per row.
struct PackedRows {
    QByteArray bytes;
    std::vector<qsizetype> ends; // where each row ends in bytes; the next one starts there

    size_t size() const { return ends.size(); }
    QByteArrayView row(size_t i) const {
        const qsizetype from = i == 0 ? 0 : ends[i - 1];
        return QByteArrayView(bytes).sliced(from, ends[i] - from);
    }
};
PackedRows selectPacked(Database& db, const Sql& sql, const QVariantList& binds, const FieldDefs& defs);

// Statements this thread keeps prepared on `conn` are let go; called before the connection closes,
// which the engine would otherwise refuse while they exist.
void forgetPreparedStatements(QSqlDatabase& conn);

} // namespace vx::store
