#pragma once
// SQLite statements each thread keeps prepared, run through SQLite's own API on the connection
// QtSql opened: the record loads and the few statements every request runs. Preparing costs about
// as much as running a statement for one row, and each thread runs the same few texts again and
// again. Private to the store.
#include "appserver/store/database.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <span>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vx::store::engines {

// The SQLite handle behind a QtSql connection; nullptr for another driver.
sqlite3* sqliteHandleOf(const QSqlDatabase& conn);
[[noreturn]] void sqliteError(sqlite3* h);

// One run of a statement: this thread's prepared statement of that text on that connection, or a
// fresh one. It is taken out of the cache while it runs (a nested use of the same text prepares
// its own) and goes back reset, whatever happens, so a kept statement never holds a read snapshot
// open between calls.

class Statement {
public:
    Statement(sqlite3* h, const Sql& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the values in order: a null as NULL, a text as UTF-8, anything else as an integer.
    void bind(const QVariantList& binds);
    // Binds in place: the texts must outlive the run.
    void bind(std::span<const Bind> binds);

    sqlite3_stmt* s = nullptr;

private:
    sqlite3* m_h;
    Sql m_key;
    std::vector<QByteArray> m_texts; // the bound texts, until the statement is reset
};

// The statements this thread keeps on `conn` are let go; called before the connection closes,
// which SQLite refuses while they exist.
void forgetSqliteStatements(QSqlDatabase& conn);

} // namespace vx::store::engines
