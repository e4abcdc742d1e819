// The tenant's users: the list (never with a password), its change sets and deletion. Only the
// owner and administrators change it; nobody becomes a second owner and the owner stays.
#include "appserver/core/passwords.h"
#include "appserver/methods/changes.h"
#include "appserver/methods/methods.h"
#include "appserver/store/counters.h"
#include "dataset/errors.h"
#include "wire/wire.h"

#include <QSqlQuery>

namespace vx::methods {

using store::exec;
using store::scalar;

namespace {

// Accepts only roles 1 to 3 and returns them unchanged; the owner role 0, or e.g. 4, throws.
int ownerless(int grupa) {
    if (grupa < 1 || grupa > 3)
        throw Error(QStringLiteral("Niepoprawna rola użytkownika (GRUPA = %1)").arg(grupa));
    return grupa;
}

// The login is looked up across all tenants, so logins are unique server-wide. The except pair
// lets a user keep its own login, and insertion passes -1, -1.
void checkLoginFree(Call& c, const QString& lc, int exceptInst, int exceptTuh) {
    QSqlQuery q = exec(c.db, QStringLiteral("SELECT id_inst, id_tuh FROM tuh WHERE login_lc = ?"), {lc});
    if (q.next() && !(q.value(0).toInt() == exceptInst && q.value(1).toInt() == exceptTuh))
        throw Error(QStringLiteral("Login %1 jest już zajęty").arg(lc));
}

// Checks run in order: tenant, role (0 is refused with the one-owner message before the range
// check), login, password, free login. Then a key is taken and the row is inserted with id_dzl 0
// and akt 1, and a password hash computed at the configured cost.
void insertUser(Call& c, const ChangeReader& r, const MemTable::Slot& row) {
    const QVariant inst = r.value(row, "ID_INST");
    if (!inst.isValid()) throw Error(QStringLiteral("Brak wartości pola klucza ID_INST"));
    requireTenantValue(c, inst.toInt());
    const QVariant grupa = r.value(row, "GRUPA");
    if (!grupa.isValid()) throw Error(QStringLiteral("Pole GRUPA jest wymagane"));
    if (grupa.toInt() == 0) throw Error(QStringLiteral("Konto może mieć tylko jednego właściciela"));
    ownerless(grupa.toInt());
    const QString login = r.value(row, "LOGIN").toString().trimmed();
    if (login.isEmpty()) throw Error(QStringLiteral("Pole LOGIN jest wymagane"));
    const QString password = r.value(row, "HASLO").toString();
    if (password.isEmpty()) throw Error(QStringLiteral("Pole HASLO jest wymagane dla nowego użytkownika"));
    const QString lc = login.toLower();
    checkLoginFree(c, lc, -1, -1);
    // New users get the next key whatever the row carries (the client sends 0).
    int idTuh = 0;
    // The counter may hand out a key a row already has, so it is drawn again until no user of the
    // tenant holds it.
    do {
        idTuh = int(store::nextCounter(c.db, c.session.idInst, QStringLiteral("TUH")));
    } while (scalar(c.db, QStringLiteral("SELECT 1 FROM tuh WHERE id_inst = ? AND id_tuh = ?"),
                    {c.session.idInst, idTuh})
                 .isValid());
    const FieldDefs& defs = r.target();
    // A field is converted through the target's definition; a name the target lacks yields an
    // empty QVariant.
    auto v = [&](const char* f) {
        for (const FieldDef& d : defs)
            if (d.name == QLatin1String(f)) return sqlValue(d, r.value(row, d.name));
        return QVariant();
    };
    exec(c.db,
         QStringLiteral(
             "INSERT INTO tuh (id_app, id_inst, id_tuh, email, login, login_lc, haslo_hash, imie, nazwisko, "
             "id_dzl, grupa, akt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 1)"),
         {wire::kAppId, c.session.idInst, idTuh, v("EMAIL"), login, lc,
          QString::fromLatin1(server::hashPassword(password, c.config.passwordCost)), v("IMIE"),
          v("NAZWISKO"), grupa.toInt()});
}

int storedGroup(Call& c, int idTuh) {
    const QVariant g = scalar(c.db, QStringLiteral("SELECT grupa FROM tuh WHERE id_inst = ? AND id_tuh = ?"),
                              {c.session.idInst, idTuh});
    // A user outside the session's tenant is reported as not found.
    if (!g.isValid()) throw Error(QStringLiteral("Nie znaleziono użytkownika ID_TUH = %1").arg(idTuh));
    return g.toInt();
}

void updateUser(Call& c, const ChangeReader& r, const MemTable::Slot& row) {
    // The key is read both with and without the flag; if the two readings differ, the row tried to
    // change its key and is refused.
    const QVariant inst = r.value(row, "ID_INST", true), tuh = r.value(row, "ID_TUH", true);
    if (!inst.isValid() || !tuh.isValid())
        throw Error(QStringLiteral("Brak wartości pola klucza ID_INST lub ID_TUH"));
    requireTenantValue(c, inst.toInt());
    if (r.value(row, "ID_INST") != inst || r.value(row, "ID_TUH") != tuh)
        throw Error(QStringLiteral("Zmiana klucza rekordu nie jest dozwolona"));
    const int idTuh = tuh.toInt();
    const int was = storedGroup(c, idTuh);
    // Only an owner session may change the owner's row.
    if (was == 0 && c.session.grupa != 0)
        throw Error(QStringLiteral("Tylko właściciel może zmieniać swoje dane"));
    QStringList sets;
    QVariantList binds;
    // Role rules: the owner must stay 0, and anyone else may not become 0 and must be 1 to 3.
    // Example: changing an administrator to role 0 throws the one-owner error.
    if (r.changed(row, "GRUPA")) {
        const QVariant g = r.value(row, "GRUPA");
        if (!g.isValid()) throw Error(QStringLiteral("Pole GRUPA jest wymagane"));
        if (was == 0 && g.toInt() != 0) throw Error(QStringLiteral("Nie można zmienić roli właściciela"));
        if (was != 0) {
            if (g.toInt() == 0) throw Error(QStringLiteral("Konto może mieć tylko jednego właściciela"));
            ownerless(g.toInt());
        }
        sets << "grupa = ?";
        binds << g.toInt();
    }
    if (r.changed(row, "LOGIN")) {
        const QString login = r.value(row, "LOGIN").toString().trimmed();
        if (login.isEmpty()) throw Error(QStringLiteral("Pole LOGIN jest wymagane"));
        // The user's own current login does not count as taken.
        checkLoginFree(c, login.toLower(), c.session.idInst, idTuh);
        sets << "login = ?"
             << "login_lc = ?";
        binds << login << login.toLower();
    }
    // The list never carries a password: an empty one means "keep the stored password".
    const QString password = r.value(row, "HASLO").toString();
    // A new password also clears any temporary password, so one mailed earlier stops working.
    if (r.changed(row, "HASLO") && !password.isEmpty()) {
        sets << "haslo_hash = ?"
             << "temp_hash = NULL"
             << "temp_until_ms = NULL";
        binds << QString::fromLatin1(server::hashPassword(password, c.config.passwordCost));
    }
    // Each bind is appended in the same order as its SET clause, with the two key binds added last
    // for the WHERE.
    for (const char* f : {"EMAIL", "IMIE", "NAZWISKO"}) {
        if (!r.changed(row, f)) continue;
        for (const FieldDef& d : r.target())
            if (d.name == QLatin1String(f)) binds << sqlValue(d, r.value(row, d.name));
        sets << QString::fromLatin1(f).toLower() + " = ?";
    }
    // With nothing changed, no UPDATE is issued.
    if (sets.isEmpty()) return;
    binds << c.session.idInst << idTuh;
    exec(c.db, QStringLiteral("UPDATE tuh SET %1 WHERE id_inst = ? AND id_tuh = ?").arg(sets.join(", ")),
         binds);
}

// Sessions of the removed user keep their rows but lose their tenant and user.
void removeUser(Call& c, int idTuh) {
    if (storedGroup(c, idTuh) == 0) throw Error(QStringLiteral("Nie można usunąć właściciela konta"));
    exec(c.db, QStringLiteral("DELETE FROM tuh WHERE id_inst = ? AND id_tuh = ?"), {c.session.idInst, idTuh});
    exec(c.db,
         QStringLiteral("UPDATE sessions SET id_inst = NULL, id_tuh = NULL WHERE id_inst = ? AND id_tuh = ?"),
         {c.session.idInst, idTuh});
}

} // namespace

void addUsers(server::Registry& reg) {
    // The password column is selected as NULL, so no hash ever leaves the server.
    add(reg, "GetListaTUH", 2, [](Call& c) {
        requireTenant(c, 0);
        // The second argument is the client's "which users"; every caller gets the whole list.
        return QJsonArray{
            bundle(c.db, "TUH", tuhFields(),
                   "SELECT id_app, id_inst, id_tuh, email, login, NULL, imie, nazwisko, id_dzl, grupa "
                   "FROM tuh WHERE id_inst = ? ORDER BY id_tuh",
                   {c.session.idInst})};
    });

    // The whole change set is applied in one transaction, and the first Error stops it. Every
    // delta table must carry both key fields.
    addChangeSet(reg, "ApplyChangesListaTUH", [](Call& c, const QJsonValue& changeSet) {
        requireUserAdmin(c);
        TFDJSONDeltas deltas = decodeChangeSet(changeSet);
        c.db.transaction([&] {
            for (int i = 0; i < deltas.count(); ++i) {
                const MemTable& src = deltas.table(i);
                ChangeReader r(src, tuhFields());
                if (!r.has("ID_INST") || !r.has("ID_TUH"))
                    throw Error(QStringLiteral("W zestawie zmian brak pola klucza ID_INST lub ID_TUH"));
                for (const MemTable::Slot& row : src.rawRows()) {
                    switch (row.state) {
                    case RowState::Inserted:
                        insertUser(c, r, row);
                        break;
                    case RowState::Modified:
                        updateUser(c, r, row);
                        break;
                    case RowState::Deleted: {
                        // A deleted row is identified by its key read with the flag, then checked
                        // against the session's tenant.
                        const QVariant inst = r.value(row, "ID_INST", true),
                                       tuh = r.value(row, "ID_TUH", true);
                        if (!inst.isValid() || !tuh.isValid())
                            throw Error(QStringLiteral("Brak wartości pola klucza ID_INST lub ID_TUH"));
                        requireTenantValue(c, inst.toInt());
                        removeUser(c, tuh.toInt());
                        break;
                    }
                    case RowState::Unchanged:
                        break;
                    }
                }
            }
        });
    });

    // Unlike the change set, refusals here are answered as [message, false] rather than thrown;
    // only a missing tenant or argument throws.
    add(reg, "UsunTUH", 3, [](Call& c) {
        requireTenant(c, 0);
        const int idTuh = intArg(c, 1, QStringLiteral("AID"));
        if (c.session.grupa != wire::RoleOwner && c.session.grupa != wire::RoleAdmin)
            return QJsonArray{QStringLiteral("Tylko właściciel lub administrator może usuwać użytkowników"),
                              false};
        QString refusal;
        // Looking up the role and removing the user run in one transaction, so the owner check and
        // the delete see the same row.
        c.db.transaction([&] {
            const QVariant g =
                scalar(c.db, QStringLiteral("SELECT grupa FROM tuh WHERE id_inst = ? AND id_tuh = ?"),
                       {c.session.idInst, idTuh});
            if (!g.isValid())
                refusal = QStringLiteral("Nie znaleziono użytkownika do usunięcia");
            else if (g.toInt() == 0)
                refusal = QStringLiteral("Nie można usunąć właściciela konta");
            else
                removeUser(c, idTuh);
        });
        return QJsonArray{refusal, refusal.isEmpty()};
    });
}

} // namespace vx::methods
