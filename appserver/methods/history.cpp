#include "appserver/methods/history.h"

#include "appserver/methods/tables.h"
#include "dataset/convert.h"
#include "dataset/errors.h"
#include "dataset/transport.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace vx::methods::history {

namespace {
// An answer's rows: a record's whole history in practice; the journal's newest when it is longer.
constexpr int kMaxRecordRows = 2000;
constexpr int kMaxJournalRows = 5000;
constexpr int kPruneBatch = 5000;

std::atomic<bool> g_recording{true};

// JSON text written as UTF-8 through a pointer into room made beforehand: appending byte by byte,
// or making room for each piece, cost more than the rest of the row's history.
char* jsonText(char* p, QStringView t) {
    *p++ = '"';
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t ch = t[i].unicode();
        if (ch < 0x80) {
            if (ch >= 0x20 && ch != u'"' && ch != u'\\') {
                *p++ = char(ch);
            } else if (ch >= 0x20) {
                *p++ = '\\';
                *p++ = char(ch);
            } else {
                static const char hex[] = "0123456789abcdef";
                for (const char c : {'\\', 'u', '0', '0', hex[ch >> 4], hex[ch & 15]})
                    *p++ = c;
            }
        } else if (ch < 0x800) {
            *p++ = char(0xc0 | (ch >> 6));
            *p++ = char(0x80 | (ch & 0x3f));
        } else if (QChar::isSurrogate(ch)) {
            // A pair, or a lone half, made as Qt makes it anywhere else.
            const qsizetype n =
                QChar::isHighSurrogate(ch) && i + 1 < t.size() && t[i + 1].isLowSurrogate() ? 2 : 1;
            const QByteArray u = t.sliced(i, n).toUtf8();
            p = std::copy(u.cbegin(), u.cend(), p);
            i += n - 1;
        } else {
            *p++ = char(0xe0 | (ch >> 12));
            *p++ = char(0x80 | ((ch >> 6) & 0x3f));
            *p++ = char(0x80 | (ch & 0x3f));
        }
    }
    *p++ = '"';
    return p;
}

template <size_t N> char* put(char* p, const char (&literal)[N]) {
    return std::copy(literal, literal + N - 1, p);
}

// One field's {"field":…,"old":…,"new":…} added to the array in `out`; a value given as nullptr
// is null.
void appendField(QByteArray& out, QStringView field, const QString* before, const QString* after) {
    // The most a UTF-16 unit takes is an escape of six bytes (UTF-8 needs three at most).
    const auto room = [](QStringView v) { return 2 + 6 * v.size(); };
    const qsizetype start = out.size();
    const qsizetype need = 32 + room(field) + (before ? room(*before) : 4) + (after ? room(*after) : 4);
    if (out.capacity() < start + need) out.reserve(2 * (start + need));
    out.resize(start + need);
    char* p = out.data() + start;
    p = start == 0 ? put(p, "[{\"field\":") : put(p, ",{\"field\":");
    p = jsonText(p, field);
    p = put(p, ",\"old\":");
    p = before ? jsonText(p, *before) : put(p, "null");
    p = put(p, ",\"new\":");
    p = after ? jsonText(p, *after) : put(p, "null");
    *p++ = '}';
    out.resize(p - out.constData());
}

// [{"field":"NGPS","old":"54.35","new":"54.352"}, …], written directly: the history of every row
// of a change set goes through here, and a JSON document per row cost more than the row's update.
QByteArray changesJson(const QList<FieldChange>& changes) {
    if (changes.isEmpty()) return {};
    QByteArray out;
    const auto textOf = [](const FieldChange& f, const QVariant& v) {
        return f.asText && v.typeId() == QMetaType::QString ? *static_cast<const QString*>(v.constData())
                                                            : text(v);
    };
    for (const FieldChange& f : changes) {
        const QString before = f.before.isValid() ? textOf(f, f.before) : QString();
        const QString after = f.after.isValid() ? textOf(f, f.after) : QString();
        appendField(out, f.field, f.before.isValid() ? &before : nullptr,
                    f.after.isValid() ? &after : nullptr);
    }
    out += ']';
    return out;
}

} // namespace

void ChangesText::add(QStringView field, const QString* before, const QString* after) {
    // Room for a few fields at once: a row's text is rarely longer.
    if (m_text.capacity() == 0) m_text.reserve(512);
    appendField(m_text, field, before, after);
}

QByteArray ChangesText::take() {
    if (m_text.isEmpty()) return {};
    m_text += ']';
    return std::exchange(m_text, {});
}

