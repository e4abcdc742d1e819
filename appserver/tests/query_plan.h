#pragma once
// The plan a database makes for a query, for tests that a query is answered through its index.
#include "appserver/store/database.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace vx::test {

// One line per step: SQLite's EXPLAIN QUERY PLAN or PostgreSQL's EXPLAIN. The bindings are written
// in (integers as they are, the rest quoted), so the plan is the one of these values.
inline QString queryPlan(const QString& dbUrl, QString sql, const QVariantList& binds) {
    for (const QVariant& v : binds) {
        const bool number = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong;
        sql.replace(sql.indexOf(u'?'), 1, number ? v.toString() : QStringLiteral("'%1'").arg(v.toString()));
    }
    store::Database db(store::parseDbUrl(dbUrl));
    const bool lite = db.engine() == store::Engine::Sqlite;
    QSqlQuery q = store::exec(db, (lite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + sql);
    QStringList plan;
    while (q.next())
        plan << q.value(lite ? 3 : 0).toString();
    return plan.join(u'\n');
}

} // namespace vx::test
