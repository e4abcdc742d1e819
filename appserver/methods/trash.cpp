/*
 * Implements the trash: deleting a record does not remove its rows but marks them, and the rows
 * that belong to it, with the id of a new trash entry, and restoring or erasing later works from
 * that entry. moveToTrash creates the entry and marks the rows. recordRows writes history for
 * every row an entry holds, counting unmarked attachments through their owners. erase deletes an
 * entry's rows table by table in kParts order, then drops older entries left empty. The remote
 * methods restore and erase inside a transaction through refusedOr, and prune, run by Pruner on
 * its own thread, erases entries past their retention period in batches.
 */
#include "appserver/methods/trash.h"

#include "appserver/methods/tables.h"
#include "dataset/convert.h"
#include "dataset/errors.h"
#include "dataset/transport.h"

#include <QDateTime>
#include <QSqlQuery>
#include <cstdio>

namespace vx::methods::trash {

using store::exec;
using store::scalar;

namespace {

// The tables a trash entry can hold rows of, in the order their rows are erased (what refers to
// a row before the row).
struct Part {
    // Table name in SQL, the record code written to history, and the key column selected when
    // listing or erasing that table's rows.
    const char* sql;
    const char* code;
    const char* key;
};
// Pictures come first because they point at columns, events and cards; events and equipment point
// at columns; equipment points at cards, so cards go last.
constexpr Part kParts[] = {{"pic", "PIC", "id_pic"},
                           {"rzd", "RZD", "id_rzd"},
                           {"lwp", "LWP", "id_lwp"},
                           {"rsr", "RSR", "id_rsr"},
                           {"kwp", "KWP", "id_kwp"}};

// What goes to the trash with a record: rows of `sql` matching `where`, whose bindings are the
// tenant and the record's key as `binds` orders them.
struct Belonging {
    const char* sql;
    const char* where;
    // When set, the UPDATE in moveToTrash binds (entry, tenant, tenant, key), otherwise (entry,
    // tenant, key); no current belonging sets it.
    bool tenantFirst; // where binds (tenant, key) rather than (key)
};

// Attachments go with their owner without being marked (see live()).
QList<Belonging> belongings(const QString& code) {
    // A column takes its events and equipment along; every other code takes only the record
    // itself, with its pictures following through live().
    if (code == u"RSR") return {{"rzd", "id_rsr = ?", false}, {"lwp", "id_rsr = ?", false}};
    return {};
}

// The attachments of what an entry holds, which are not marked themselves; binds (entry, entry,
// tenant, entry, entry).
const QString kOwnedPictures = QStringLiteral(
    "id_rsr IN (SELECT id_rsr FROM rsr WHERE trash_id = ?) OR id_kwp IN (SELECT id_kwp FROM kwp "
    "WHERE trash_id = ?) OR id_rzd IN (SELECT id_rzd FROM rzd WHERE id_inst = ? AND (trash_id = ? "
    "OR id_rsr IN (SELECT id_rsr FROM rsr WHERE trash_id = ?)))");

// One line naming the record for the trash list.
QString describe(store::Database& db, const TableDef& t, int inst, int key) {
    // Empty parts are dropped so no doubled separators appear: ("12", "", "Main") gives "12,
    // Main".
    auto join = [](QStringList parts) {
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    };
    if (t.code == u"RSR") {
        QSqlQuery q = exec(db, "SELECT numerid, miejscowosc, ulica FROM rsr WHERE id_inst = ? AND id_rsr = ?",
                           {inst, key});
        if (q.next())
            return QStringLiteral("Słup ") +
                   join({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    } else if (t.code == u"LWP") {
        QSqlQuery q = exec(db,
                           "SELECT k.nazwa, s.numerid FROM lwp l "
                           "LEFT JOIN kwp k ON k.id_inst = l.id_inst AND k.id_kwp = l.id_kwp "
                           "LEFT JOIN rsr s ON s.id_inst = l.id_inst AND s.id_rsr = l.id_rsr "
                           "WHERE l.id_inst = ? AND l.id_lwp = ?",
                           {inst, key});
        if (q.next())
            return QStringLiteral("Wyposażenie %1, słup %2")
                .arg(q.value(0).toString(), q.value(1).toString());
    } else if (t.code == u"KWP") {
        QSqlQuery q = exec(db, "SELECT nazwa, kod FROM kwp WHERE id_inst = ? AND id_kwp = ?", {inst, key});
        if (q.next())
            return QStringLiteral("Karta katalogowa ") + join({q.value(0).toString(), q.value(1).toString()});
    } else if (t.code == u"RZD") {
        QSqlQuery q = exec(db,
                           "SELECT z.nazwa, z.dataoper, s.numerid FROM rzd z "
                           "LEFT JOIN rsr s ON s.id_inst = z.id_inst AND s.id_rsr = z.id_rsr "
                           "WHERE z.id_inst = ? AND z.id_rzd = ?",
                           {inst, key});
        if (q.next())
            return QStringLiteral("Zdarzenie ") +
                   join({q.value(0).toString(), history::text(q.value(1)),
                         q.value(2).toString().isEmpty() ? QString() : "słup " + q.value(2).toString()});
    } else if (t.code == u"PIC") {
        const QVariant n = scalar(db, "SELECT nazwa FROM pic WHERE id_inst = ? AND id_pic = ?", {inst, key});
        return QStringLiteral("Załącznik ") + n.toString();
    }
    // Reached for an unknown code or when the row is not found, e.g. "RSR 5".
    return t.code + u' ' + QString::number(key);
}

// Records `kind` for every row the entry holds, the attachments of its rows among them.
void recordRows(store::Database& db, int inst, qint64 entry, history::Writer& w, history::Kind kind) {
    // For pictures it takes both those marked with the entry and the unmarked ones owned by its
    // rows, the same rule live() uses; other tables only need the direct mark.
    for (const Part& p : kParts) {
        const bool pic = QLatin1String(p.sql) == u"pic";
        QSqlQuery q =
            pic ? exec(db,
                       QStringLiteral("SELECT id_pic FROM pic WHERE id_inst = ? AND (trash_id = ? OR "
                                      "(trash_id IS NULL AND (%1))) ORDER BY id_pic")
                           .arg(kOwnedPictures),
                       {inst, entry, entry, entry, inst, entry, entry})
                : exec(db,
                       QStringLiteral("SELECT %1 FROM %2 WHERE trash_id = ? ORDER BY %1").arg(p.key, p.sql),
                       {entry});
        while (q.next())
            w.add(QString::fromLatin1(p.code), q.value(0).toInt(), kind);
    }
}

bool ownerOrAdmin(const Call& c) {
    // Grants access only to the owner and administrator roles; every other role is refused.
    return c.session.grupa == wire::RoleOwner || c.session.grupa == wire::RoleAdmin;
}

void requireTrashAccess(const Call& c) {
    // The tenant check runs before the role check.
    requireTenant(c, 0);
    if (!ownerOrAdmin(c))
        throw Error(QStringLiteral("Kosz może przeglądać tylko właściciel lub administrator"));
}

// Erases what trash entry `entry` of tenant `inst` holds, and the rows of older entries that
// belonged to it (an event deleted before its column), writing the history of each as `w`'s
// user. False when the entry is gone already: another server or user took it first.
bool erase(store::Database& db, int inst, qint64 entry, history::Writer& w) {
    // Erasures of several servers run one after another, so two of them never wait on each
    // other's rows (an entry and the older ones it takes along).
    if (db.engine() == store::Engine::Postgres)
        exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(7340626)"));
    // Deleting the entry row first claims it: a second server or user erasing the same entry
    // deletes zero rows and gets false before touching anything.
    if (exec(db, QStringLiteral("DELETE FROM trash WHERE id = ? AND id_inst = ?"), {entry, inst})
            .numRowsAffected() <= 0)
        return false;
    // Columns marked with this entry; events and equipment of those columns are erased even when
    // an older entry marked them.
    const QString columns = QStringLiteral("(SELECT id_rsr FROM rsr WHERE trash_id = ?)");
    const QVariant e = entry;
    // Only rows in the trash: whatever belongs to a deleted row is in the trash with it, marked or,
    // for attachments, through their owner.
    const struct {
        Part part;
        QString where;
        QVariantList binds;
    } steps[] = {
        {kParts[0], QStringLiteral("trash_id = ? OR %1").arg(kOwnedPictures), {e, e, e, inst, e, e}},
        {kParts[1],
         QStringLiteral("trash_id IS NOT NULL AND (trash_id = ? OR id_rsr IN %1)").arg(columns),
         {e, e}},
        {kParts[2],
         QStringLiteral("trash_id IS NOT NULL AND (trash_id = ? OR id_rsr IN %1)").arg(columns),
         {e, e}},
        {kParts[3], QStringLiteral("trash_id = ?"), {e}},
        {kParts[4], QStringLiteral("trash_id = ?"), {e}},
    };
    // For each table the rows are listed into history and the history resolved while they still
    // exist; only then does the DELETE with the same condition and binds run.
    for (const auto& s : steps) {
        const QString where = QStringLiteral(" FROM %1 WHERE id_inst = ? AND (%2)").arg(s.part.sql, s.where);
        const QVariantList binds = QVariantList{inst} + s.binds;
        QSqlQuery q = exec(db, QStringLiteral("SELECT ") + s.part.key + where, binds);
        while (q.next())
            w.add(QString::fromLatin1(s.part.code), q.value(0).toInt(), history::Kind::Erase);
        // The SELECT cursor is finished before the next statements run on the same connection.
        q.finish();
        w.resolve();
        exec(db, QStringLiteral("DELETE") + where, binds);
    }
    // Older entries whose rows went along.
    QString orphan = QStringLiteral("DELETE FROM trash WHERE id_inst = ?");
    // The condition requires each of the five tables to hold no row for the entry, so older
    // entries whose rows all went with this one are removed, and so is any other empty entry of
    // the tenant.
    for (const Part& p : kParts)
        orphan += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 WHERE trash_id = trash.id)").arg(p.sql);
    exec(db, orphan, {inst});
    // History is flushed once, after every table has been handled.
    w.flush();
    return true;
}

// Runs work in a transaction and answers [refusal, done]. A non-empty refusal is thrown so the
// transaction body ends by an exception rather than returning normally, and the catch then turns
// it back into an answer.
QJsonArray refusedOr(Call& c, const std::function<QString()>& work) {
    QString refusal;
    try {
        c.db.transaction([&] {
            refusal = work();
            if (!refusal.isEmpty()) throw Error(refusal);
        });
    } catch (const Error&) {
        // An Error thrown by work itself leaves refusal empty and propagates; only the refusal
        // thrown above is swallowed.
        if (refusal.isEmpty()) throw;
    }
    return {refusal, refusal.isEmpty()};
}

} // namespace

// For ("PIC", "p") the result is "p.trash_id IS NULL" followed by three NOT EXISTS clauses, each
// rejecting a picture whose column, event or card (same tenant, same key) has a non-NULL trash_id.
QString live(const QString& code, const QString& alias) {
    const QString a = alias.isEmpty() ? code.toLower() : alias;
    QString out = a + QStringLiteral(".trash_id IS NULL");
    if (code != u"PIC") return out;
    for (const auto& [table, key] : {std::pair{"rsr", "id_rsr"}, {"rzd", "id_rzd"}, {"kwp", "id_kwp"}})
        out += QStringLiteral(
                   " AND NOT EXISTS (SELECT 1 FROM %1 o WHERE o.id_inst = %3.id_inst AND o.%2 = %3.%2 "
                   "AND o.trash_id IS NOT NULL)")
                   .arg(QLatin1String(table), QLatin1String(key), a);
    return out;
}

// The order is: check the record is live, ask stillReferred, create the entry, mark belongings,
// mark the record, then record history. Any refusal is returned before anything is written.
QString moveToTrash(Call& c, const TableDef& t, int key, history::Writer& w) {
    const int inst = c.session.idInst;
    const QString keyCol = t.key.toLower();
    if (!scalar(c.db,
                QStringLiteral("SELECT 1 FROM %1 WHERE id_inst = ? AND %2 = ? AND %3")
                    .arg(t.sql, keyCol, live(t.code)),
                {inst, key})
             .isValid())
        return QStringLiteral("Nie znaleziono rekordu do usunięcia");
    if (QString refusal = stillReferred(c.db, t, inst, key); !refusal.isEmpty()) return refusal;
    // The description is cut to 255 characters, the length of the OPIS field GetKosz lists;
    // RETURNING id gives the new entry's key.
    QSqlQuery q =
        exec(c.db,
             QStringLiteral("INSERT INTO trash (id_inst, tbl, rec_key, opis, id_tuh, at_ms) "
                            "VALUES (?, ?, ?, ?, ?, ?) RETURNING id"),
             {inst, t.code, key, describe(c.db, t, inst, key).left(255), c.session.idTuh, store::nowMs()});
    if (!q.next()) throw Error(QStringLiteral("Nie można utworzyć wpisu w koszu"));
    const qint64 entry = q.value(0).toLongLong();
    q.finish();
    // Only unmarked rows are taken, so an event deleted earlier stays with its own older entry;
    // erase still removes it through the column.
    for (const Belonging& b : belongings(t.code))
        exec(c.db,
             QStringLiteral("UPDATE %1 SET trash_id = ? WHERE id_inst = ? AND trash_id IS NULL AND %2")
                 .arg(QLatin1String(b.sql), QLatin1String(b.where)),
             b.tenantFirst ? QVariantList{entry, inst, inst, key} : QVariantList{entry, inst, key});
    exec(c.db, QStringLiteral("UPDATE %1 SET trash_id = ? WHERE id_inst = ? AND %2 = ?").arg(t.sql, keyCol),
         {entry, inst, key});
    // This runs after the marking, because recordRows finds rows by their trash_id.
    recordRows(c.db, inst, entry, w, history::Kind::Delete);
    return {};
}

// No number is refused when it is empty. Example: column 7 in the trash holds "A1". Saving column
// 9 with "A1" is refused, while saving column 7 itself is not, because its own key is excluded.
QString numberInTrash(store::Database& db, int idInst, const QString& numerId, int ownKey) {
    if (numerId.isEmpty()) return {};
    if (!scalar(db,
                QStringLiteral("SELECT 1 FROM rsr WHERE id_inst = ? AND numerid = ? AND trash_id IS NOT NULL "
                               "AND id_rsr <> ?"),
                {idInst, numerId, ownKey})
             .isValid())
        return {};
    return QStringLiteral("Numer %1 ma słup w koszu: przywróć go z kosza albo usuń trwale").arg(numerId);
}

void addTrashMethods(server::Registry& r) {
    // USUNIECIE is computed from each entry's deletion time plus the configured trashDays, not
    // stored.
    add(r, "GetKosz", 1, [](Call& c) {
        requireTrashAccess(c);
        const int days = c.config.trashDays;
        return QJsonArray{history::recordList(
            c.db, QStringLiteral("KOSZ"), QStringLiteral("ID_KOSZ"), FieldDef::string("OPIS", 255),
            {FieldDef::dateTime("USUNIECIE")},
            "SELECT k.id, k.tbl, k.rec_key, k.opis, k.id_tuh, u.imie, u.nazwisko, u.login, k.at_ms "
            "FROM trash k LEFT JOIN tuh u ON u.id_inst = k.id_inst AND u.id_tuh = k.id_tuh "
            "WHERE k.id_inst = ? ORDER BY k.at_ms DESC, k.id DESC",
            {c.session.idInst}, [days](MemTable& t, const QSqlQuery& q) {
                // Example: deleted at day D with trashDays 30, field 7 shows D + 30 days.
                t.field(7).setAsDateTime(
                    toDateTime(QDateTime::fromMSecsSinceEpoch(q.value(8).toLongLong()).addDays(days)));
            })};
    });

    // Every role may ask: a delete question says how long the item stays in the trash, whoever
    // deletes it, while only the owner and administrators may list the trash.
    add(r, "GetOkresKosza", 1, [](Call& c) {
        // Only the tenant check applies here; the role check does not.
        requireTenant(c, 0);
        return QJsonArray{c.config.trashDays};
    });

    // Reading the entry, checking what it refers to, claiming it and clearing the marks all happen
    // in one transaction via refusedOr.
    add(r, "PrzywrocZKosza", 3, [](Call& c) {
        requireTrashAccess(c);
        const qint64 entry = intArg(c, 1, QStringLiteral("ID_KOSZ"));
        const int inst = c.session.idInst;
        return refusedOr(c, [&]() -> QString {
            QSqlQuery q =
                exec(c.db, "SELECT tbl, rec_key FROM trash WHERE id = ? AND id_inst = ?", {entry, inst});
            if (!q.next()) return QStringLiteral("Nie ma już tego w koszu");
            // A null result for the stored code gives a refusal rather than an exception.
            const TableDef* t = tableDef(q.value(0).toString());
            const int key = q.value(1).toInt();
            q.finish();
            if (!t) return QStringLiteral("Nieznany rodzaj rekordu w koszu");
            // What the record refers to must be back first (an event's column deleted after it).
            for (const Reference& ref : t->refs) {
                if (!ref.tenant) continue;
                if (scalar(c.db,
                           QStringLiteral(
                               "SELECT 1 FROM %1 a JOIN %2 p ON p.id_inst = a.id_inst AND p.%3 = a.%4 "
                               "WHERE a.id_inst = ? AND a.%5 = ? AND p.trash_id IS NOT NULL")
                               .arg(t->sql, ref.table, ref.key, ref.field.toLower(), t->key.toLower()),
                           {inst, key})
                        .isValid())
                    return QStringLiteral(
                               "Nie można przywrócić: najpierw trzeba przywrócić z kosza rekord %1")
                        .arg(ref.noun);
            }
            // The DELETE claims the entry; zero rows means another call restored or erased it
            // first.
            if (exec(c.db, "DELETE FROM trash WHERE id = ? AND id_inst = ?", {entry, inst})
                    .numRowsAffected() <= 0)
                return QStringLiteral("Nie ma już tego w koszu");
            history::Writer w(c.db, c);
            // History is recorded before the marks are cleared, since recordRows selects rows by
            // trash_id = entry.
            recordRows(c.db, inst, entry, w, history::Kind::Restore);
            // Only rows marked with this entry are cleared; pictures become live again through
            // their owners, and rows of older entries stay in the trash.
            for (const Part& p : kParts)
                exec(c.db,
                     QStringLiteral("UPDATE %1 SET trash_id = NULL WHERE trash_id = ? AND id_inst = ?")
                         .arg(p.sql),
                     {entry, inst});
            w.flush();
            return {};
        });
    });

    // erase returns false when the entry has already been claimed, which becomes the "no longer in
    // the trash" refusal.
    add(r, "UsunTrwale", 3, [](Call& c) {
        requireTrashAccess(c);
        const qint64 entry = intArg(c, 1, QStringLiteral("ID_KOSZ"));
        return refusedOr(c, [&]() -> QString {
            history::Writer w(c.db, c);
            return erase(c.db, c.session.idInst, entry, w) ? QString()
                                                           : QStringLiteral("Nie ma już tego w koszu");
        });
    });
}

// Example: trashDays 30 gives trashCut = nowMs − 2,592,000,000 ms; entries deleted before that are
// due.
PruneResult prune(store::Database& db, qint64 nowMs, const Retention& r) {
    PruneResult out;
    const qint64 day = 24LL * 3600 * 1000;
    const qint64 trashCut = nowMs - r.trashDays * day;
    // Each pass takes the 100 oldest due entries and erases each in a transaction of its own.
    // Entries another server already erased make erase return false and are not counted.
    for (;;) {
        QList<QPair<qint64, int>> due;
        {
            QSqlQuery q = exec(
                db, "SELECT id, id_inst FROM trash WHERE at_ms < ? ORDER BY at_ms, id LIMIT 100", {trashCut});
            while (q.next())
                due.append({q.value(0).toLongLong(), q.value(1).toInt()});
        }
        int erased = 0;
        for (const auto& [entry, inst] : due) {
            db.transaction([&] {
                history::Writer w(db, inst, history::kNoUser);
                erased += erase(db, inst, entry, w);
            });
        }
        out.entries += erased;
        // A short batch means nothing older remains; a full batch loops for more.
        if (due.size() < 100) break;
    }
    // History is pruned after the trash, with its own cutoff of historyDays.
    out.historyRows = history::prune(db, nowMs - r.historyDays * day);
    return out;
}

Pruner::Pruner(store::Database& db, Retention retention, int intervalSec)
    : m_db(db), m_retention(retention), m_intervalSec(intervalSec) {
    // The thread starts in the body, after every member is initialised, so run() sees them all
    // ready.
    m_thread = std::thread([this] { run(); });
}

// m_stop is set under the mutex so run() cannot miss it between its check and its wait; join waits
// for a prune already running to finish.
Pruner::~Pruner() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// The mutex is held only while waiting, never during prune, so the destructor can set m_stop at
// any time. wait_for returns true once m_stop is set, which ends the loop; a timeout gives false
// and starts another round.
void Pruner::run() {
    std::unique_lock lock(m_mutex);
    do {
        lock.unlock();
        try {
            const PruneResult r = prune(m_db, store::nowMs(), m_retention);
            if (r.entries > 0 || r.historyRows > 0) {
                std::fprintf(stderr, "vexil-server: usunięto trwale z kosza %d, z historii %lld wierszy\n",
                             r.entries, static_cast<long long>(r.historyRows));
                std::fflush(stderr);
            }
        } catch (const Error& e) {
            std::fprintf(stderr, "vexil-server: porządkowanie kosza i historii: %s\n",
                         e.message().toUtf8().constData());
        }
        lock.lock();
    } while (!m_wake.wait_for(lock, std::chrono::seconds(m_intervalSec), [this] { return m_stop; }));
}

} // namespace vx::methods::trash
