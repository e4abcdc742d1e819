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

#include <QHash>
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
    // Both values are text as text() makes it already: the write path that compared them as
    // text hands them on, so they are not made text twice.
    bool asText = false;
};

// A change's fields as the history stores them ([{"field":…,"old":…,"new":…}, …], UTF-8), written
// as a write path compares them: a change set's rows build it without a FieldChange each.
class ChangesText {
public:
    // A value given as nullptr is none (NULL).
    void add(QStringView field, const QString* before, const QString* after);
    bool isEmpty() const { return m_text.isEmpty(); }
    // The text, closed; the builder is left empty.
    QByteArray take();

private:
    QByteArray m_text;
};

// The user a job writes as: none.
inline constexpr int kNoUser = -1;

// A record's history is a chain: each row names the record's row before it (prev_id), and the
// newest is named by the record itself, in its own row's hist_id for the tables in
// headInRow() (the change's own UPDATE sets it: no page written beyond the record's) and in the
// table history_heads for the rest and for records erased for good. A chain ends where prev_id
// is NULL or names a row that was pruned.
bool headInRow(const QString& table);

// The id of the newest history row of a record (invalid: none); on PostgreSQL the row holding it
// is locked for the rest of the transaction, so two servers never chain to the same row.
QVariant headOf(store::Database& db, int idInst, const QString& table, int key, bool lock);

// Collects history rows and writes them with few statements; flush() (or the destructor of a
// writer not flushed, which drops them) before the transaction commits. At most one writer with
// rows not yet flushed per transaction.
class Writer {
public:
    Writer(store::Database& db, int idInst, int idTuh);
    Writer(store::Database& db, const Call& c) : Writer(db, c.session.idInst, c.session.idTuh) {}
    // The record is named by its new newest row at flush().
    void add(const QString& table, int key, Kind kind, const QList<FieldChange>& changes = {});
    void add(const QString& table, int key, Kind kind, ChangesText& changes);
    // For a write path that names the new row in the record itself (hist_id, set by its own
    // UPDATE) and knows the previous newest (prev): an id from reserve(), which it then adds.
    qint64 reserve();
    // SQLite: the history's highest id, which the caller read in this transaction; reserve()
    // then starts after it without asking.
    void newestIs(qint64 id);
    void addChained(const QString& table, int key, Kind kind, const QList<FieldChange>& changes, qint64 id,
                    const QVariant& prev);
    // The same with the changes' text made already; prev 0: none.
    void addChained(const QString& table, int key, Kind kind, ChangesText& changes, qint64 id, qint64 prev);
    // Ids taken from PostgreSQL's sequence in one round trip for the next `count` rows.
    void expect(qsizetype count);
    // Finds the newest history rows of the records added (else flush() does): before records
    // added are erased.
    void resolve();
    void flush();

private:
    struct Row {
        QString table;
        int key;
        Kind kind;
        QByteArray changes; // UTF-8; empty: none
        qint64 id;          // 0: not given yet
        qint64 prev;        // 0: none
        bool headSet;
        qsizetype prevRow; // the record's row before, added to this writer; -1: none
    };
    store::Database& m_db;
    int m_idInst, m_idTuh;
    qint64 m_at;
    QList<Row> m_rows;
    QList<qint64> m_ids; // taken, not yet given (PostgreSQL)
    qint64 m_next = 0;   // SQLite: the next id to give
    // Each record's newest row here, among the rows before m_indexed; index() brings it up to date.
    QHash<QPair<QString, int>, qsizetype> m_newest;
    qsizetype m_indexed = 0;
    void index();
    void addRow(const QString& table, int key, Kind kind, QByteArray changes);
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
// GetHistoria's query; binds: the record's newest history row (headOf), firm, table code, key.
QString recordSql();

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
