// Catalogue cards of the tenant and the shared units of measure.
#include "appserver/methods/changes.h"
#include "appserver/methods/methods.h"

namespace vx::methods {

void addCatalogue(server::Registry& r) {
    const TableDef* kwp = tableDef("KWP");
    // Lists the tenant's catalogue cards in key order, leaving out those in the trash; the LEFT
    // JOIN keeps a card with no matching unit of measure, its JM then empty.
    add(r, "GetPodzespoly", 1, [](Call& c) {
        requireTenant(c, 0);
        return QJsonArray{
            bundle(c.db, "KWP", kwpFields(true),
                   QStringLiteral("SELECT %1, j.jm FROM kwp a LEFT JOIN tjm j ON j.id_jm = a.id_jm "
                                  "WHERE a.id_inst = ? AND a.trash_id IS NULL ORDER BY a.id_kwp")
                       .arg(columnList(kwpFields(false), "a")),
                   {c.session.idInst})};
    });
    add(r, "GetPolaKWP", 2, recordLoader(*kwp, "KWP", kwpFields(false)));
    // Both change-set methods write the same KWP table through applyChanges, so they keep the same
    // checks and history.
    addChangeSet(r, "ApplyChangesPodzespoly", *kwp);
    addChangeSet(r, "ApplyChangesPolaKWP", *kwp);
    add(r, "UsunKWP", 3, [kwp](Call& c) { return removeRecord(c, *kwp); });

    // Units of measure are shared, so they are registered apart from the tenant's own tables.
    addSharedTable(r, "ListaJM", "GetPolaTJM",
                   {"TJM", "tjm", tjmFields(),
                    QStringLiteral("Jednostki miary można wyszukiwać tylko po polu ID_JM lub JM")});
}

} // namespace vx::methods
