/*
 * Writes one firm's data into a spreadsheet workbook. The firm is found from a user's login; then
 * its register, equipment, events and catalogue rows are each loaded into an in-memory table and
 * added as a sheet. All four reads run inside one read snapshot, so the sheets agree with each
 * other even while other writes continue. The equipment field list and its query are kept public
 * so that other code can reuse exactly the same row layout.
 */
#include "appserver/methods/export.h"

#include "appserver/methods/tables.h"
#include "appserver/store/records.h"
#include "dataset/errors.h"
#include "exchange/book.h"

namespace vx::methods {

namespace {
// Runs `sql` with the firm as its only binding and fills a table shaped by `defs`, so the query's
// select list must match `defs` column by column, in order.
MemTable load(store::Database& db, const FieldDefs& defs, const QString& sql, int idInst) {
    MemTable t;
    t.adoptRows(defs, store::selectRecords(db, sql, {idInst}, defs));
    return t;
}
} // namespace

FieldDefs equipmentExportFields() {
    // Same order as the select list of equipmentExportSql, which load() relies on.
    return {FieldDef::string("NUMERID", 15),
            FieldDef::string("NAZWA", 50),
            FieldDef::string("KOD", 20),
            FieldDef::decimal("ILOSC", 18, 3),
            FieldDef::string("JM", 4),
            FieldDef::string("NS", 50),
            FieldDef::memo("UWAGI"),
            FieldDef::integer("ID_RSR"),
            FieldDef::integer("ID_LWP", true, true),
            FieldDef::integer("ID_KWP")};
}

QString equipmentExportSql() {
    // The inner joins leave out positions whose column or catalogue entry is missing, while the
    // left join on tjm keeps items without a unit (JM is null then); rows come grouped by column.
    return QStringLiteral(
        "SELECT r.numerid, k.nazwa, k.kod, l.ilosc, j.jm, l.ns, l.uwagi, l.id_rsr, l.id_lwp, l.id_kwp "
        "FROM lwp l JOIN rsr r ON r.id_inst = l.id_inst AND r.id_rsr = l.id_rsr "
        "JOIN kwp k ON k.id_inst = l.id_inst AND k.id_kwp = l.id_kwp "
        "LEFT JOIN tjm j ON j.id_jm = k.id_jm WHERE l.id_inst = ? AND l.trash_id IS NULL "
        "ORDER BY l.id_rsr, l.id_lwp");
}

int exportFirm(store::Database& db, const QString& login, const QString& path) {
    // The login is matched in trimmed lower case against login_lc, so " Jan " and "jan" find the
    // same user; no row gives an invalid QVariant.
    const QVariant inst = store::scalar(db, QStringLiteral("SELECT id_inst FROM tuh WHERE login_lc = ?"),
                                        {login.trimmed().toLower()});
    if (!inst.isValid()) throw Error(QStringLiteral("Brak użytkownika o loginie %1").arg(login));
    const int idInst = inst.toInt();
    const FieldDefs rsr = rsrFields(false);
    exchange::XlsxWriter w(path);
    // One read snapshot: the four sheets show the firm at one moment, and the server goes on
    // writing meanwhile.
    auto sheets = [&] {
        exchange::addRegisterSheet(
            w, load(db, rsr,
                    QStringLiteral(
                        "SELECT %1 FROM rsr a WHERE a.id_inst = ? AND a.trash_id IS NULL ORDER BY a.id_rsr")
                        .arg(columnList(rsr, "a")),
                    idInst));
        exchange::addEquipmentSheet(w, load(db, equipmentExportFields(), equipmentExportSql(), idInst));
        // The same rows and order as GetZdarzenia gives for all columns.
        exchange::addEventsSheet(
            w, load(db, zdarzeniaFields(),
                    QStringLiteral(
                        "SELECT %1, t.nazwa, s.numerid, s.miejscowosc, s.ulica FROM rzd a "
                        "LEFT JOIN lzd t ON t.id_lzd = a.id_lzd "
                        "LEFT JOIN rsr s ON s.id_inst = a.id_inst AND s.id_rsr = a.id_rsr "
                        "WHERE a.id_inst = ? AND a.trash_id IS NULL ORDER BY a.dataoper DESC, a.id_rzd DESC")
                        .arg(columnList(rzdFields(), "a")),
                    idInst));
        // Loaded with kwpFields(true) but selecting kwpFields(false)'s columns plus j.jm, so the
        // first list must be the second with that one trailing column.
        exchange::addCatalogueSheet(
            w, load(db, kwpFields(true),
                    QStringLiteral("SELECT %1, j.jm FROM kwp a LEFT JOIN tjm j ON j.id_jm = a.id_jm "
                                   "WHERE a.id_inst = ? AND a.trash_id IS NULL ORDER BY a.id_kwp")
                        .arg(columnList(kwpFields(false), "a")),
                    idInst));
    };
    // PostgreSQL: SET TRANSACTION must be the transaction's first statement, so it comes before
    // any sheet's query; otherwise the SharedRead object holds the snapshot until the end of its
    // scope.
    if (db.engine() == store::Engine::Postgres) {
        db.transaction([&] {
            store::exec(db, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
            sheets();
        });
    } else {
        store::SharedRead snapshot(db);
        sheets();
    }
    // Closed only after every sheet has been read, once the snapshot is released.
    w.close();
    return idInst;
}

} // namespace vx::methods
