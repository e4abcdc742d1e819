#include "appserver/store/counters.h"

#include "dataset/errors.h"

namespace vx::store {

qint64 nextCounter(Database& db, int idInst, const QString& code) {
    const QVariant v =
        scalar(db,
               QStringLiteral("INSERT INTO counters (id_inst, code, val) VALUES (?, ?, 1) "
                              "ON CONFLICT (id_inst, code) DO UPDATE SET val = counters.val + 1 "
                              "RETURNING val"),
               {idInst, code});
    if (!v.isValid()) throw Error(QStringLiteral("Licznik %1 nie zwrócił wartości").arg(code));
    return v.toLongLong();
}

} // namespace vx::store
