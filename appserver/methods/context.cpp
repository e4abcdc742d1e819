/*
 * Covers argument parsing and the access checks that methods run before touching data. It also
 * builds the generic methods derived from table definitions: removal into the trash, single-record
 * loaders and the list and lookup pair for shared tables. The checks throw Error, which ends the
 * call with that message, whereas removeRecord returns a role refusal as its answer. Every check
 * on the session calls requireSignedIn first, so a missing sign-in is reported before any tenant
 * or role mismatch.
 */
#include "appserver/methods/context.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "exchange/rules.h"

namespace vx::methods {

int intArg(const Call& c, int i, const QString& what) {
    const auto n = parseInt(c.text(i));
    if (!n)
        throw Error(
            QStringLiteral("Niepoprawna wartość parametru %1: oczekiwano liczby całkowitej").arg(what));
    return *n;
}

QList<int> keyListArg(const Call& c, int i, const QString& of, int max) {
    QList<int> keys;
    // Splitting on '\n' alone leaves a trailing '\r' on CRLF input; trimmed() removes it.
    for (const QString& line : c.text(i).split(u'\n')) {
        const QString t = line.trimmed();
        if (t.isEmpty()) continue;
        const auto id = parseInt(t);
        if (!id) throw Error(QStringLiteral("Niepoprawny klucz %1 na liście: %2").arg(of, t.left(20)));
        // The limit is tested before appending, so exactly `max` keys pass and the next non-blank
        // line raises the error. A bad key is quoted only up to 20 characters.
        if (keys.size() == max)
            throw Error(QStringLiteral("Za dużo kluczy %1 na liście: najwyżej %2").arg(of).arg(max));
        keys << *id;
    }
    return keys;
}

void requireSignedIn(const Call& c) {
    if (!c.session.bound())
        throw Error(QStringLiteral("Brak zalogowanego użytkownika: zaloguj się ponownie"));
}

void requireTenantValue(const Call& c, int idInst) {
    requireSignedIn(c);
    if (idInst != c.session.idInst) throw Error(QStringLiteral("Brak dostępu do danych innego konta"));
}

void requireTenant(const Call& c, int i) {
    requireTenantValue(c, intArg(c, i, QStringLiteral("ID_INST")));
}

void requireEdit(const Call& c, int screen) {
    requireSignedIn(c);
    // Access levels compare as ordered values, so any level at or above Edit passes.
    if (access(c.session.grupa, screen) < Access::Edit)
        throw Error(QStringLiteral("Brak uprawnień do zmiany tych danych"));
}

void requireUserAdmin(const Call& c) {
    requireOwnerOrAdmin(
        c, QStringLiteral("Tylko właściciel lub administrator może zmieniać listę użytkowników"));
}

void requireOwnerOrAdmin(const Call& c, const QString& refusal) {
    requireSignedIn(c);
    if (c.session.grupa != wire::RoleOwner && c.session.grupa != wire::RoleAdmin) throw Error(refusal);
}

QJsonValue boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

void add(server::Registry& r, const QString& name, int inputs, std::function<QJsonArray(Call&)> fn) {
    r.add(kMain, server::Method{name, inputs, std::move(fn)});
}

int textLength(const QString& s) {
    return exchange::textLength(s);
}

} // namespace vx::methods

#include "appserver/methods/history.h"
#include "appserver/methods/tables.h"
#include "appserver/methods/trash.h"

#include <QSqlQuery>

namespace vx::methods {

// The tenant and key are checked first and throw on failure. A missing role is answered as
// [reason, false] rather than thrown.
QJsonArray removeRecord(Call& c, const TableDef& t) {
    requireTenant(c, 0);
    const int key = intArg(c, 1, QStringLiteral("AID"));
    if (access(c.session.grupa, t.screen) < Access::Edit)
        return {QStringLiteral("Brak uprawnień do usunięcia tego rekordu"), false};
    QString refusal;
    // The move to the trash and its history entries are written in one transaction, with flush()
    // inside it, so both commit or roll back together.
    c.db.transaction([&] {
        history::Writer w(c.db, c);
        refusal = trash::moveToTrash(c, t, key, w);
        w.flush();
    });
    // An empty refusal means the record was moved, which gives ["", true].
    return {refusal, refusal.isEmpty()};
}

std::function<QJsonArray(Call&)> recordLoader(const TableDef& t, const QString& name, FieldDefs defs) {
    // The "<> 0" condition makes key 0 return no row even if one is stored with that key. The
    // lambda below holds `t` by reference, so the TableDef must outlive the registered method.
    const store::Sql sql =
        QStringLiteral("SELECT %1 FROM %2 a WHERE a.id_inst = ? AND a.%3 = ? AND a.%3 <> 0 AND ")
            .arg(columnList(defs, QStringLiteral("a")), t.sql, t.key.toLower()) +
        trash::live(t.code, QStringLiteral("a"));
    return [&t, name, defs = std::move(defs), sql](Call& c) {
        requireTenant(c, 0);
        const int key = intArg(c, 1, t.key);
        return QJsonArray{bundle(c.db, name, defs, sql, {c.session.idInst, key})};
    };
}

void addSharedTable(server::Registry& r, const QString& listMethod, const QString& lookupMethod,
                    const SharedTable& t) {
    // The shared table needs at least two fields: the first is used as the key and the second as
    // the name.
    const QString key = t.fields.at(0).name, name = t.fields.at(1).name;
    const QString list =
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(name.toLower(), t.sql, key.toLower());
    // %3 and %4 are left open here and filled twice below. For example, key "ID_TJM" gives "...
    // WHERE a.id_tjm = ? ORDER BY a.id_tjm" for byKey, while byName filters on the name column but
    // still orders by the key.
    const QString select = QStringLiteral("SELECT %1 FROM %2 a WHERE a.%3 = ? ORDER BY a.%4")
                               .arg(columnList(t.fields, QStringLiteral("a")), t.sql);
    const QString byKey = select.arg(key.toLower(), key.toLower()),
                  byName = select.arg(name.toLower(), key.toLower());
    add(r, listMethod, 0, [list](Call& c) {
        requireSignedIn(c);
        QStringList out;
        QSqlQuery q = store::exec(c.db, list);
        while (q.next())
            out << q.value(0).toString();
        // All names are returned as one text, joined with CRLF.
        return QJsonArray{out.join(QStringLiteral("\r\n"))};
    });
    // (value, field): the key field takes the value as a key (0 when it is none).
    add(r, lookupMethod, 2, [t, key, name, byKey, byName](Call& c) {
        requireSignedIn(c);
        const QString field = c.text(1);
        // The field name must match exactly, case included. Any other name raises t.refusal. A
        // value that is not an integer looks up key 0.
        if (field == key)
            return QJsonArray{bundle(c.db, t.name, t.fields, byKey, {parseInt(c.text(0)).value_or(0)})};
        if (field == name) return QJsonArray{bundle(c.db, t.name, t.fields, byName, {c.text(0)})};
        throw Error(t.refusal);
    });
}

} // namespace vx::methods
