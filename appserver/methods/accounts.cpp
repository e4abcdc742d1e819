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

constexpr int kMaxPassword = 128;

// Sign-in results.
constexpr int kNoUser = -1, kWrongPassword = -3, kInactive = -4, kMustUpdate = -5;

// Password guessing is slowed per login and address, and per address over all logins, not per
// login alone: a lock of the login for everyone would let anyone who knows a colleague's login
// keep them out. Past a few free failures each further one makes the next attempt wait, longer
// each time; a failure an hour after the last one starts the count afresh.
constexpr int kFreePerLoginAndAddress = 5;
constexpr int kFreePerAddress = 10;
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kLongestWaitMs = 15 * kMinuteMs;
constexpr qint64 kForgetAfterMs = 60 * kMinuteMs;

QString loginKey(const QString& login) {
    return login.trimmed().toLower();
}

struct Throttle {
    QString pair, address; // the subjects counted
    qint64 waitMs = 0;     // > 0: refused, the next attempt after this long
};

Throttle throttleOf(Call& c, const QString& lc) {
    Throttle t;
    const QString address = c.address.isEmpty() ? QStringLiteral("?") : c.address.left(64);
    t.address = QStringLiteral("a ") + address;
    t.pair = QStringLiteral("l ") + address + u' ' + lc.left(120);
    const qint64 now = nowMs();
    for (const QString& subject : {t.pair, t.address}) {
        const QVariant until =
            scalar(c.db, QStringLiteral("SELECT until_ms FROM login_throttle WHERE subject = ?"), {subject});
        if (until.isValid()) t.waitMs = std::max(t.waitMs, until.toLongLong() - now);
    }
    return t;
}

// Counts an attempt against both subjects before its password is checked, so that attempts sent
// in parallel cannot all pass as the first; a successful one is taken back from the address.
void countAttempt(Call& c, const Throttle& t) {
    const qint64 now = nowMs();
    for (const auto& [subject, free] :
         {std::pair{t.pair, kFreePerLoginAndAddress}, {t.address, kFreePerAddress}}) {
        const int failures =
            scalar(
                c.db,
                QStringLiteral(
                    "INSERT INTO login_throttle (subject, failures, last_ms, until_ms) VALUES (?, 1, ?, 0) "
                    "ON CONFLICT (subject) DO UPDATE SET failures = CASE WHEN login_throttle.last_ms < ? "
                    "THEN 1 ELSE login_throttle.failures + 1 END, last_ms = excluded.last_ms "
                    "RETURNING failures"),
                {subject, now, now - kForgetAfterMs})
                .toInt();
        if (failures > free) {
            const qint64 wait = std::min(kLongestWaitMs, kMinuteMs << std::min(failures - free - 1, 8));
            exec(c.db, QStringLiteral("UPDATE login_throttle SET until_ms = ? WHERE subject = ?"),
                 {now + wait, subject});
        }
    }
}

void forgiveAttempt(Call& c, const Throttle& t) {
    exec(c.db, QStringLiteral("DELETE FROM login_throttle WHERE subject = ?"), {t.pair});
    exec(c.db,
         QStringLiteral(
             "UPDATE login_throttle SET failures = failures - 1, until_ms = CASE WHEN failures - 1 > ? "
             "THEN until_ms ELSE 0 END WHERE subject = ? AND failures > 0"),
         {kFreePerAddress, t.address});
}

QString throttleMessage(qint64 waitMs) {
    return QStringLiteral("Zbyt wiele nieudanych prób logowania — spróbuj za %1 min")
        .arg(std::max<qint64>(1, (waitMs + kMinuteMs - 1) / kMinuteMs));
}

struct SignIn {
    int code = kNoUser; // ID_TUH, or a refusal
    int idInst = 0;
    int grupa = -1;
    QJsonObject user;
    QString refusal; // why the attempt was not even checked (too many failures lately)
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
    const Throttle throttle = throttleOf(c, lc);
    if (throttle.waitMs > 0) {
        r.code = kWrongPassword;
        r.refusal = throttleMessage(throttle.waitMs);
        return r;
    }
    QSqlQuery q = exec(
        c.db,
        QStringLiteral("SELECT id_app, id_inst, id_tuh, id_dzl, email, login, imie, nazwisko, grupa, akt, "
                       "haslo_hash, temp_hash, temp_until_ms FROM tuh WHERE login_lc = ?"),
        {lc});
    // An unknown login is answered as such (sign-up asks this way whether a login is free), so
    // only passwords tried on logins that exist are counted.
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
    q.finish(); // no read left open on SQLite when the count below writes
    countAttempt(c, throttle);
    bool viaTemporary = false;
    bool ok = password.size() <= kMaxPassword && server::verifyPassword(hash, password);
    if (!ok && password.size() <= kMaxPassword && !tempHash.isEmpty() && tempUntil > nowMs()) {
        ok = server::verifyPassword(tempHash, password);
        viaTemporary = ok;
    }
    if (!ok) {
        r.code = kWrongPassword;
        return r;
    }
    forgiveAttempt(c, throttle);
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
        // The in/out value carries the reason of a refusal; a client that does not look at it
        // still sees a wrong password.
        return QJsonArray{s.refusal.isEmpty() ? c.text(3) : s.refusal, QString::number(s.code)};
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
            // The schedule first: its rows take the firm's due dates with them, so deleting the
            // events and columns after it has no due date left to keep.
            for (const char* t : {"inspection_schedule", "pic", "rzd", "lwp", "kwp", "rsr", "klog",
                                  "counters", "history", "trash", "tuh", "firm_settings", "digest_claims"})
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
