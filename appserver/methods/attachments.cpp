// Attachments of columns, catalogue cards and events.
#include "appserver/methods/changes.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/trash.h"
#include "dataset/errors.h"

#include <QRegularExpression>

namespace vx::methods {

void addAttachments(server::Registry& r) {
    const TableDef* pic = tableDef("PIC");
    // GetListaPic(aIdInst, owner condition). The condition is one of the three forms the client
    // writes (" and ID_RSR = 12" and its twins for ID_KWP and ID_RZD) or empty for every
    // attachment; it is read into a field and a number, never put into the SQL text.
    add(r, "GetListaPic", 2, [](Call& c) {
        requireTenant(c, 0);
        static const QRegularExpression owner(
            QStringLiteral("^ and (ID_RSR|ID_KWP|ID_RZD) = (-?[0-9]{1,10})\\z"));
        const QString cond = c.text(1);
        const FieldDefs defs = picFields(false);
        QString sql =
            QStringLiteral("SELECT %1 FROM pic a WHERE a.id_inst = ? AND ").arg(columnList(defs, "a")) +
            trash::live("PIC", "a");
        QVariantList binds{c.session.idInst};
        if (!cond.isEmpty()) {
            const auto m = owner.match(cond);
            bool ok = false;
            const int id = m.hasMatch() ? m.captured(2).toInt(&ok) : 0;
            if (!ok) throw Error(QStringLiteral("Niepoprawny warunek listy załączników"));
            const QString field = m.captured(1);
            sql += field == u"ID_RSR"   ? " AND a.id_rsr = ?"
                   : field == u"ID_KWP" ? " AND a.id_kwp = ?"
                                        : " AND a.id_rzd = ?";
            binds << id;
        }
        sql += " ORDER BY a.id_pic";
        return QJsonArray{bundle(c.db, "PIC", defs, sql, binds)};
    });
    add(r, "GetPolaPIC", 2, recordLoader(*pic, "PIC", picFields(true)));
    addChangeSet(r, "ApplyChangesListaPic", *pic);
    addChangeSet(r, "ApplyChangesPolaPIC", *pic);
    add(r, "UsunPIC", 3, [pic](Call& c) { return removeRecord(c, *pic); });
}

} // namespace vx::methods
