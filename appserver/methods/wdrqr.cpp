// WdrQR(aIdInst, aIdRsr): the QR label sheet of a column and its equipment positions.
// WdrQRLista(aIdInst, aListIdRsr): one label per listed column (keys one per line), on one sheet.
#include "appserver/methods/methods.h"
#include "appserver/methods/printout.h"
#include "appserver/pdf/labels.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

namespace vx::methods {

namespace {
// More positions than any column carries; keeps one request from painting without end.
constexpr int kMaxPositions = 2000;
// A label's tag holds keys up to 9999, so no longer list can be printed whole.
constexpr int kMaxListed = 10000;
// Keys per query when the listed columns are read.
constexpr int kBatch = 500;

// The labels of one of the tenant's columns: its own and its positions'; nothing when the tenant
// has no such column.
std::optional<pdf::ColumnLabels> columnLabels(Call& c, int idRsr) {
    pdf::ColumnLabels labels;
    {
        QSqlQuery q = store::exec(c.db,
                                  QStringLiteral("SELECT numerid, miejscowosc, ulica FROM rsr "
                                                 "WHERE id_inst = ? AND id_rsr = ? AND trash_id IS NULL"),
                                  {c.session.idInst, idRsr});
        if (!q.next()) return std::nullopt;
        labels.column = {c.session.idInst, idRsr, q.value(0).toString(), q.value(1).toString(),
                         q.value(2).toString()};
    }
    QSqlQuery q =
        store::exec(c.db,
                    QStringLiteral("SELECT l.id_lwp, l.id_kwp, k.nazwa FROM lwp l "
                                   "LEFT JOIN kwp k ON k.id_inst = l.id_inst AND k.id_kwp = l.id_kwp "
                                   "WHERE l.id_inst = ? AND l.id_rsr = ? AND l.trash_id IS NULL "
                                   "ORDER BY l.id_lwp LIMIT ?"),
                    {c.session.idInst, idRsr, kMaxPositions});
    while (q.next())
        labels.positions.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
    return labels;
}
// The labels of the listed columns the tenant has, in the order listed, each once; keys of no
// column of the tenant are passed over (a column deleted meanwhile, or another tenant's).
QList<pdf::ColumnLabels> listedLabels(Call& c, const QList<int>& keys) {
    QHash<int, pdf::ColumnLabel> found;
    for (qsizetype from = 0; from < keys.size(); from += kBatch) {
        const QList<int> batch = keys.mid(from, kBatch);
        QVariantList binds{c.session.idInst};
        for (int k : batch)
            binds << k;
        const QString marks = QStringLiteral("?,").repeated(batch.size()).chopped(1);
        QSqlQuery q = store::exec(c.db,
                                  QStringLiteral("SELECT id_rsr, numerid, miejscowosc, ulica FROM rsr "
                                                 "WHERE id_inst = ? AND trash_id IS NULL AND id_rsr IN (%1)")
                                      .arg(marks),
                                  binds);
        while (q.next()) {
            const int id = q.value(0).toInt();
            found.insert(id, {c.session.idInst, id, q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString()});
        }
    }
    QList<pdf::ColumnLabels> labels;
    QSet<int> seen;
    for (int k : keys) {
        const auto it = found.constFind(k);
        if (it == found.cend() || seen.contains(k)) continue;
        seen.insert(k);
        labels.append({*it, {}});
    }
    return labels;
}
} // namespace

void addWdrQR(server::Registry& r) {
    addPrintOut(r, "WdrQR", 2, [](Call& c) -> std::optional<QByteArray> {
        const auto labels = columnLabels(c, intArg(c, 1, QStringLiteral("ID_RSR")));
        if (!labels) return std::nullopt;
        return pdf::renderLabelSheet({*labels});
    });
    addPrintOut(r, "WdrQRLista", 2, [](Call& c) -> std::optional<QByteArray> {
        const QList<int> keys = keyListArg(c, 1, QStringLiteral("słupa"), kMaxListed);
        const QList<pdf::ColumnLabels> labels = listedLabels(c, keys);
        if (labels.isEmpty()) return std::nullopt;
        return pdf::renderLabelSheet(labels);
    });
}

} // namespace vx::methods
