// Sign-in, account creation and removal, passwords, profile and the activity log.
#include "appserver/core/passwords.h"
#include "appserver/methods/context.h"
#include "appserver/methods/methods.h"
#include "appserver/store/counters.h"
#include "dataset/errors.h"
#include "wire/wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>

namespace vx::methods {

using store::exec;
using store::nowMs;
using store::scalar;

namespace {

constexpr int kMaxFailures = 10;
constexpr qint64 kFailureWindowMs = 15 * 60 * 1000;
constexpr qint64 kLockMs = 15 * 60 * 1000;
constexpr int kMaxPassword = 128;

// Sign-in results.
constexpr int kNoUser = -1, kWrongPassword = -3, kInactive = -4, kMustUpdate = -5;

QString loginKey(const QString& login) {
    return login.trimmed().toLower();
}

bool lockedOut(store::Database& db, const QString& lc) {
    const QVariant until =
        scalar(db, QStringLiteral("SELECT until_ms FROM login_locks WHERE login_lc = ?"), {lc});
    return until.isValid() && until.toLongLong() > nowMs();
}

void recordFailure(store::Database& db, const QString& lc) {
    const qint64 now = nowMs();
    db.transaction([&] {
        exec(db, QStringLiteral("INSERT INTO login_failures (login_lc, at_ms) VALUES (?, ?)"), {lc, now});
        const int recent =
            scalar(db, QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE login_lc = ? AND at_ms > ?"),
                   {lc, now - kFailureWindowMs})
                .toInt();
        if (recent >= kMaxFailures) {
            exec(db,
                 QStringLiteral("INSERT INTO login_locks (login_lc, until_ms) VALUES (?, ?) "
                                "ON CONFLICT (login_lc) DO UPDATE SET until_ms = excluded.until_ms"),
                 {lc, now + kLockMs});
            exec(db, QStringLiteral("DELETE FROM login_failures WHERE login_lc = ?"), {lc});
        }
    });
}

struct SignIn {
    int code = kNoUser; // ID_TUH, or a refusal
    int idInst = 0;
    int grupa = -1;
    QJsonObject user;
};

// The one password check behind Logowanie and GetUserJSON, with the lockout of repeated failures.
SignIn signIn(Call& c, const QString& appId, const QString& login, const QString& password) {
    SignIn r;
    if (c.config.mustUpdate.contains(appId)) {
        r.code = kMustUpdate;
        return r;
    }
    const QString lc = loginKey(login);
    if (lc.isEmpty()) return r;
    QSqlQuery q = exec(
        c.db,
        QStringLiteral("SELECT id_app, id_inst, id_tuh, id_dzl, email, login, imie, nazwisko, grupa, akt, "
                       "haslo_hash, temp_hash, temp_until_ms FROM tuh WHERE login_lc = ?"),
        {lc});
    if (!q.next()) return r;
    QJsonObject u;
    u["ID_APP"] = q.value(0).toString();
    u["ID_INST"] = q.value(1).toInt();
    u["ID_TUH"] = q.value(2).toInt();
    u["ID_DZL"] = q.value(3).toInt();
    u["EMAIL"] = q.value(4).toString();
    u["LOGIN"] = q.value(5).toString();
    u["HASLO"] = password;
    u["IMIE"] = q.value(6).toString();
    u["NAZWISKO"] = q.value(7).toString();
    u["GRUPA"] = q.value(8).toInt();
    u["AKT"] = q.value(9).toInt();
    const QByteArray hash = q.value(10).toByteArray();
    const QByteArray tempHash = q.value(11).toByteArray();
    const qint64 tempUntil = q.value(12).toLongLong();
    q.finish();
    if (lockedOut(c.db, lc)) {
        r.code = kWrongPassword;
        return r;
    }
    bool viaTemporary = false;
    bool ok = password.size() <= kMaxPassword && server::verifyPassword(hash, password);
    if (!ok && password.size() <= kMaxPassword && !tempHash.isEmpty() && tempUntil > nowMs()) {
        ok = server::verifyPassword(tempHash, password);
        viaTemporary = ok;
    }
    if (!ok) {
        recordFailure(c.db, lc);
        r.code = kWrongPassword;
        return r;
    }
    exec(c.db, QStringLiteral("DELETE FROM login_failures WHERE login_lc = ?"), {lc});
    if (u["AKT"].toInt() == 0) {
        r.code = kInactive;
        return r;
    }
    if (viaTemporary) {
        // First use of a mailed password: it becomes the password and the old one stops working.
        // The condition on the hash lets only one of two simultaneous sign-ins make the switch.
        exec(c.db,
             QStringLiteral("UPDATE tuh SET haslo_hash = temp_hash, temp_hash = NULL, temp_until_ms = NULL "
                            "WHERE login_lc = ? AND temp_hash = ?"),
             {lc, QString::fromLatin1(tempHash)});
    }
    r.code = u["ID_TUH"].toInt();
    r.idInst = u["ID_INST"].toInt();
    r.grupa = u["GRUPA"].toInt();
    r.user = u;
    return r;
}

void checkPassword(const QString& p) {
    if (p.isEmpty()) throw Error(QStringLiteral("Hasło nie może być puste"));
    if (p.size() > kMaxPassword) throw Error(QStringLiteral("Hasło jest za długie"));
}

// Who may change a user's password or names: the user, the owner, or an administrator for
// anyone but the owner.
void requireUserOrAdmin(Call& c, int idTuh) {
    if (idTuh == c.session.idTuh || c.session.grupa == 0) return;
    if (c.session.grupa == 1 && idTuh != 0) return;
    throw Error(QStringLiteral("Brak uprawnień do zmiany danych innego użytkownika"));
}

QVariant textOrNull(const QString& s) {
    return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

} // namespace

void addAccounts(server::Registry& r) {
    add(r, "Logowanie", 4, [](Call& c) {
        const SignIn s = signIn(c, c.text(0), c.text(1), c.text(2));
        if (s.code >= 0) c.sessions.bind(c.session, s.idInst, s.code, s.grupa);
        return QJsonArray{c.text(3), QString::number(s.code)};
    });

    add(r, "GetUserJSON", 3, [](Call& c) {
        const SignIn s = signIn(c, c.text(0), c.text(1), c.text(2));
        if (s.code < 0) return QJsonArray{c.text(2), QString()};
        c.sessions.bind(c.session, s.idInst, s.code, s.grupa);
        return QJsonArray{c.text(2), QString::fromUtf8(QJsonDocument(s.user).toJson(QJsonDocument::Compact))};
    });

    add(r, "UtworzKonto", 3, [](Call& c) {
        const QString login = c.text(1).trimmed();
        const QString password = c.text(2);
        if (c.config.mustUpdate.contains(c.text(0)))
            return QJsonArray{password, QString::number(kMustUpdate)};
        if (login.isEmpty() || textLength(login) > 80)
            throw Error(QStringLiteral("Login musi mieć od 1 do 80 znaków"));
        checkPassword(password);
        const QString lc = loginKey(login);
        auto taken = [&] {
            return scalar(c.db, QStringLiteral("SELECT 1 FROM tuh WHERE login_lc = ?"), {lc}).isValid();
        };
        if (taken()) return QJsonArray{password, QStringLiteral("0")};
        const QByteArray hash = server::hashPassword(password, c.config.passwordCost);
        int idInst = 0;
        try {
            c.db.transaction([&] {
                idInst = int(store::nextCounter(c.db, 0, QStringLiteral("INST")));
                exec(c.db, QStringLiteral("INSERT INTO tenants (id_inst, created_ms) VALUES (?, ?)"),
                     {idInst, nowMs()});
                exec(c.db,
                     QStringLiteral("INSERT INTO tuh (id_app, id_inst, id_tuh, email, login, login_lc, "
                                    "haslo_hash, id_dzl, "
                                    "grupa, akt) VALUES (?, ?, 0, ?, ?, ?, ?, 0, 0, 1)"),
                     {wire::kAppId, idInst, login, login, lc, QString::fromLatin1(hash)});
            });
        } catch (const Error&) {
            if (taken()) return QJsonArray{password, QStringLiteral("0")}; // lost a race for the same login
            throw;
        }
        c.sessions.bind(c.session, idInst, 0, 0);
        return QJsonArray{password, QString::number(idInst)};
    });

    add(r, "ZmianaHasla", 4, [](Call& c) {
        requireTenant(c, 1);
        const int idTuh = intArg(c, 2, QStringLiteral("ID_TUH"));
        requireUserOrAdmin(c, idTuh);
        checkPassword(c.text(3));
        const QByteArray hash = server::hashPassword(c.text(3), c.config.passwordCost);
        QSqlQuery q =
            exec(c.db,
                 QStringLiteral("UPDATE tuh SET haslo_hash = ?, temp_hash = NULL, temp_until_ms = NULL "
                                "WHERE id_inst = ? AND id_tuh = ?"),
                 {QString::fromLatin1(hash), c.session.idInst, idTuh});
        return QJsonArray{c.text(2), c.text(3), boolText(q.numRowsAffected() > 0)};
    });

    add(r, "KasujKonto", 1, [](Call& c) {
        requireTenant(c, 0);
        if (c.session.grupa != 0) throw Error(QStringLiteral("Tylko właściciel może usunąć konto"));
        const int inst = c.session.idInst;
        c.db.transaction([&] {
            // Mails to the account's users (pending ones may hold a temporary password) and their
            // rate counts go with the account; the outbox keeps no other link to a tenant.
            const QString users = QStringLiteral("SELECT login_lc FROM tuh WHERE id_inst = ?");
            exec(c.db, QStringLiteral("DELETE FROM mail_outbox WHERE recipient IN (%1)").arg(users), {inst});
            exec(c.db,
                 QStringLiteral("DELETE FROM mail_rate WHERE scope = 'A' AND key_text IN (%1)").arg(users),
                 {inst});
            for (const char* t : {"pic", "rzd", "lwp", "kwp", "rsr", "klog", "counters", "tuh",
                                  "firm_settings", "inspection_schedule", "digest_claims"})
                exec(c.db, QStringLiteral("DELETE FROM %1 WHERE id_inst = ?").arg(QLatin1String(t)), {inst});
            exec(c.db, QStringLiteral("DELETE FROM sessions WHERE id_inst = ? AND id <> ?"),
                 {inst, c.session.id});
            exec(c.db, QStringLiteral("DELETE FROM tenants WHERE id_inst = ?"), {inst});
        });
        c.sessions.unbind(c.session);
        return QJsonArray{boolText(true)};
    });

    add(r, "UpdateProfil", 4, [](Call& c) {
        requireTenant(c, 0);
        const int idTuh = intArg(c, 1, QStringLiteral("ID_TUH"));
        requireUserOrAdmin(c, idTuh);
        const QString imie = c.text(2), nazwisko = c.text(3);
        if (textLength(imie) > 50)
            throw Error(QStringLiteral("Wartość pola IMIE jest za długa (dozwolone 50 znaków)"));
        if (textLength(nazwisko) > 50)
            throw Error(QStringLiteral("Wartość pola NAZWISKO jest za długa (dozwolone 50 znaków)"));
        QSqlQuery q = exec(
            c.db, QStringLiteral("UPDATE tuh SET imie = ?, nazwisko = ? WHERE id_inst = ? AND id_tuh = ?"),
            {textOrNull(imie), textOrNull(nazwisko), c.session.idInst, idTuh});
        if (q.numRowsAffected() <= 0) throw Error(QStringLiteral("Nie znaleziono użytkownika"));
        return QJsonArray{imie, nazwisko, boolText(true)};
    });

    add(r, "CheckUser", 3, [](Call& c) {
        requireTenant(c, 1);
        const QString lc = loginKey(c.text(2));
        const bool exists =
            !lc.isEmpty() &&
            scalar(c.db, QStringLiteral("SELECT 1 FROM tuh WHERE login_lc = ?"), {lc}).isValid();
        return QJsonArray{c.text(2), boolText(exists)};
    });

    add(r, "IsAccouter", 2, [](Call& c) {
        requireTenant(c, 1);
        const QVariant id =
            scalar(c.db, QStringLiteral("SELECT MIN(id_tuh) FROM tuh WHERE id_inst = ? AND grupa = 2"),
                   {c.session.idInst});
        return QJsonArray{QString::number(id.isValid() ? id.toInt() : -1)};
    });

    add(r, "KodLog", 5, [](Call& c) {
        requireTenant(c, 1);
        static const QRegularExpression code(QStringLiteral("^K[0-9]{4}\\z"));
        if (!code.match(c.text(2)).hasMatch())
            throw Error(QStringLiteral("Niepoprawny kod dziennika: %1").arg(c.text(2)));
        const QString opis = c.text(3);
        if (textLength(opis) > 255)
            throw Error(QStringLiteral("Opis wpisu dziennika jest za długi (dozwolone 255 znaków)"));
        const QVariant id = scalar(
            c.db,
            QStringLiteral("INSERT INTO klog (id_inst, id_tuh, kod, opis, at_ms) VALUES (?, ?, ?, ?, ?) "
                           "RETURNING id"),
            {c.session.idInst, c.session.idTuh, c.text(2), textOrNull(opis), nowMs()});
        return QJsonArray{c.text(4), QString::number(id.toLongLong())};
    });
}

} // namespace vx::methods
