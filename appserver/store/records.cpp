#include "appserver/store/records.h"

#include "dataset/errors.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include <unordered_map>

namespace vx::store {

namespace {

template <typename T> void putLE(QByteArray& out, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T)); // the build targets little-endian machines only
    out.append(b, sizeof(T));
}
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

sqlite3* sqliteHandleOf(const QSqlDatabase& conn) {
    const QVariant h = conn.driver() ? conn.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

sqlite3* sqliteHandle(Database& db) {
    return db.engine() == Engine::Sqlite ? sqliteHandleOf(db.connection()) : nullptr;
}

[[noreturn]] void sqliteError(sqlite3* h) {
    throw Error(QStringLiteral("Błąd bazy danych: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
}

// Preparing a wide SELECT costs about as much as running it for one record, and each thread runs
// the same few list and record queries again and again, so each thread keeps them prepared, per
// connection. A statement is taken out while it runs (a nested use of the same text prepares its
// own) and goes back reset, so a cached statement never pins a read snapshot between calls.
class StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() {
        for (auto& [h, byText] : m_cache)
            forget(byText);
    }

    sqlite3_stmt* take(sqlite3* h, const QByteArray& text) {
        auto c = m_cache.find(h);
        if (c == m_cache.end()) return nullptr;
        auto it = c->second.find(text);
        if (it == c->second.end()) return nullptr;
        sqlite3_stmt* st = it->second;
        c->second.erase(it);
        return st;
    }
    void give(sqlite3* h, const QByteArray& text, sqlite3_stmt* st) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        auto& byText = m_cache[h];
        // Query texts are few and fixed; the bound only guards against a caller that builds them.
        if (byText.size() >= kMaxPerConnection || byText.count(text)) {
            sqlite3_finalize(st);
            return;
        }
        byText.emplace(text, st);
    }
    void forget(sqlite3* h) {
        auto c = m_cache.find(h);
        if (c == m_cache.end()) return;
        forget(c->second);
        m_cache.erase(c);
    }

private:
    static constexpr size_t kMaxPerConnection = 128;
    using ByText = std::unordered_map<QByteArray, sqlite3_stmt*>;
    static void forget(ByText& byText) {
        for (auto& [text, st] : byText)
            sqlite3_finalize(st);
        byText.clear();
    }
    std::unordered_map<sqlite3*, ByText> m_cache;
};

StatementCache& statementCache() {
    thread_local StatementCache cache;
    return cache;
}

// One run of a query: the cached statement for its text, or a fresh one, returned to the cache
// afterwards whatever happens.
class Statement {
public:
    Statement(sqlite3* h, const QString& sql) : m_h(h), m_text(sql.toUtf8()) {
        s = statementCache().take(h, m_text);
        if (!s && sqlite3_prepare_v3(h, m_text.constData(), int(m_text.size()), SQLITE_PREPARE_PERSISTENT, &s,
                                     nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            s = nullptr;
            sqliteError(h);
        }
    }
    ~Statement() {
        if (s) statementCache().give(m_h, m_text, s);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* s = nullptr;

private:
    sqlite3* m_h;
    QByteArray m_text;
};

qint64 pow10(int n) {
    qint64 r = 1;
    while (n-- > 0)
        r *= 10;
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
    default:
        break;
    }
    // Anything unusual goes through the dataset library's own conversion.
    QVariant v;
    switch (type) {
    case SQLITE_INTEGER:
        v = qint64(sqlite3_column_int64(st, col));
        break;
    case SQLITE_FLOAT:
        v = sqlite3_column_double(st, col);
        break;
    case SQLITE_BLOB:
        v = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
        break;
    default:
        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                              sqlite3_column_bytes(st, col));
    }
    cell::append(out, def, v);
}

std::vector<MemTable::Slot> sqliteRecords(sqlite3* h, const QString& sql, const QVariantList& binds,
                                          const FieldDefs& defs) {
    Statement st(h, sql);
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
    if (sqlite3_column_count(st.s) != defs.size())
        throw Error(QStringLiteral("Zapytanie nie pasuje do układu pól"));
    std::vector<MemTable::Slot> rows;
    const int n = int(defs.size());
    for (;;) {
        const int rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) sqliteError(h);
        MemTable::Slot s;
        s.data.reserve(8 * n + 32);
        for (int c = 0; c < n; ++c)
            sqliteCell(s.data, defs[c], st.s, c);
        rows.push_back(std::move(s));
    }
    return rows;
}

