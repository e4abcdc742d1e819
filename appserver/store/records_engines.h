#pragma once
// The row packers of selectRecords, one per engine, private to the store. Each reads the rows
// through its engine's own API on the connection QtSql opened and writes every cell through the
// dataset library's writers, so a value that does not fit its field is refused the same way on
// both engines.
#include "appserver/store/database.h"
#include "dataset/memtable.h"

#include <QDate>
#include <functional>
#include <optional>
#include <vector>

namespace vx::store::engines {

// Each row's cells are appended to `out`, then `rowEnd` is called. False, with nothing read, when
// `db` is not on that engine or its driver hands out no handle.
bool sqliteRows(Database& db, const Sql& sql, const QVariantList& binds, const FieldDefs& defs,
                QByteArray& out, const std::function<void()>& rowEnd);
bool postgresRows(Database& db, const QString& sql, const QVariantList& binds, const FieldDefs& defs,
                  QByteArray& out, const std::function<void()>& rowEnd);

// The day number (days since 1899-12-30, as a date cell holds it) of "YYYY-MM-DD" at the start of
// a text of n bytes; nothing when it does not start with a date of the years 1 to 9999.
std::optional<qint32> isoDays(const char* text, int n);

} // namespace vx::store::engines
