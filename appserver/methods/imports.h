#pragma once
// The writes of an import: every row an import changes goes through ImportWriter::write, the one
// place to record what an import did to a record (a change history hooks in there).
#include "appserver/methods/context.h"
#include "appserver/methods/history.h"

#include <QSqlQuery>
#include <QVariant>
#include <map>

namespace vx::methods {

struct ImportedRow {
    QString table; // "rsr", "lwp", "kwp": a table of the caller's firm
    QString key;   // its key field, "ID_RSR"
    int id = 0;    // the record's key
    bool inserting = false;
    QList<QPair<QString, QVariant>> values; // inserting: the fields besides the keys; else the changed ones
};

class ImportWriter {
public:
    explicit ImportWriter(Call& c) : m_c(c), m_history(c.db, c) {}
    // Inserts the record or updates its changed fields, in the caller's transaction; Error when the
    // database refuses it. Each write is noted for the history of changes.
    void write(const ImportedRow& row);
    // Writes the history of what was written; call before the transaction commits.
    void finish() { m_history.flush(); }

private:
    QSqlQuery& prepared(const QString& sql);
    Call& m_c;
    history::Writer m_history;
    std::map<QString, QSqlQuery> m_statements; // inserts of one layout are prepared once
};

void addImports(server::Registry& r); // ImportRejestru, ImportWyposazenia, GetWyposazenie

} // namespace vx::methods
