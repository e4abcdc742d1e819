#include "appserver/store/records.h"

#include "appserver/store/records_engines.h"
#include "appserver/store/sqlite_statements.h"

#include <QSqlQuery>

namespace vx::store {

namespace engines {

std::optional<qint32> isoDays(const char* t, int n) {
    if (n < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    auto num = [&](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (y < 1 || m < 1 || m > 12 || d < 1) return std::nullopt;
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kMonthDays[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
    // Worked out rather than through QDate: a long list's rows hold hundreds of thousands of
    // dates. Days of the proleptic Gregorian calendar counted in 400-year eras from 0000-03-01.
    const int yy = y - (m <= 2 ? 1 : 0);
    const int era = yy / 400, yearOfEra = yy - era * 400;
    const int dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 693,899: the days from 0000-03-01 to 1899-12-30.
    return qint32(era * 146097 + dayOfEra - 693899);
}

} // namespace engines

namespace {

// Packs the rows of the query into `out`, calling `rowEnd` after each.
void packRows(Database& db, const Sql& sql, const QVariantList& binds, const FieldDefs& defs, QByteArray& out,
              const std::function<void()>& rowEnd) {
    if (engines::sqliteRows(db, sql, binds, defs, out, rowEnd)) return;
    if (engines::postgresRows(db, sql.text(), binds, defs, out, rowEnd)) return;
    // A driver without a handle: QtSql's values, one QVariant per cell.
    QSqlQuery q = exec(db, sql.text(), binds);
    const int n = int(defs.size());
    while (q.next()) {
        for (int i = 0; i < n; ++i)
            cell::append(out, defs[i], valueOf(q, i));
        rowEnd();
    }
}

} // namespace

std::vector<MemTable::Slot> selectRecords(Database& db, const Sql& sql, const QVariantList& binds,
                                          const FieldDefs& defs) {
    std::vector<MemTable::Slot> rows;
    const qsizetype guess = 8 * defs.size() + 32;
    QByteArray row;
    row.reserve(guess);
    packRows(db, sql, binds, defs, row, [&] {
        rows.push_back(MemTable::Slot{std::move(row)});
        row = QByteArray();
        row.reserve(guess);
    });
    return rows;
}

PackedRows selectPacked(Database& db, const Sql& sql, const QVariantList& binds, const FieldDefs& defs) {
    PackedRows rows;
    packRows(db, sql, binds, defs, rows.bytes, [&] { rows.ends.push_back(rows.bytes.size()); });
    return rows;
}

void forgetPreparedStatements(QSqlDatabase& conn) {
    engines::forgetSqliteStatements(conn);
}

} // namespace vx::store
