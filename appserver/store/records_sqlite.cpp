// SQLite rows packed into records through SQLite's own API, with each thread's prepared statements.
#include "appserver/store/records_engines.h"
#include "dataset/errors.h"

#include <QSqlDriver>
#include <sqlite3.h>
#include <unordered_map>

namespace vx::store::engines {

namespace {

sqlite3* sqliteHandleOf(const QSqlDatabase& conn) {
    const QVariant h = conn.driver() ? conn.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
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

QByteArrayView textOf(sqlite3_stmt* st, int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return {t, sqlite3_column_bytes(st, col)};
}

void sqliteCell(QByteArray& out, const FieldDef& def, sqlite3_stmt* st, int col) {
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL) {
        cell::appendNull(out);
        return;
    }
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::SmallInt:
        if (type != SQLITE_INTEGER) break;
        cell::appendInteger(out, def, sqlite3_column_int64(st, col));
        return;
    case FieldType::Boolean:
        if (type != SQLITE_INTEGER) break;
        cell::appendBoolean(out, sqlite3_column_int64(st, col) != 0);
        return;
    case FieldType::Float:
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) break;
        cell::appendNumber(out, def, sqlite3_column_double(st, col));
        return;
    case FieldType::Decimal:
        // Decimal columns hold the exact text they were written as; an integer or a float (a value
        // written before they did) reads as the digits SQLite prints for it.
        if (type != SQLITE_BLOB && cell::appendDecimalText(out, def, textOf(st, col))) return;
        break;
    case FieldType::Date:
        if (type != SQLITE_TEXT) break;
        if (const QByteArrayView t = textOf(st, col); const auto d = isoDate(t.data(), int(t.size()))) {
            cell::appendDate(out, def, *d);
            return;
        }
        break;
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo:
        cell::appendBytes(out, textOf(st, col));
        return;
    case FieldType::Blob:
        cell::appendBytes(out, QByteArrayView(static_cast<const char*>(sqlite3_column_blob(st, col)),
                                              sqlite3_column_bytes(st, col)));
        return;
    default:
        break;
    }
    // Anything unusual goes through the dataset library's general conversion.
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
        v = QString::fromUtf8(textOf(st, col));
    }
    cell::append(out, def, v);
}

} // namespace

std::optional<Rows> sqliteRecords(Database& db, const QString& sql, const QVariantList& binds,
                                  const FieldDefs& defs) {
    sqlite3* h = db.engine() == Engine::Sqlite ? sqliteHandleOf(db.connection()) : nullptr;
    if (!h) return std::nullopt;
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
    Rows rows;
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

void forgetSqliteStatements(QSqlDatabase& conn) {
    if (sqlite3* h = sqliteHandleOf(conn)) statementCache().forget(h);
}

} // namespace vx::store::engines