namespace {

QJsonObject historyBundle(store::Database& db, const QString& sql, const QVariantList& binds) {
    return recordList(db, QStringLiteral("HIS"), QStringLiteral("ID_HIS"), FieldDef::fixedString("RODZAJ", 1),
                      {FieldDef::memo("ZMIANY")}, sql, binds, [](MemTable& t, const QSqlQuery& q) {
                          if (!q.isNull(9)) t.field(7).setValue(q.value(9).toString());
                      });
}

const QString kSelect = QStringLiteral(
    "SELECT h.id, h.tbl, h.rec_key, h.kind, h.id_tuh, u.imie, u.nazwisko, u.login, h.at_ms, h.changes "
    "FROM history h LEFT JOIN tuh u ON u.id_inst = h.id_inst AND u.id_tuh = h.id_tuh ");

qint64 dayStartMs(const QString& text, bool end) {
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid())
        throw Error(QStringLiteral("Niepoprawna data: %1 (oczekiwano RRRR-MM-DD)").arg(text.left(20)));
    return QDateTime(end ? d.addDays(1) : d, QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace

QString text(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    QString s;
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODate);
    case QMetaType::Double:
        s = QString::number(v.toDouble(), 'f', 6);
        break;
    case QMetaType::QString:
        // Most values are text already: taken as they are, not through QVariant's conversions.
        s = *static_cast<const QString*>(v.constData());
        break;
    default:
        s = v.toString();
    }
    // Decimals arrive as text with their scale's zeros ("52.100000") or without, as the client or
    // the engine writes them; the history shows the number one way, whichever way it came.
    const qsizetype point = s.indexOf(u'.');
    if (point > 0 && point + 1 < s.size()) {
        bool digits = true;
        for (qsizetype i = 0; i < s.size() && digits; ++i)
            digits = i == point || s[i].isDigit() || (i == 0 && s[i] == u'-');
        if (digits) {
            while (s.endsWith(u'0'))
                s.chop(1);
            if (s.endsWith(u'.')) s.chop(1);
        }
    }
    return s;
}

QString describeBlob(const QString& name, qint64 bytes) {
    return QStringLiteral("%1 (%2 B)").arg(name.isEmpty() ? QStringLiteral("plik") : name).arg(bytes);
}

bool headInRow(const QString& table) {
    // Attachments hold their bytes in their rows, which an UPDATE would write again.
    return table == u"RSR" || table == u"LWP" || table == u"KWP" || table == u"RZD";
}

namespace {

const TableDef* rowTable(const QString& table) {
    return headInRow(table) ? tableDef(table) : nullptr;
}

QString forUpdate(store::Database& db, bool lock) {
    return lock && db.engine() == store::Engine::Postgres ? QStringLiteral(" FOR UPDATE") : QString();
}

void setHead(store::Database& db, int idInst, const QString& table, int key, qint64 id) {
    if (const TableDef* t = rowTable(table))
        if (store::exec(db,
                        QStringLiteral("UPDATE %1 SET hist_id = ? WHERE id_inst = ? AND %2 = ?")
                            .arg(t->sql, t->key.toLower()),
                        {id, idInst, key})
                .numRowsAffected() > 0)
            return;
    store::exec(
        db,
        QStringLiteral("INSERT INTO history_heads (id_inst, tbl, rec_key, hist_id) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT (id_inst, tbl, rec_key) DO UPDATE SET hist_id = excluded.hist_id"),
        {idInst, table, key, id});
}

// SQLite: the highest id this thread's connection gave in its open transaction, so that a second
// writer in it does not give an id again before the first one's rows are in.
thread_local qint64 t_lastGiven = 0;

} // namespace

QVariant headOf(store::Database& db, int idInst, const QString& table, int key, bool lock) {
    if (const TableDef* t = rowTable(table)) {
        store::Prepared q(db,
                          QStringLiteral("SELECT hist_id FROM %1 WHERE id_inst = ? AND %2 = ?")
                                  .arg(t->sql, t->key.toLower()) +
                              forUpdate(db, lock),
                          {idInst, key});
        if (q.next() && !q.isNull(0)) return q.integer(0);
    }
    store::Prepared q(
        db,
        QStringLiteral("SELECT hist_id FROM history_heads WHERE id_inst = ? AND tbl = ? AND rec_key = ?") +
            forUpdate(db, lock),
        {idInst, table, key});
    return q.next() && !q.isNull(0) ? QVariant(q.integer(0)) : QVariant();
}

Writer::Writer(store::Database& db, int idInst, int idTuh)
    : m_db(db), m_idInst(idInst), m_idTuh(idTuh), m_at(store::nowMs()) {}

