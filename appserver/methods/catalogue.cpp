// Catalogue cards of the tenant and the shared units of measure.
#include "appserver/methods/changes.h"
#include "appserver/methods/methods.h"
#include "dataset/convert.h"
#include "dataset/errors.h"

#include <QSqlQuery>

namespace vx::methods {

void addCatalogue(server::Registry& r) {
    const TableDef* kwp = tableDef("KWP");
    add(r, "GetPodzespoly", 1, [](Call& c) {
        requireTenant(c, 0);
        return QJsonArray{
            bundle(c.db, "KWP", kwpFields(true),
                   QStringLiteral("SELECT %1, j.jm FROM kwp a LEFT JOIN tjm j ON j.id_jm = a.id_jm "
                                  "WHERE a.id_inst = ? ORDER BY a.id_kwp")
                       .arg(columnList(kwpFields(false), "a")),
                   {c.session.idInst})};
    });
    add(r, "GetPolaKWP", 2, recordLoader(*kwp, "KWP", kwpFields(false)));
    add(r, "ApplyChangesPodzespoly", 1, [kwp](Call& c) {
        applyChanges(c, *kwp, c.params.value(0));
        return QJsonArray{};
    });
    add(r, "ApplyChangesPolaKWP", 1, [kwp](Call& c) {
        applyChanges(c, *kwp, c.params.value(0));
        return QJsonArray{};
    });
    add(r, "UsunKWP", 3, [kwp](Call& c) { return removeRecord(c, *kwp); });

    add(r, "ListaJM", 0, [](Call& c) {
        requireSignedIn(c);
        QStringList out;
        QSqlQuery q = store::exec(c.db, "SELECT jm FROM tjm ORDER BY id_jm");
        while (q.next())
            out << q.value(0).toString();
        return QJsonArray{out.join("\r\n")};
    });

    // GetPolaTJM(value, field): the unit whose ID_JM or JM equals the value.
    add(r, "GetPolaTJM", 2, [](Call& c) {
        requireSignedIn(c);
        const QString field = c.text(1);
        const QString select = "SELECT id_jm, jm, nazwajm, jmo FROM tjm WHERE ";
        if (field == u"ID_JM") {
            const auto id = parseInt(c.text(0));
            return QJsonArray{bundle(c.db, "TJM", tjmFields(), select + "id_jm = ?", {id ? *id : 0})};
        }
        if (field == u"JM")
            return QJsonArray{bundle(c.db, "TJM", tjmFields(), select + "jm = ?", {c.text(0)})};
        throw Error(QStringLiteral("Jednostki miary można wyszukiwać tylko po polu ID_JM lub JM"));
    });
}

} // namespace vx::methods
