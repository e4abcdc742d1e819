// WdrQR(aIdInst, aIdRsr): the QR label sheet of a column and its equipment positions, as a PDF
// carried one character per byte; the empty text when the column does not exist.
#include "appserver/methods/context.h"
#include "appserver/methods/methods.h"
#include "appserver/pdf/chartext.h"
#include "appserver/pdf/labels.h"

#include <QSqlQuery>

namespace vx::methods {

namespace {
// More positions than any column carries; keeps one request from painting without end.
constexpr int kMaxPositions = 2000;
} // namespace

void addWdrQR(server::Registry& r) {
    add(r, "WdrQR", 2, [](Call& c) {
        requireTenant(c, 0);
        const int idRsr = intArg(c, 1, QStringLiteral("ID_RSR"));
        pdf::ColumnLabel column;
        QList<pdf::PositionLabel> positions;
        {
            QSqlQuery q = store::exec(c.db,
                                      QStringLiteral("SELECT numerid, miejscowosc, ulica FROM rsr "
                                                     "WHERE id_inst = ? AND id_rsr = ?"),
                                      {c.session.idInst, idRsr});
            if (!q.next()) return QJsonArray{QString()};
            column = {c.session.idInst, idRsr, q.value(0).toString(), q.value(1).toString(),
                      q.value(2).toString()};
        }
        QSqlQuery q =
            store::exec(c.db,
                        QStringLiteral("SELECT l.id_lwp, l.id_kwp, k.nazwa FROM lwp l "
                                       "LEFT JOIN kwp k ON k.id_inst = l.id_inst AND k.id_kwp = l.id_kwp "
                                       "WHERE l.id_inst = ? AND l.id_rsr = ? ORDER BY l.id_lwp LIMIT ?"),
                        {c.session.idInst, idRsr, kMaxPositions});
        while (q.next())
            positions.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
        return QJsonArray{pdf::toCharText(pdf::renderLabelSheet(column, positions))};
    });
}

} // namespace vx::methods
