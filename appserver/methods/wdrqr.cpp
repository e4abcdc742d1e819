// WdrQR(aIdInst, aIdRsr): the QR label sheet of a column and its equipment positions.
#include "appserver/methods/methods.h"
#include "appserver/methods/printout.h"
#include "appserver/pdf/labels.h"

#include <QSqlQuery>

namespace vx::methods {

namespace {
// More positions than any column carries; keeps one request from painting without end.
constexpr int kMaxPositions = 2000;

// The labels of one of the tenant's columns: its own and its positions'; nothing when the tenant
// has no such column.
std::optional<pdf::ColumnLabels> columnLabels(Call& c, int idRsr) {
    pdf::ColumnLabels labels;
    {
        QSqlQuery q = store::exec(c.db,
                                  QStringLiteral("SELECT numerid, miejscowosc, ulica FROM rsr "
                                                 "WHERE id_inst = ? AND id_rsr = ?"),
                                  {c.session.idInst, idRsr});
        if (!q.next()) return std::nullopt;
        labels.column = {c.session.idInst, idRsr, q.value(0).toString(), q.value(1).toString(),
                         q.value(2).toString()};
    }
    QSqlQuery q =
        store::exec(c.db,
                    QStringLiteral("SELECT l.id_lwp, l.id_kwp, k.nazwa FROM lwp l "
                                   "LEFT JOIN kwp k ON k.id_inst = l.id_inst AND k.id_kwp = l.id_kwp "
                                   "WHERE l.id_inst = ? AND l.id_rsr = ? ORDER BY l.id_lwp LIMIT ?"),
                    {c.session.idInst, idRsr, kMaxPositions});
    while (q.next())
        labels.positions.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
    return labels;
}
} // namespace

void addWdrQR(server::Registry& r) {
    addPrintOut(r, "WdrQR", 2, [](Call& c) -> std::optional<QByteArray> {
        const auto labels = columnLabels(c, intArg(c, 1, QStringLiteral("ID_RSR")));
        if (!labels) return std::nullopt;
        return pdf::renderLabelSheet({*labels});
    });
}

} // namespace vx::methods
