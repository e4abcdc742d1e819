#include "records.h"

#include "errors.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <cmath>
#include <cstring>
#include <optional>
#include <sqlite3.h>

namespace vx::store {

namespace {

template <typename T> void putLE(QByteArray& out, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T)); // the build targets little-endian machines only
    out.append(b, sizeof(T));
}
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

sqlite3* sqliteHandle(Database& db) {
    if (db.engine() != Engine::Sqlite) return nullptr;
    const QVariant h = db.connection().driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

[[noreturn]] void sqliteError(sqlite3* h) {
    throw Error(QStringLiteral("Błąd bazy danych: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
}

qint64 pow10(int n) {
    qint64 r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

const qint32 kDayZeroJd = qint32(QDate(1899, 12, 30).toJulianDay());

// Reads an ISO date "YYYY-MM-DD" as written by the driver; nothing when it is not one.
std::optional<qint32> isoDay(const unsigned char* t, int n) {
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
    return qint32(d.toJulianDay()) - kDayZeroJd;
}

void sqliteCell(QByteArray& out, const FieldDef& def, sqlite3_stmt* st, int col) {
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL) {
        out.append(char(0));
        return;
    }
    switch (def.type) {
    case FieldType::Integer:
        out.append(char(1));
        putLE<qint32>(out, qint32(sqlite3_column_int64(st, col)));
        return;
    case FieldType::SmallInt:
        out.append(char(1));
        putLE<qint16>(out, qint16(sqlite3_column_int64(st, col)));
        return;
    case FieldType::Boolean:
        out.append(char(1));
        out.append(char(sqlite3_column_int64(st, col) != 0));
        return;
    case FieldType::Float:
        out.append(char(1));
        putLE<double>(out, sqlite3_column_double(st, col));
        return;
    case FieldType::Decimal: {
        const double d = sqlite3_column_double(st, col);
        out.append(char(1));
        putLE<qint64>(out, qint64(std::llround(d * double(pow10(def.scale)))));
        return;
    }
    case FieldType::Date: {
        const unsigned char* t = sqlite3_column_text(st, col);
        const auto day = isoDay(t, sqlite3_column_bytes(st, col));
        if (!day) break; // not the driver's form: the general conversion decides
        out.append(char(1));
        putLE<qint32>(out, *day);
        return;
    }
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        const int n = sqlite3_column_bytes(st, col);
        out.append(char(1));
        cell::appendVarUInt(out, quint64(n));
        out.append(t, n);
        return;
    }
    case FieldType::Blob: {
        const auto* b = static_cast<const char*>(sqlite3_column_blob(st, col));
        const int n = sqlite3_column_bytes(st, col);
        out.append(char(1));
        cell::appendVarUInt(out, quint64(n));
        if (n > 0) out.append(b, n);
        return;
    }
    default: break;
    }
    // Anything unusual goes through the dataset library's own conversion.
    QVariant v;
    switch (type) {
    case SQLITE_INTEGER: v = qint64(sqlite3_column_int64(st, col)); break;
    case SQLITE_FLOAT: v = sqlite3_column_double(st, col); break;
    case SQLITE_BLOB:
        v = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
        break;
    default:
        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)), sqlite3_column_bytes(st, col));
    }
    cell::append(out, def, v);
}

std::vector<MemTable::Slot> sqliteRecords(sqlite3* h, const QString& sql, const QVariantList& binds, const FieldDefs& defs) {
    Statement st;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st.s, nullptr) != SQLITE_OK) sqliteError(h);
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant& b = binds[i];
        int rc;
        if (b.typeId() == QMetaType::QString) {
            const QByteArray u = b.toString().toUtf8();
            rc = sqlite3_bind_text(st.s, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(st.s, i + 1, b.toLongLong());
        }
        if (rc != SQLITE_OK) sqliteError(h);
    }
    if (sqlite3_column_count(st.s) != defs.size()) throw Error(QStringLiteral("Zapytanie nie pasuje do układu pól"));
    std::vector<MemTable::Slot> rows;
    const int n = int(defs.size());
    for (;;) {
        const int rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) sqliteError(h);
        MemTable::Slot s;
        s.data.reserve(8 * n + 32);
        for (int c = 0; c < n; ++c) sqliteCell(s.data, defs[c], st.s, c);
        rows.push_back(std::move(s));
    }
    return rows;
}

} // namespace

std::vector<MemTable::Slot> selectRecords(Database& db, const QString& sql, const QVariantList& binds,
                                          const FieldDefs& defs) {
    if (sqlite3* h = sqliteHandle(db)) return sqliteRecords(h, sql, binds, defs);
    QSqlQuery q = exec(db, sql, binds);
    std::vector<MemTable::Slot> rows;
    const int n = int(defs.size());
    while (q.next()) {
        MemTable::Slot s;
        s.data.reserve(8 * n + 32);
        for (int i = 0; i < n; ++i) cell::append(s.data, defs[i], valueOf(q, i));
        rows.push_back(std::move(s));
    }
    return rows;
}

} // namespace vx::store
