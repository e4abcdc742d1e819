#include "appserver/store/sqlite_statements.h"

#include "dataset/errors.h"

#include <QSqlDriver>
#include <sqlite3.h>
#include <unordered_map>
#include <utility>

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

    // A statement taken out leaves its entry behind, emptied, so that giving it back neither
    // allocates nor hashes the text again.
    sqlite3_stmt* take(sqlite3* h, const Sql& key) {
        auto c = m_cache.find(h);
        if (c == m_cache.end()) return nullptr;
        auto it = c->second.find(key);
        if (it == c->second.end()) return nullptr;
        return std::exchange(it->second, nullptr);
    }
    void give(sqlite3* h, const Sql& key, sqlite3_stmt* st) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        auto& byText = m_cache[h];
        auto it = byText.find(key);
        if (it != byText.end() && !it->second) {
            it->second = st;
            return;
        }
        // Query texts are few and fixed; the bound only guards against a caller that builds them.
        if (it != byText.end() || byText.size() >= kMaxPerConnection) {
            sqlite3_finalize(st);
            return;
        }
        byText.emplace(key, st);
    }
    void forget(sqlite3* h) {
        auto c = m_cache.find(h);
        if (c == m_cache.end()) return;
        forget(c->second);
        m_cache.erase(c);
    }

private:
    static constexpr size_t kMaxPerConnection = 128;
    struct Hash {
        size_t operator()(const Sql& k) const noexcept { return k.hash(); }
    };
    using ByText = std::unordered_map<Sql, sqlite3_stmt*, Hash>;
    static void forget(ByText& byText) {
        for (auto& [key, st] : byText)
            sqlite3_finalize(st); // nothing for the entry of a statement taken out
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

Statement::Statement(sqlite3* h, const Sql& sql) : m_h(h), m_key(sql) {
    s = statementCache().take(h, m_key);
    if (s) return;
    const QByteArray utf8 = sql.text().toUtf8();
    if (sqlite3_prepare_v3(h, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(s);
        s = nullptr;
        sqliteError(h);
    }
}

Statement::~Statement() {
    if (s) statementCache().give(m_h, m_key, s);
}

void Statement::bind(const QVariantList& binds) {
    // Texts are bound in place, kept alive by the statement until it is reset: a history row
    // binds several, and SQLite copying each into memory of its own cost more than the write.
    if (!m_texts.empty()) {
        sqlite3_clear_bindings(s);
        m_texts.clear();
    }
    m_texts.reserve(binds.size());
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant& b = binds[i];
        int rc;
        if (b.isNull()) {
            rc = sqlite3_bind_null(s, i + 1);
        } else {
            switch (b.typeId()) {
            case QMetaType::QString: {
                const QByteArray& u =
                    m_texts.emplace_back(static_cast<const QString*>(b.constData())->toUtf8());
                rc = sqlite3_bind_text(s, i + 1, u.constData(), int(u.size()), SQLITE_STATIC);
                break;
            }
            case QMetaType::Int:
                rc = sqlite3_bind_int64(s, i + 1, *static_cast<const int*>(b.constData()));
                break;
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(s, i + 1, *static_cast<const qlonglong*>(b.constData()));
                break;
            default:
                rc = sqlite3_bind_int64(s, i + 1, b.toLongLong());
            }
        }
        if (rc != SQLITE_OK) sqliteError(m_h);
    }
}

void Statement::bind(std::span<const Bind> binds) {
    if (!m_texts.empty()) {
        sqlite3_clear_bindings(s);
        m_texts.clear();
    }
    for (size_t i = 0; i < binds.size(); ++i) {
        const Bind& b = binds[i];
        const int at = int(i) + 1;
        int rc = SQLITE_OK;
        switch (b.type) {
        case Bind::Type::Null:
            rc = sqlite3_bind_null(s, at);
            break;
        case Bind::Type::Integer:
            rc = sqlite3_bind_int64(s, at, b.integer);
            break;
        case Bind::Type::Text:
            // An empty view may have no data at all, which SQLite would take for NULL.
            rc = sqlite3_bind_text(s, at, b.text.data() ? b.text.data() : "", int(b.text.size()),
                                   SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK) sqliteError(m_h);
    }
}

void forgetSqliteStatements(QSqlDatabase& conn) {
    if (sqlite3* h = sqliteHandleOf(conn)) statementCache().forget(h);
}

} // namespace vx::store::engines