void Writer::expect(qsizetype count) {
    if (!detail::recording() || m_db.engine() != store::Engine::Postgres || count <= m_ids.size()) return;
    QSqlQuery q = store::exec(
        m_db, QStringLiteral("SELECT nextval('history_id_seq') FROM generate_series(1, CAST(? AS INTEGER))"),
        {int(count - m_ids.size())});
    while (q.next())
        m_ids << q.value(0).toLongLong();
}

qint64 Writer::reserve() {
    if (m_db.engine() == store::Engine::Postgres) {
        // Small batches: a job adding rows one by one asks the sequence once per few of them.
        if (m_ids.isEmpty()) expect(16);
        return m_ids.takeFirst();
    }
    // Under SQLite's write lock nobody else adds rows: the ids after the newest are free.
    if (m_next == 0) {
        store::Prepared q(m_db, QStringLiteral("SELECT MAX(id) FROM history"), {});
        m_next = std::max(q.next() ? q.integer(0) : 0, t_lastGiven) + 1;
    }
    t_lastGiven = m_next;
    return m_next++;
}

void Writer::newestIs(qint64 id) {
    if (m_next == 0 && m_db.engine() == store::Engine::Sqlite) m_next = std::max(id, t_lastGiven) + 1;
}

void Writer::add(const QString& table, int key, Kind kind, const QList<FieldChange>& changes) {
    if (detail::recording()) addRow(table, key, kind, changesJson(changes));
}

void Writer::add(const QString& table, int key, Kind kind, ChangesText& changes) {
    if (detail::recording()) addRow(table, key, kind, changes.take());
}

void Writer::addRow(const QString& table, int key, Kind kind, QByteArray changes) {
    // Its id and the record's newest row are found later, by resolve(): a caller may be reading
    // rows of a query still open, and PostgreSQL's connection runs one query at a time.
    index();
    const auto newest = m_newest.constFind({table, key});
    m_rows.append(
        {table, key, kind, std::move(changes), 0, 0, false, newest != m_newest.cend() ? *newest : -1});
    index();
}

void Writer::addChained(const QString& table, int key, Kind kind, const QList<FieldChange>& changes,
                        qint64 id, const QVariant& prev) {
    // Indexed only when a row added later may need it (index()): a change set's rows are all
    // chained, and a hash entry each cost as much as making its changes' text.
    m_rows.append(
        {table, key, kind, changesJson(changes), id, prev.isValid() ? prev.toLongLong() : 0, true, -1});
}

void Writer::addChained(const QString& table, int key, Kind kind, ChangesText& changes, qint64 id,
                        qint64 prev) {
    m_rows.append({table, key, kind, changes.take(), id, prev, true, -1});
}

void Writer::index() {
    for (; m_indexed < m_rows.size(); ++m_indexed)
        m_newest.insert({m_rows[m_indexed].table, m_rows[m_indexed].key}, m_indexed);
}

void Writer::resolve() {
    for (Row& r : m_rows) {
        if (r.id != 0) continue;
        r.id = reserve();
        if (r.prevRow >= 0) {
            r.prev = m_rows[r.prevRow].id;
        } else {
            const QVariant head = headOf(m_db, m_idInst, r.table, r.key, true);
            r.prev = head.isValid() ? head.toLongLong() : 0;
        }
    }
}

