// Events of the columns and the shared event types.
#include "appserver/methods/changes.h"
#include "appserver/methods/methods.h"

namespace vx::methods {

void addEvents(server::Registry& r) {
    const TableDef* rzd = tableDef("RZD");
    // GetZdarzenia(aIdInst, aIdRsr): the events of one column, of every column for 0.
    add(r, "GetZdarzenia", 2, [](Call& c) {
        requireTenant(c, 0);
        const int idRsr = intArg(c, 1, "ID_RSR");
        QString sql = QStringLiteral("SELECT %1, t.nazwa, s.numerid, s.miejscowosc, s.ulica FROM rzd a "
                                     "LEFT JOIN lzd t ON t.id_lzd = a.id_lzd "
                                     "LEFT JOIN rsr s ON s.id_inst = a.id_inst AND s.id_rsr = a.id_rsr "
                                     "WHERE a.id_inst = ? AND a.trash_id IS NULL")
                          .arg(columnList(rzdFields(), "a"));
        QVariantList binds{c.session.idInst};
        if (idRsr != 0) {
            sql += " AND a.id_rsr = ?";
            binds << idRsr;
        }
        sql += " ORDER BY a.dataoper DESC, a.id_rzd DESC";
        return QJsonArray{bundle(c.db, "RZD", zdarzeniaFields(), sql, binds)};
    });
    add(r, "GetPolaRZD", 2, recordLoader(*rzd, "RZD", rzdFields()));
    addChangeSet(r, "ApplyChangesZdarzenia", *rzd);
    addChangeSet(r, "ApplyChangesPolaRZD", *rzd);
    add(r, "UsunRZD", 3, [rzd](Call& c) { return removeRecord(c, *rzd); });

    addSharedTable(r, "ListaLZD", "GetPolaLZD",
                   {"LZD", "lzd", lzdFields(),
                    QStringLiteral("Typy zdarzeń można wyszukiwać tylko po polu ID_LZD lub NAZWA")});
}

} // namespace vx::methods
