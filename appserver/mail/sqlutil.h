#pragma once
// Small helpers for parameterised QtSql statements that throw instead of returning false.
#include "dataset/errors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <initializer_list>

namespace vx::mail::sql {

inline QSqlQuery exec(const QSqlDatabase& db, const QString& statement,
                      std::initializer_list<QVariant> values = {}) {
    QSqlQuery q(db);
    if (!q.prepare(statement))
        throw Error(QStringLiteral("Błąd bazy danych poczty: %1").arg(q.lastError().text()));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) throw Error(QStringLiteral("Błąd bazy danych poczty: %1").arg(q.lastError().text()));
    return q;
}

} // namespace vx::mail::sql
