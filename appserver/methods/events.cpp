// Events of the columns and the shared event types.
#include "appserver/methods/changes.h"
#include "appserver/methods/methods.h"
#include "dataset/convert.h"
#include "dataset/errors.h"

#include <QSqlQuery>

namespace vx::methods {

void addEvents(server::Registry& r) {
    const TableDef* rzd = tableDef("RZD");
    // GetZdarzenia(aIdInst, aIdRsr): the events of one column, of every column for 0.
    add(r, "GetZdarzenia", 2, [](Call& c) {
        requireTenant(c, 0);
        const int idRsr = intArg(c, 1, "ID_RSR");
        QString sql =
            QStringLiteral(
                "SELECT %1, t.nazwa, s.numerid, s.miejscowosc, s.ulica FROM rzd a "
                "LEFT JOIN lzd t ON t.id_lzd = a.id_lzd "
                "LEFT JOIN rsr s ON s.id_inst = a.id_inst AND s.id_rsr = a.id_rsr WHERE a.id_inst = ?")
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
    add(r, "ApplyChangesZdarzenia", 1, [rzd](Call& c) {
        applyChanges(c, *rzd, c.params.value(0));
        return QJsonArray{};
    });
    add(r, "ApplyChangesPolaRZD", 1, [rzd](Call& c) {
        applyChanges(c, *rzd, c.params.value(0));
        return QJsonArray{};
    });
    add(r, "UsunRZD", 3, [rzd](Call& c) { return removeRecord(c, *rzd); });

    add(r, "ListaLZD", 0, [](Call& c) {
        requireSignedIn(c);
        QStringList out;
        QSqlQuery q = store::exec(c.db, "SELECT nazwa FROM lzd ORDER BY id_lzd");
        while (q.next())
            out << q.value(0).toString();
        return QJsonArray{out.join("\r\n")};
    });

    // GetPolaLZD(value, field): the event type whose ID_LZD or NAZWA equals the value.
    add(r, "GetPolaLZD", 2, [](Call& c) {
        requireSignedIn(c);
        const QString field = c.text(1);
        const QString select = "SELECT id_lzd, nazwa, uwagi FROM lzd WHERE ";
        if (field == u"ID_LZD") {
            const auto id = parseInt(c.text(0));
            return QJsonArray{bundle(c.db, "LZD", lzdFields(), select + "id_lzd = ?", {id ? *id : 0})};
        }
        if (field == u"NAZWA")
            return QJsonArray{
                bundle(c.db, "LZD", lzdFields(), select + "nazwa = ? ORDER BY id_lzd", {c.text(0)})};
        throw Error(QStringLiteral("Typy zdarzeń można wyszukiwać tylko po polu ID_LZD lub NAZWA"));
    });
}

} // namespace vx::methods