void Writer::flush() {
    // Rows go in groups of 100, then 10, then 1: one statement for a change set of 100 rows, and
    // no more than three statement texts kept prepared.
    // The texts are made once: a flush of one row is the common case, made on every save.
    // On SQLite the values all rows share (firm, user, time) are bound once, as ?1, ?2 and ?3,
    // and each row binds its own six: binding costs as much as a third of a row's insert.
    // PostgreSQL's driver knows only plain placeholders: there every row binds all nine.
    static const auto texts = [](bool shared) {
        std::vector<std::pair<qsizetype, store::Sql>> out;
        for (const qsizetype group : {100, 10, 1}) {
            QString sql = QStringLiteral("INSERT INTO history (id, id_inst, tbl, rec_key, id_tuh, at_ms, "
                                         "kind, changes, prev_id) VALUES ");
            for (qsizetype i = 0; i < group; ++i) {
                if (i > 0) sql += u',';
                if (!shared) {
                    sql += QStringLiteral("(?,?,?,?,?,?,?,?,?)");
                    continue;
                }
                const qsizetype n = 4 + 6 * i;
                sql += QStringLiteral("(?%1,?1,?%2,?%3,?2,?3,?%4,?%5,?%6)")
                           .arg(n)
                           .arg(n + 1)
                           .arg(n + 2)
                           .arg(n + 3)
                           .arg(n + 4)
                           .arg(n + 5);
            }
            out.emplace_back(group, sql);
        }
        return out;
    };
    static const std::vector<std::pair<qsizetype, store::Sql>> sharedStatements = texts(true),
                                                               plainStatements = texts(false);
    const bool shared = m_db.engine() == store::Engine::Sqlite;
    resolve();
    // A row's table code made UTF-8 once for the rows of one table in a row.
    const store::Bind inst = store::Bind::of(m_idInst), at = store::Bind::of(m_at);
    const store::Bind user = m_idTuh >= 0 ? store::Bind::of(m_idTuh) : store::Bind::null();
    std::vector<QByteArray> tables;
    std::vector<store::Bind> binds;
    qsizetype from = 0;
    for (const auto& [group, sql] : shared ? sharedStatements : plainStatements) {
        for (; m_rows.size() - from >= group; from += group) {
            binds.clear();
            binds.reserve(3 + group * 9);
            if (shared) binds.insert(binds.end(), {inst, user, at});
            tables.clear();
            tables.reserve(group); // no reallocation: the binds point into it
            const QString* lastTable = nullptr;
            for (qsizetype i = from; i < from + group; ++i) {
                const Row& r = m_rows[i];
                if (!lastTable || *lastTable != r.table) {
                    tables.push_back(r.table.toUtf8());
                    lastTable = &r.table;
                }
                const store::Bind id = store::Bind::of(r.id), table = store::Bind::utf8(tables.back()),
                                  key = store::Bind::of(r.key),
                                  kind = store::Bind::utf8(
                                      QByteArrayView(reinterpret_cast<const char*>(&r.kind), 1)),
                                  changes = r.changes.isEmpty() ? store::Bind::null()
                                                                : store::Bind::utf8(r.changes),
                                  prev = r.prev ? store::Bind::of(r.prev) : store::Bind::null();
                if (shared)
                    binds.insert(binds.end(), {id, table, key, kind, changes, prev});
                else
                    binds.insert(binds.end(), {id, inst, table, key, user, at, kind, changes, prev});
            }
            store::Prepared(m_db, sql, binds.data(), binds.size());
        }
    }
    // Each record named by its newest row, where its own write did not do so.
    if (std::any_of(m_rows.cbegin(), m_rows.cend(), [](const Row& r) { return !r.headSet; })) index();
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (const Row& r = m_rows[i]; !r.headSet && m_newest.value({r.table, r.key}) == i)
            setHead(m_db, m_idInst, r.table, r.key, r.id);
    m_rows.clear();
    m_newest.clear();
    m_indexed = 0;
}

void record(store::Database& db, const Call& c, const QString& table, int key, Kind kind,
            const QList<FieldChange>& changes) {
    Writer w(db, c);
    w.add(table, key, kind, changes);
    w.flush();
}

QJsonObject recordList(store::Database& db, const QString& name, const QString& idField,
                       const FieldDef& fourth, const FieldDefs& more, const QString& sql,
                       const QVariantList& binds,
                       const std::function<void(MemTable&, const QSqlQuery&)>& fillMore) {
    MemTable t(name);
    t.setFieldDefs(FieldDefs{FieldDef::integer(idField, true, true), FieldDef::string("TABELA", 8),
                             FieldDef::integer("KLUCZ"), fourth, FieldDef::integer("ID_TUH"),
                             FieldDef::string("KTO", 101), FieldDef::dateTime("KIEDY")} +
                   more);
    t.open();
    QSqlQuery q = store::exec(db, sql, binds);
    while (q.next()) {
        t.append();
        t.field(0).setValue(q.value(0).toInt());
        t.field(1).setValue(q.value(1).toString());
        t.field(2).setValue(q.value(2).toInt());
        t.field(3).setValue(q.value(3).toString());
        if (!q.isNull(4)) t.field(4).setValue(q.value(4).toInt());
        const QString who = (q.value(5).toString() + u' ' + q.value(6).toString()).trimmed();
        t.field(5).setValue(who.isEmpty() ? q.value(7).toString() : who);
        t.field(6).setAsDateTime(toDateTime(QDateTime::fromMSecsSinceEpoch(q.value(8).toLongLong())));
        fillMore(t, q);
        t.post();
    }
    TFDJSONDataSets b;
    b.add(name, std::move(t));
    return b.toJson(1);
}

