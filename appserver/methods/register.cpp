// Columns of the register and the equipment positions mounted on them.
#include "appserver/methods/changes.h"
#include "appserver/methods/history.h"
#include "appserver/methods/methods.h"
#include "appserver/store/counters.h"
#include "dataset/errors.h"

namespace vx::methods {

namespace {
// This is the most card keys one GenerujPozycjeLWP call accepts; it is handed to keyListArg.
constexpr int kMaxGenerated = 10000;
} // namespace

void addRegister(server::Registry& r) {
    // Both codes are in tableDef's fixed list, so these pointers are non-null. They point into its
    // static list, so the lambdas below can keep them.
    const TableDef* rsr = tableDef("RSR");
    const TableDef* lwp = tableDef("LWP");
    // List rows use the layout without NUM, leave out rows in the trash, and come ordered by key.
    // GetRejestr and GetLRejestr share this handler.
    auto list = [](Call& c) {
        requireTenant(c, 0);
        const FieldDefs defs = rsrFields(false);
        return QJsonArray{
            bundle(c.db, "RSR", defs,
                   QStringLiteral(
                       "SELECT %1 FROM rsr a WHERE a.id_inst = ? AND a.trash_id IS NULL ORDER BY a.id_rsr")
                       .arg(columnList(defs, "a")),
                   {c.session.idInst})};
    };
    add(r, "GetRejestr", 1, list);
    add(r, "GetLRejestr", 1, list);
    // A single record uses the layout with NUM.
    add(r, "GetPolaRSR", 2, recordLoader(*rsr, "RSR", rsrFields(true)));
    addChangeSet(r, "ApplyChangesRejestr", *rsr);
    addChangeSet(r, "ApplyChangesPolaRSR", *rsr);
    add(r, "UsunRSR", 3, [rsr](Call& c) { return removeRecord(c, *rsr); });

    add(r, "GetPozPodz", 2, [](Call& c) {
        requireTenant(c, 0);
        const int idRsr = intArg(c, 1, "ID_RSR");
        // The select list follows pozPodzFields field by field, because bundle fills the fields
        // from the columns in order. The inner join drops positions whose card row is missing, and
        // the left join keeps cards with no unit, leaving JM null.
        return QJsonArray{
            bundle(c.db, "LWP", pozPodzFields(),
                   "SELECT l.id_inst, l.id_lwp, l.id_kwp, l.id_rsr, l.ilosc, l.ns, l.uwagi, k.nazwa, k.kod, "
                   "k.id_tuh, k.akt, k.id_jm, j.jm FROM lwp l "
                   "JOIN kwp k ON k.id_inst = l.id_inst AND k.id_kwp = l.id_kwp "
                   "LEFT JOIN tjm j ON j.id_jm = k.id_jm "
                   "WHERE l.id_inst = ? AND l.id_rsr = ? AND l.trash_id IS NULL ORDER BY l.id_lwp",
                   {c.session.idInst, idRsr})};
    });
    add(r, "GetPolaLWP", 2, recordLoader(*lwp, "LWP", lwpFields()));
    addChangeSet(r, "ApplyChangesPolaLWP", *lwp);
    add(r, "UsunLWP", 3, [lwp](Call& c) { return removeRecord(c, *lwp); });

    // One position per listed card (one key per line), quantity 1; answers how many were made.
    add(r, "GenerujPozycjeLWP", 3, [](Call& c) {
        requireTenant(c, 0);
        requireEdit(c, wire::ScreenRegister);
        // The column key is argument 2 and the card list is argument 1, one key per line.
        const int idRsr = intArg(c, 2, "ID_RSR");
        const QList<int> cards = keyListArg(c, 1, QStringLiteral("karty katalogowej"), kMaxGenerated);
        const int inst = c.session.idInst;
        // The column check, each card check and each insert with its history entry run inside this
        // one transaction. The column is checked once, then each card right before its own insert.
        c.db.transaction([&] {
            history::Writer w(c.db, c);
            if (!store::scalar(c.db,
                               "SELECT 1 FROM rsr WHERE id_inst = ? AND id_rsr = ? AND trash_id IS NULL",
                               {inst, idRsr})
                     .isValid())
                throw Error(QStringLiteral("Brak słupa o kluczu %1").arg(idRsr));
            for (int card : cards) {
                if (!store::scalar(c.db,
                                   "SELECT 1 FROM kwp WHERE id_inst = ? AND id_kwp = ? AND trash_id IS NULL",
                                   {inst, card})
                         .isValid())
                    throw Error(QStringLiteral("Brak karty katalogowej o kluczu %1").arg(card));
                // Key drawing works as in GetNewId: draw from the LWP counter until no row of the
                // tenant has that id_lwp.
                int id = 0;
                do {
                    id = int(store::nextCounter(c.db, inst, "LWP"));
                } while (store::scalar(c.db, "SELECT 1 FROM lwp WHERE id_inst = ? AND id_lwp = ?", {inst, id})
                             .isValid());
                // The quantity is stored as "1.000" to match ILOSC's three decimals, while history
                // records it as "1". NS, UWAGI and STAT start NULL.
                store::exec(c.db,
                            "INSERT INTO lwp (id_inst, id_lwp, id_kwp, id_rsr, ilosc, ns, uwagi, stat) "
                            "VALUES (?, ?, ?, ?, ?, NULL, NULL, NULL)",
                            {inst, id, card, idRsr, QStringLiteral("1.000")});
                w.add("LWP", id, history::Kind::Insert,
                      {{"ID_KWP", {}, card}, {"ID_RSR", {}, idRsr}, {"ILOSC", {}, QStringLiteral("1")}});
            }
            // Writes the history collected for every position at once, still inside the
            // transaction.
            w.flush();
        });
        // Echoes the column argument as text, with the count of keys in the parsed list.
        return QJsonArray{c.text(2), QString::number(cards.size())};
    });
}

} // namespace vx::methods
