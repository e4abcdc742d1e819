#include "appserver/store/sqlite_statements.h"

#include "dataset/errors.h"

#include <QSqlDriver>
#include <sqlite3.h>
#include <unordered_map>

namespace vx::store::engines {

namespace {

class StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() {
        for (auto& [h, byText] : m_cache)
            forget(byText);
    }

    sqlite3_stmt* take(sqlite3* h, const QString& text) {
        auto c = m_cache.find(h);
        if (c == m_cache.end()) return nullptr;
        auto it = c->second.find(text);
        if (it == c->second.end()) return nullptr;
        sqlite3_stmt* st = it->second;
        c->second.erase(it);
        return st;
    }
    void give(sqlite3* h, const QString& text, sqlite3_stmt* st) {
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
    // By the text as the caller holds it: converting it to UTF-8 on every run cost more than
    // looking it up.
    using ByText = std::unordered_map<QString, sqlite3_stmt*>;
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

} // namespace

sqlite3* sqliteHandleOf(const QSqlDatabase& conn) {
    const QVariant h = conn.driver() ? conn.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

void sqliteError(sqlite3* h) {
    throw Error(QStringLiteral("Błąd bazy danych: %1").arg(QString::fromUtf8(sqlite3_errmsg(h))));
}

Statement::Statement(sqlite3* h, const QString& sql) : m_h(h), m_text(sql) {
    s = statementCache().take(h, m_text);
    if (s) return;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(h, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(s);
        s = nullptr;
        sqliteError(h);
    }
}

Statement::~Statement() {
    if (s) statementCache().give(m_h, m_text, s);
}

void Statement::bind(const QVariantList& binds) {
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant& b = binds[i];
        int rc;
        if (b.isNull()) {
            rc = sqlite3_bind_null(s, i + 1);
        } else if (b.typeId() == QMetaType::QString) {
            const QByteArray u = b.toString().toUtf8();
            rc = sqlite3_bind_text(s, i + 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(s, i + 1, b.toLongLong());
        }
        if (rc != SQLITE_OK) sqliteError(m_h);
    }
}

void forgetSqliteStatements(QSqlDatabase& conn) {
    if (sqlite3* h = sqliteHandleOf(conn)) statementCache().forget(h);
}

} // namespace vx::store::engines