QString recordSql() {
    // The record's chain walked from its newest row, by id: a record's history costs its own
    // rows, however long the firm's.
    static const QString sql =
        QStringLiteral("WITH RECURSIVE chain(id, n) AS (SELECT CAST(? AS BIGINT), 1 UNION ALL "
                       "SELECT p.prev_id, chain.n + 1 FROM chain JOIN history p ON p.id = chain.id "
                       "WHERE p.prev_id IS NOT NULL AND chain.n < %1) ")
            .arg(kMaxRecordRows) +
        // CROSS JOIN: the chain's rows first, each history row by its id (SQLite keeps the
        // order written; the firm's journal index would read all the firm's rows).
        QString(kSelect).replace(QLatin1String("FROM history h"),
                                 QLatin1String("FROM chain CROSS JOIN history h")) +
        QStringLiteral("WHERE h.id = chain.id AND h.id_inst = ? AND h.tbl = ? AND h.rec_key = ? "
                       "ORDER BY h.at_ms DESC, h.id DESC");
    return sql;
}

void addHistoryMethods(server::Registry& r) {
    add(r, "GetHistoria", 3, [](Call& c) {
        requireTenant(c, 0);
        const TableDef* t = tableDef(c.text(1));
        if (!t) throw Error(QStringLiteral("Nieznany kod tabeli: %1").arg(c.text(1).left(10)));
        if (access(c.session.grupa, t->screen) < Access::ReadOnly)
            throw Error(QStringLiteral("Brak uprawnień do odczytu tych danych"));
        const int key = intArg(c, 2, t->key);
        const QVariant head = headOf(c.db, c.session.idInst, t->code, key, false);
        return QJsonArray{historyBundle(c.db, recordSql(),
                                        {head.isValid() ? head : QVariant(QMetaType::fromType<qint64>()),
                                         c.session.idInst, t->code, key})};
    });

    add(r, "GetDziennik", 5, [](Call& c) {
        requireTenant(c, 0);
        if (c.session.grupa != wire::RoleOwner && c.session.grupa != wire::RoleAdmin)
            throw Error(QStringLiteral("Dziennik zmian może przeglądać tylko właściciel lub administrator"));
        QString where = QStringLiteral("WHERE h.id_inst = ?");
        QVariantList binds{c.session.idInst};
        if (!c.text(1).isEmpty()) {
            where += QStringLiteral(" AND h.at_ms >= ?");
            binds << dayStartMs(c.text(1), false);
        }
        if (!c.text(2).isEmpty()) {
            where += QStringLiteral(" AND h.at_ms < ?");
            binds << dayStartMs(c.text(2), true);
        }
        if (const int user = c.text(3).isEmpty() ? 0 : intArg(c, 3, QStringLiteral("ID_TUH")); user != 0) {
            where += QStringLiteral(" AND h.id_tuh = ?");
            binds << user;
        }
        if (!c.text(4).isEmpty()) {
            const TableDef* t = tableDef(c.text(4));
            if (!t) throw Error(QStringLiteral("Nieznany kod tabeli: %1").arg(c.text(4).left(10)));
            where += QStringLiteral(" AND h.tbl = ?");
            binds << t->code;
        }
        return QJsonArray{historyBundle(
            c.db,
            kSelect + where +
                QStringLiteral(" ORDER BY h.at_ms DESC, h.id DESC LIMIT %1").arg(kMaxJournalRows),
            binds)};
    });
}

void detail::setRecording(bool on) {
    g_recording = on;
}

bool detail::recording() {
    return g_recording.load(std::memory_order_relaxed);
}

qint64 prune(store::Database& db, qint64 olderThanMs) {
    // Firm by firm, along the journal's index: an index of the time alone would be one more write
    // on every change, for a job that runs once an hour.
    QList<int> firms;
    {
        QSqlQuery q = store::exec(db, QStringLiteral("SELECT id_inst FROM tenants ORDER BY id_inst"));
        while (q.next())
            firms << q.value(0).toInt();
    }
    qint64 total = 0;
    for (const int firm : firms) {
        for (;;) {
            qint64 n = 0;
            db.transaction([&] {
                n = store::exec(db,
                                QStringLiteral("DELETE FROM history WHERE id IN (SELECT id FROM history "
                                               "WHERE id_inst = ? AND at_ms < ? LIMIT %1)")
                                    .arg(kPruneBatch),
                                {firm, olderThanMs})
                        .numRowsAffected();
            });
            total += std::max<qint64>(n, 0);
            if (n < kPruneBatch) break;
        }
        // Erased records whose whole history is gone need no head any more.
        if (total > 0)
            store::exec(db,
                        QStringLiteral("DELETE FROM history_heads WHERE id_inst = ? AND NOT EXISTS "
                                       "(SELECT 1 FROM history h WHERE h.id = history_heads.hist_id)"),
                        {firm});
    }
    return total;
}

} // namespace vx::methods::history