PGconn* pgHandle(Database& db) {
    if (db.engine() != Engine::Postgres) return nullptr;
    const QVariant h = db.connection().driver()->handle();
    // The driver's handle is the libpq connection (PGconn is libpq's pg_conn).
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

// "-12.3456" as the value times 10^scale, rounded half away from zero; nothing when malformed.
std::optional<qint64> scaledDecimal(const char* t, int n, int scale) {
    int i = 0;
    bool neg = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    qint64 v = 0;
    int digits = 0, frac = -1;
    bool roundUp = false;
    for (; i < n; ++i) {
        const char ch = t[i];
        if (ch == '.' && frac < 0) {
            frac = 0;
            continue;
        }
        if (ch < '0' || ch > '9') return std::nullopt;
        if (frac >= 0 && frac >= scale) {
            if (frac == scale) roundUp = ch >= '5';
            ++frac;
            continue;
        }
        if (++digits > 18) return std::nullopt;
        v = v * 10 + (ch - '0');
        if (frac >= 0) ++frac;
    }
    for (int f = frac < 0 ? 0 : frac; f < scale; ++f)
        v *= 10;
    if (roundUp) ++v;
    return neg ? -v : v;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void pgCell(QByteArray& out, const FieldDef& def, const PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) {
        out.append(char(0));
        return;
    }
    const char* t = PQgetvalue(r, row, col);
    const int n = PQgetlength(r, row, col);
    switch (def.type) {
    case FieldType::Integer:
        out.append(char(1));
        putLE<qint32>(out, qint32(std::strtoll(t, nullptr, 10)));
        return;
    case FieldType::SmallInt:
        out.append(char(1));
        putLE<qint16>(out, qint16(std::strtoll(t, nullptr, 10)));
        return;
    case FieldType::Boolean:
        out.append(char(1));
        out.append(char(t[0] == 't' || t[0] == '1'));
        return;
    case FieldType::Float:
        out.append(char(1));
        putLE<double>(out, std::strtod(t, nullptr));
        return;
    case FieldType::Decimal:
        if (const auto v = scaledDecimal(t, n, def.scale)) {
            out.append(char(1));
            putLE<qint64>(out, *v);
            return;
        }
        break;
    case FieldType::Date:
        if (const auto day = isoDay(reinterpret_cast<const unsigned char*>(t), n); day && n == 10) {
            out.append(char(1));
            putLE<qint32>(out, *day);
            return;
        }
        break;
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo:
        out.append(char(1));
        cell::appendVarUInt(out, quint64(n));
        out.append(t, n);
        return;
    case FieldType::Blob:
        if (n >= 2 && t[0] == '\\' && t[1] == 'x' && n % 2 == 0) {
            const int len = (n - 2) / 2;
            out.append(char(1));
            cell::appendVarUInt(out, quint64(len));
            const qsizetype at = out.size();
            out.resize(at + len);
            char* dst = out.data() + at;
            for (int k = 0; k < len; ++k) {
                const int hi = hexValue(t[2 + 2 * k]), lo = hexValue(t[3 + 2 * k]);
                if (hi < 0 || lo < 0) throw Error(QStringLiteral("Niepoprawne dane binarne z bazy"));
                dst[k] = char(hi * 16 + lo);
            }
            return;
        }
        {
            size_t len = 0;
            unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(t), &len);
            if (!raw) throw Error(QStringLiteral("Niepoprawne dane binarne z bazy"));
            out.append(char(1));
            cell::appendVarUInt(out, quint64(len));
            out.append(reinterpret_cast<const char*>(raw), qsizetype(len));
            PQfreemem(raw);
        }
        return;
    default:
        break;
    }
    cell::append(out, def, QString::fromUtf8(t, n));
}

struct PgResult {
    PGresult* r = nullptr;
    ~PgResult() { PQclear(r); }
};

std::vector<MemTable::Slot> pgRecords(PGconn* c, const QString& sql, const QVariantList& binds,
                                      const FieldDefs& defs) {
    // The statements use '?' for their parameters and hold no '?' otherwise.
    QByteArray text;
    int next = 0;
    for (const QChar ch : sql) {
        if (ch == u'?')
            text += '$' + QByteArray::number(++next);
        else
            text += QString(ch).toUtf8();
    }
    if (next != binds.size()) throw Error(QStringLiteral("Liczba parametrów zapytania się nie zgadza"));
    std::vector<QByteArray> values;
    std::vector<const char*> ptrs;
    for (const QVariant& b : binds)
        values.push_back(b.typeId() == QMetaType::QString ? b.toString().toUtf8()
                                                          : QByteArray::number(b.toLongLong()));
    for (const QByteArray& v : values)
        ptrs.push_back(v.constData());
    PgResult res;
    res.r = PQexecParams(c, text.constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0);
    if (PQresultStatus(res.r) != PGRES_TUPLES_OK)
        throw Error(QStringLiteral("Błąd bazy danych: %1")
                        .arg(QString::fromUtf8(PQresultErrorMessage(res.r)).trimmed()));
    const int n = int(defs.size());
    if (PQnfields(res.r) != n) throw Error(QStringLiteral("Zapytanie nie pasuje do układu pól"));
    const int count = PQntuples(res.r);
    std::vector<MemTable::Slot> rows;
    rows.reserve(size_t(count));
    for (int row = 0; row < count; ++row) {
        MemTable::Slot s;
        s.data.reserve(8 * n + 32);
        for (int col = 0; col < n; ++col)
            pgCell(s.data, defs[col], res.r, row, col);
        rows.push_back(std::move(s));
    }
    return rows;
}

} // namespace

std::vector<MemTable::Slot> selectRecords(Database& db, const QString& sql, const QVariantList& binds,
                                          const FieldDefs& defs) {
    if (sqlite3* h = sqliteHandle(db)) return sqliteRecords(h, sql, binds, defs);
    if (PGconn* c = pgHandle(db)) return pgRecords(c, sql, binds, defs);
    QSqlQuery q = exec(db, sql, binds);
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
    if (sqlite3* h = sqliteHandleOf(conn)) statementCache().forget(h);
}

} // namespace vx::store
