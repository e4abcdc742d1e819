#include "appserver/store/counters.h"

#include "dataset/errors.h"

namespace vx::store {

qint64 nextCounter(Database& db, int idInst, const QString& code) {
    return reserveCounter(db, idInst, code, 1);
}

qint64 reserveCounter(Database& db, int idInst, const QString& code, int n) {
    if (n < 1) throw Error(QStringLiteral("Niepoprawna liczba wartości licznika %1").arg(code));
    const QVariant v =
        scalar(db,
               QStringLiteral("INSERT INTO counters (id_inst, code, val) VALUES (?, ?, ?) "
                              "ON CONFLICT (id_inst, code) DO UPDATE SET val = counters.val + ? "
                              "RETURNING val"),
               {idInst, code, qint64(n), qint64(n)});
    if (!v.isValid()) throw Error(QStringLiteral("Licznik %1 nie zwrócił wartości").arg(code));
    return v.toLongLong();
}

} // namespace vx::store
