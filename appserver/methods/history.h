#pragma once
// The history of the tenant's records: who inserted, changed, deleted, restored or erased which
// record when, and for a change each field's value before and after. Rows are written by the
// server's own write paths in the transaction of the change they describe, so a change and its
// history are committed or rolled back together and nothing a client sends can leave one without
// the other.
//
// A method that writes tenant records records each write with history::record (or, for many rows
// at once, a history::Writer flushed before its transaction commits):
//
//     c.db.transaction([&] {
//         store::exec(c.db, "UPDATE rsr SET ngps = ? WHERE …", …);
//         history::record(c.db, c, "RSR", idRsr, history::Kind::Change,
//                         {{"NGPS", before, after}});
//     });
//
// `table` is the client's table code (RSR, LWP, KWP, RZD, PIC, or a new table's own code), `key`
// the record's key in it. A change lists only the fields whose value differs; pictures and
// documents are named by describeBlob, never copied. An insert lists the values it set (old
// none), a deletion none. A method writing many rows (an import) adds them to one Writer and
// flushes once: a few statements for the lot. GetHistoria answers the codes tableDef() knows and
// checks the caller's role on that table's screen: a new table readable there is added to it.
#include "appserver/methods/context.h"
#include "appserver/store/database.h"

#include "dataset/memtable.h"

#include <QJsonObject>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>

namespace vx::methods::history {

enum class Kind : char {
    Insert = 'I',
    Change = 'U',
    Delete = 'D',  // moved to the trash
    Restore = 'R', // brought back from the trash
    Erase = 'E',   // erased for good (from the trash)
};

struct FieldChange {
    QString field;   // the client's field name: "NGPS"
    QVariant before; // invalid: none (NULL, or the record did not exist)
    QVariant after;  // invalid: none (NULL)
};

// The user a job writes as: none.
inline constexpr int kNoUser = -1;

// Collects history rows and writes them with few statements; flush() (or the destructor of a
// writer not flushed, which drops them) before the transaction commits.
class Writer {
public:
    Writer(store::Database& db, int idInst, int idTuh);
    Writer(store::Database& db, const Call& c) : Writer(db, c.session.idInst, c.session.idTuh) {}
    void add(const QString& table, int key, Kind kind, const QList<FieldChange>& changes = {});
    void flush();

private:
    struct Row {
        QString table;
        int key;
        Kind kind;
        QString changes;
    };
    store::Database& m_db;
    int m_idInst, m_idTuh;
    qint64 m_at;
    QList<Row> m_rows;
};

// One history row, written at once in the caller's transaction.
void record(store::Database& db, const Call& c, const QString& table, int key, Kind kind,
            const QList<FieldChange>& changes = {});

// A value as the history shows it: decimals without trailing zeros, dates as yyyy-MM-dd.
QString text(const QVariant& v);
// A picture or document named instead of copied: "zdjecie.jpg (12345 B)".
QString describeBlob(const QString& name, qint64 bytes);

// A list of records of the history or the trash as bundle `name`: ID (idField), TABELA, KLUCZ,
// `fourth`, ID_TUH, KTO (the user's name, or login), KIEDY, then `more`, which fillMore sets. The
// query's columns: id, tbl, rec_key, the fourth field's, id_tuh, imie, nazwisko, login, at_ms,
// then any of its own.
QJsonObject recordList(store::Database& db, const QString& name, const QString& idField,
                       const FieldDef& fourth, const FieldDefs& more, const QString& sql,
                       const QVariantList& binds,
                       const std::function<void(MemTable&, const QSqlQuery&)>& fillMore);

// GetHistoria(aIdInst, aTabela, aKlucz): the history of one record, newest first, for any role
// that may read the record's kind. GetDziennik(aIdInst, aOd, aDo, aIdTuh, aTabela): the tenant's
// journal, newest first, filtered by date range (yyyy-MM-dd, inclusive, empty for no bound), user
// (0 for all) and table code (empty for all); owner and administrators only.
void addHistoryMethods(server::Registry& r);

namespace detail {
// Only for the benchmark that measures what the history costs (bench_history): switched off, the
// write paths run as they did before there was a history. Nothing in the server switches it off.
void setRecording(bool on);
bool recording();
} // namespace detail

// Deletes history rows older than the cut-off (ms since the epoch), in batches; answers how many.
// Safe to run from several servers at once.
qint64 prune(store::Database& db, qint64 olderThanMs);

} // namespace vx::methods::history
