#pragma once
// A copy of the server's SQLite database taken while the server runs, for `vexil-server --backup`.
#include <QString>

namespace vx::store {

struct BackupResult {
    qint64 bytes = 0; // size of the copy
};

// Copies the SQLite database at `databasePath` into the file `target` with SQLite's online backup,
// from a connection of its own: the copy is the database as one committed transaction left it,
// while the server goes on reading and writing (in WAL mode the copy's read transaction holds
// nobody up). The copy is written beside `target` under a temporary name readable by its owner
// only, checked, turned into a single self-contained file (rollback journal instead of WAL) and
// then renamed over `target`, so `target` is either the old file or a whole new copy.
// Error (Polish) when there is no such database, when `target` would replace the database or
// its journal files, or when the copy fails; nothing is left behind then.
BackupResult backupSqlite(const QString& databasePath, const QString& target);

} // namespace vx::store
