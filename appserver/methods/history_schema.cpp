#include "appserver/methods/schema.h"

#include <tuple>

namespace vx::methods {

std::vector<store::MigrationStep> historyMigrations() {
    // The history and the trash. The history has two indexes only, each a write on every change:
    // a record's rows, and a firm's rows by time (the journal, and pruning firm by firm). A deleted row keeps
    // its place in its table, marked with its trash entry; the partial indexes find the rows of an entry and
    // the numbers of columns in the trash without growing with the live rows.
    store::MigrationStep s;
    s.version = 200;
    s.name = QStringLiteral("history and trash");
    for (const bool pg : {false, true}) {
        const QString serial = pg ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                  : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        QStringList& out = pg ? s.postgres : s.sqlite;
        out << QStringLiteral(
                   "CREATE TABLE history (id %1, id_inst INTEGER NOT NULL, tbl VARCHAR(8) NOT NULL,"
                   " rec_key INTEGER NOT NULL, id_tuh INTEGER, at_ms BIGINT NOT NULL,"
                   " kind CHAR(1) NOT NULL, changes TEXT)")
                   .arg(serial)
            << QStringLiteral("CREATE INDEX history_record ON history(id_inst, tbl, rec_key, at_ms)")
            << QStringLiteral("CREATE INDEX history_journal ON history(id_inst, at_ms)")
            << QStringLiteral("CREATE TABLE trash (id %1, id_inst INTEGER NOT NULL, tbl VARCHAR(8) NOT NULL,"
                              " rec_key INTEGER NOT NULL, opis VARCHAR(255), id_tuh INTEGER,"
                              " at_ms BIGINT NOT NULL)")
                   .arg(serial)
            << QStringLiteral("CREATE INDEX trash_inst ON trash(id_inst, at_ms)")
            << QStringLiteral("CREATE INDEX trash_age ON trash(at_ms)");
        for (const char* t : {"rsr", "lwp", "kwp", "rzd", "pic"})
            out << QStringLiteral("ALTER TABLE %1 ADD COLUMN trash_id BIGINT").arg(QLatin1String(t))
                << QStringLiteral("CREATE INDEX %1_trash ON %1(trash_id) WHERE trash_id IS NOT NULL")
                       .arg(QLatin1String(t));
        out << QStringLiteral(
            "CREATE INDEX rsr_trash_numerid ON rsr(id_inst, numerid) WHERE trash_id IS NOT NULL");
    }
    // Ids given as the table's rowid, no longer through sqlite_sequence: AUTOINCREMENT wrote that
    // table's page on every commit that wrote history. An id is then reused only after the newest
    // rows are deleted, which nothing does (pruning takes the oldest, erasing adds a row), and
    // nothing refers to a history row by its id but the order of one millisecond's rows. The
    // rows are copied with their ids; PostgreSQL's sequence costs no such write and stays.
    store::MigrationStep ids;
    ids.version = 210;
    ids.name = QStringLiteral("history ids without a sequence table");
    ids.sqlite
        << QStringLiteral(
               "CREATE TABLE history_210 (id INTEGER PRIMARY KEY, id_inst INTEGER NOT NULL,"
               " tbl VARCHAR(8) NOT NULL, rec_key INTEGER NOT NULL, id_tuh INTEGER, at_ms BIGINT NOT NULL,"
               " kind CHAR(1) NOT NULL, changes TEXT)")
        << QStringLiteral("INSERT INTO history_210 (id, id_inst, tbl, rec_key, id_tuh, at_ms, kind, changes)"
                          " SELECT id, id_inst, tbl, rec_key, id_tuh, at_ms, kind, changes FROM history")
        << QStringLiteral("DROP TABLE history") << QStringLiteral("ALTER TABLE history_210 RENAME TO history")
        << QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'history'")
        << QStringLiteral("CREATE INDEX history_record ON history(id_inst, tbl, rec_key, at_ms)")
        << QStringLiteral("CREATE INDEX history_journal ON history(id_inst, at_ms)");
    // A record's history as a chain (see history::headInRow): the record index cost one more
    // page written for every record changed, the chain costs none beyond the record's own.
    store::MigrationStep chains;
    chains.version = 220;
    chains.name = QStringLiteral("history chained by record");
    for (const bool pg : {false, true}) {
        QStringList& out = pg ? chains.postgres : chains.sqlite;
        out << QStringLiteral("ALTER TABLE history ADD COLUMN prev_id BIGINT")
            << QStringLiteral("CREATE TABLE history_heads (id_inst INTEGER NOT NULL, tbl VARCHAR(8) NOT NULL,"
                              " rec_key INTEGER NOT NULL, hist_id BIGINT NOT NULL,"
                              " PRIMARY KEY (id_inst, tbl, rec_key))");
        for (const char* t : {"rsr", "lwp", "kwp", "rzd"})
            out << QStringLiteral("ALTER TABLE %1 ADD COLUMN hist_id BIGINT").arg(QLatin1String(t));
        out << historyChainStatements() << QStringLiteral("DROP INDEX history_record");
    }
    return {s, ids, chains};
}

QStringList historyChainStatements() {
    QStringList out;
    out << QStringLiteral(
               "UPDATE history SET prev_id = p.prev FROM (SELECT id, LAG(id) OVER (PARTITION BY id_inst, tbl,"
               " rec_key ORDER BY at_ms, id) AS prev FROM history) p WHERE p.id = history.id AND p.prev IS "
               "NOT NULL")
        << QStringLiteral(
               "INSERT INTO history_heads (id_inst, tbl, rec_key, hist_id) SELECT id_inst, tbl, rec_key, id "
               "FROM"
               " (SELECT id_inst, tbl, rec_key, id, ROW_NUMBER() OVER (PARTITION BY id_inst, tbl, rec_key"
               " ORDER BY at_ms DESC, id DESC) AS n FROM history) x WHERE n = 1");
    for (const auto& [t, code, key] : {std::tuple{"rsr", "RSR", "id_rsr"},
                                       {"lwp", "LWP", "id_lwp"},
                                       {"kwp", "KWP", "id_kwp"},
                                       {"rzd", "RZD", "id_rzd"}}) {
        const QString match = QStringLiteral("h.id_inst = %1.id_inst AND h.tbl = '%2' AND h.rec_key = %1.%3")
                                  .arg(QLatin1String(t), QLatin1String(code), QLatin1String(key));
        out << QStringLiteral("UPDATE %1 SET hist_id = h.hist_id FROM history_heads h WHERE %2")
                   .arg(QLatin1String(t), match)
            << QStringLiteral("DELETE FROM history_heads WHERE tbl = '%2' AND EXISTS (SELECT 1 FROM %1 WHERE "
                              "%1.id_inst = history_heads.id_inst AND %1.%3 = history_heads.rec_key)")
                   .arg(QLatin1String(t), QLatin1String(code), QLatin1String(key));
    }
    return out;
}

} // namespace vx::methods
