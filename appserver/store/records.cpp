#include "appserver/store/records.h"

#include "appserver/store/records_engines.h"
#include "appserver/store/sqlite_statements.h"

#include <QSqlQuery>

namespace vx::store {

namespace engines {

std::optional<QDate> isoDate(const char* t, int n) {
    if (n < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    auto num = [&](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    if (!d.isValid()) return std::nullopt;
    return d;
}

} // namespace engines

std::vector<MemTable::Slot> selectRecords(Database& db, const Sql& sql, const QVariantList& binds,
                                          const FieldDefs& defs) {
    if (auto rows = engines::sqliteRecords(db, sql, binds, defs)) return std::move(*rows);
    if (auto rows = engines::postgresRecords(db, sql.text(), binds, defs)) return std::move(*rows);
    // A driver without a handle: QtSql's values, one QVariant per cell.
    QSqlQuery q = exec(db, sql.text(), binds);
    std::vector<MemTable::Slot> rows;
    const int n = int(defs.size());
    while (q.next()) {
        MemTable::Slot s;
        s.data.reserve(8 * n + 32);
        for (int i = 0; i < n; ++i)
            cell::append(s.data, defs[i], valueOf(q, i));
        rows.push_back(std::move(s));
    }
    return rows;
}

void forgetPreparedStatements(QSqlDatabase& conn) {
    engines::forgetSqliteStatements(conn);
}

} // namespace vx::store
