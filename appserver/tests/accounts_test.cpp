// Accounts: creation, sign-in results, the user record, passwords, lockout, profile, the
// activity log and deleting the whole account.
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QJsonDocument>

using namespace vx;
using namespace vx::test;

namespace {

class Accounts : public ServerTest {
protected:
    // Starts the server with OLD01 and OLD02 listed as applications that must update, so a sign-in
    // naming OLD02 below is answered -5.
    QStringList serverArgs() const override { return {"--must-update", "OLD01,OLD02"}; }
};

TEST_P(Accounts, CreationAndSignInResults) {
    Account a = createAccount(server->port(), "Jan.Kowalski@Firma.pl", "Haslo#123");
    // The owner: ID_TUH 0, role 0, application wire::kAppId; the password stored only as argon2id.
    EXPECT_EQ(server->row("SELECT id_tuh, grupa, id_app FROM tuh WHERE id_inst = ?", {a.idInst}),
              (QVariantList{0, 0, wire::kAppId}));
    const QString hash =
        server->scalar("SELECT haslo_hash FROM tuh WHERE id_inst = ?", {a.idInst}).toString();
    EXPECT_TRUE(hash.startsWith("$argon2id$")) << hash.toStdString();
    EXPECT_FALSE(hash.contains("Haslo#123"));
    // Logins are unique in any letter case.
    Client c(server->port());
    // Creating an account whose login differs only in letter case is answered "0", and no second
    // account is made under that login.
    EXPECT_EQ(c.text("UtworzKonto", {wire::kAppId, "jan.kowalski@firma.PL", "inne"}), "0");
    Account b = createAccount(server->port(), "druga@firma.pl");
    // Tenant ids grow with each account created.
    EXPECT_GT(b.idInst, a.idInst);

    struct Case {
        const char* name;
        QStringList args;
        QString expected;
    };
    // Sign-in results as these cases show them: 0 signed in, -1 unknown or empty login, -3 wrong
    // password, -5 application must update. The login matches in any case, but the password does
    // not: "haslo#123" is refused.
    const QList<Case> cases{
        {"signs in", {wire::kAppId, "jan.kowalski@firma.pl", "Haslo#123", ""}, "0"},
        {"login in other case", {wire::kAppId, "JAN.KOWALSKI@FIRMA.PL", "Haslo#123", ""}, "0"},
        {"no such login", {wire::kAppId, "nikt@firma.pl", "Haslo#123", ""}, "-1"},
        {"empty login", {wire::kAppId, "", "Haslo#123", ""}, "-1"},
        {"wrong password", {wire::kAppId, "jan.kowalski@firma.pl", "haslo#123", ""}, "-3"},
        {"application must update", {"OLD02", "jan.kowalski@firma.pl", "Haslo#123", ""}, "-5"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.text("Logowanie", k.args), k.expected) << k.name;

    // An inactive account is refused after its password is proven.
    server->exec("UPDATE tuh SET akt = 0 WHERE id_inst = ?", {b.idInst});
    // The inactive account answers -4 only with its right password. With a wrong one it answers
    // -3, like any account, so its state is not revealed without the password.
    EXPECT_EQ(c.text("Logowanie", {wire::kAppId, b.login, b.password, ""}), "-4");
    EXPECT_EQ(c.text("Logowanie", {wire::kAppId, b.login, "zle", ""}), "-3");
}

TEST_P(Accounts, UserRecordOnlyForTheRightPassword) {
    Account a = createAccount(server->port(), "profil@firma.pl", "Haslo#1");
    Client c(server->port());
    // A wrong password gets an empty answer, not an error status.
    EXPECT_EQ(c.text("GetUserJSON", {wire::kAppId, "profil@firma.pl", "zle"}), QString());
    // The login matches here in any letter case as well.
    const QString json = c.text("GetUserJSON", {wire::kAppId, "PROFIL@firma.pl", "Haslo#1"});
    const QJsonObject u = QJsonDocument::fromJson(json.toUtf8()).object();
    for (const char* key : {"ID_APP", "ID_INST", "ID_TUH", "ID_DZL", "EMAIL", "LOGIN", "HASLO", "IMIE",
                            "NAZWISKO", "GRUPA", "AKT"})
        EXPECT_TRUE(u.contains(key)) << key;
    EXPECT_EQ(u["ID_INST"].toInt(), a.idInst);
    // The record returns the password as it was sent, not the stored argon2id hash.
    EXPECT_EQ(u["HASLO"].toString(), "Haslo#1");
    EXPECT_EQ(u["GRUPA"].toInt(), 0);
    EXPECT_EQ(u["AKT"].toInt(), 1);
    // GetUserJSON signed the session in.
    EXPECT_TRUE(c.get("GetRejestr", {QString::number(a.idInst)}).ok());
}

TEST_P(Accounts, PasswordChangeProfileAndActivityLog) {
    Account a = createAccount(server->port(), "zmiana@firma.pl", "Stare#1");
    const QString inst = QString::number(a.idInst);
    // The arguments are application, tenant, ID_TUH 0 (the owner) and the new password. The answer
    // is "0", the new password and "true".
    EXPECT_EQ(a.client->call("ZmianaHasla", {wire::kAppId, inst, "0", "Nowe#2"}),
              (QJsonArray{"0", "Nowe#2", "true"}));
    Client c(server->port());
    EXPECT_EQ(c.text("Logowanie", {wire::kAppId, a.login, "Stare#1", ""}), "-3");
    EXPECT_EQ(c.text("Logowanie", {wire::kAppId, a.login, "Nowe#2", ""}), "0");
    // No user 99 exists in this tenant, so the change is refused with "false" and not with an
    // error status.
    EXPECT_EQ(a.client->text("ZmianaHasla", {wire::kAppId, inst, "99", "x"}), "false");

    // Polish letters are stored and read back unchanged.
    a.client->call("UpdateProfil", {inst, "0", QStringLiteral("Łucja"), QStringLiteral("Żółć")});
    EXPECT_EQ(server->row("SELECT imie, nazwisko FROM tuh WHERE id_inst = ?", {a.idInst}),
              (QVariantList{QStringLiteral("Łucja"), QStringLiteral("Żółć")}));
    // A 51-character first name is refused with status 500.
    EXPECT_EQ(a.client->get("UpdateProfil", {inst, "0", QString(51, 'x'), ""}).status, 500);

    // CheckUser finds the login within the tenant in any letter case.
    EXPECT_EQ(a.client->text("CheckUser", {wire::kAppId, inst, "ZMIANA@firma.pl"}), "true");
    EXPECT_EQ(a.client->text("CheckUser", {wire::kAppId, inst, "nikt@firma.pl"}), "false");
    // With no role-2 user in the tenant IsAccouter answers -1. Once one is added, it answers that
    // user's ID_TUH.
    EXPECT_EQ(a.client->text("IsAccouter", {wire::kAppId, inst}), "-1");
    auto user = addUser(*server, a, "ksiegowa@firma.pl", 2);
    // login_lc holds the login in lower case, which is what the lookup here relies on.
    const int idUser = server->scalar("SELECT id_tuh FROM tuh WHERE login_lc = 'ksiegowa@firma.pl'").toInt();
    EXPECT_GE(idUser, 1);
    EXPECT_EQ(a.client->text("IsAccouter", {wire::kAppId, inst}), QString::number(idUser));

    const QJsonArray log =
        a.client->call("KodLog", {wire::kAppId, inst, "K0001", "Poprawne logowanie do aplikacji", "0"});
    // The answer has two items: the echoed last input and the key of the new klog row.
    ASSERT_EQ(log.size(), 2);
    const int key = log[1].toString().toInt();
    EXPECT_GT(key, 0);
    EXPECT_EQ(server->row("SELECT id_inst, kod, opis FROM klog WHERE id = ?", {key}),
              (QVariantList{a.idInst, "K0001", "Poprawne logowanie do aplikacji"}));
    // A code not shaped like "K0001" is refused with status 500 and nothing is logged.
    EXPECT_EQ(a.client->get("KodLog", {wire::kAppId, inst, "K1; DROP", "x", "0"}).status, 500);
}

// Guessing slows down the guesser's address for that login, not the login: past a few failures
// an attempt from that address is refused unchecked, with the reason in Polish, whatever its
// password, and each further failure makes the wait longer; the owner signs in from elsewhere.
TEST_P(Accounts, GuessingSlowsTheGuessersAddressNotTheLogin) {
    Account a = createAccount(server->port(), "cel@firma.pl", "Dobre#1");
    Client guesser(server->port());
    guesser.setSourceAddress("127.0.0.2");
    Client owner(server->port());
    owner.setSourceAddress("127.0.0.3");
    auto signIn = [](Client& c, const QString& login, const QString& password) {
        return c.call("Logowanie", {wire::kAppId, login, password, ""});
    };
    const auto slowed = [](int minutes) {
        return QJsonArray{
            QStringLiteral("Zbyt wiele nieudanych prób logowania — spróbuj za %1 min").arg(minutes), "-3"};
    };
    // Six failures are each checked, answered with an empty message and -3. The seventh attempt
    // from that address is refused unchecked even with the right password.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(signIn(guesser, a.login, "zle"), (QJsonArray{"", "-3"}))
            << "failure " << i + 1 << " is checked";
    EXPECT_EQ(signIn(guesser, a.login, "Dobre#1"), slowed(1));
    // The throttle keys on the login in any case, so changing its case does not escape the wait.
    EXPECT_EQ(signIn(guesser, "CEL@firma.pl", "Dobre#1"), slowed(1));
    // GetUserJSON is refused from the slowed address as well, so it is no way around the wait.
    EXPECT_EQ(guesser.text("GetUserJSON", {wire::kAppId, a.login, "Dobre#1"}), QString());
    EXPECT_EQ(signIn(owner, a.login, "Dobre#1"), (QJsonArray{"", "0"}));

    // Zeroing until_ms ends every wait without the test sleeping.
    server->exec("UPDATE login_throttle SET until_ms = 0"); // the minute has passed
    EXPECT_EQ(signIn(guesser, a.login, "zle"), (QJsonArray{"", "-3"}));
    // The attempt after the wait is checked, but being a failure it slows the address again, now
    // for 2 minutes: the wait grows with each further failure.
    EXPECT_EQ(signIn(guesser, a.login, "zle"), slowed(2));
    server->exec("UPDATE login_throttle SET until_ms = 0");
    EXPECT_EQ(signIn(guesser, a.login, "Dobre#1"), (QJsonArray{"", "0"}))
        << "the right password after the wait";
}

// One address trying passwords on many logins is slowed as well, though no login had many
// failures; other addresses are not. Unknown logins are answered as such and not counted: sign-up
// asks that way whether a login is free.
TEST_P(Accounts, GuessingAcrossManyLoginsFromOneAddressIsSlowedToo) {
    std::vector<Account> accounts;
    for (int i = 0; i < 3; ++i)
        accounts.push_back(
            createAccount(server->port(), QStringLiteral("ktos%1@firma.pl").arg(i), "Dobre#1"));
    Client guesser(server->port());
    guesser.setSourceAddress("127.0.0.4");
    // Twelve tries on an unknown login are answered -1 and not counted, since the eleven failures
    // that follow are all still checked.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(guesser.text("Logowanie", {wire::kAppId, "nikt@firma.pl", "zle", ""}), "-1");
    // i % 3 spreads the eleven failures as 4, 4 and 3 over the three logins, each under the six a
    // single login allows.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(guesser.call("Logowanie", {wire::kAppId, accounts[size_t(i % 3)].login, "zle", ""}),
                  (QJsonArray{"", "-3"}))
            << "failure " << i + 1 << " is checked";
    // The twelfth attempt, on a login with only 3 failures, is refused. The address's total of 11
    // failures is what slows it.
    EXPECT_EQ(guesser.call("Logowanie", {wire::kAppId, accounts[2].login, "Dobre#1", ""}),
              (QJsonArray{"Zbyt wiele nieudanych prób logowania — spróbuj za 1 min", "-3"}));
    Client other(server->port());
    other.setSourceAddress("127.0.0.5");
    EXPECT_EQ(other.text("Logowanie", {wire::kAppId, accounts[2].login, "Dobre#1", ""}), "0");
}

TEST_P(Accounts, OnlyTheOwnerDeletesTheAccountAndEverythingGoes) {
    Account a = createAccount(server->port(), "usun@firma.pl");
    Account keep = createAccount(server->port(), "zostaje@firma.pl");
    const QString inst = QString::number(a.idInst);
    // A role-1 user of the tenant to be deleted, used to show that only the owner may delete.
    auto admin = addUser(*server, a, "admin@firma.pl", 1);
    // Some data in every table.
    for (Account* acc : {&a, &keep}) {
        const QString i = QString::number(acc->idInst);
        MemTable r = emptyRecord(*acc->client, "GetPolaRSR", acc->idInst, "mtPolaRSR");
        r.append();
        r.field(u"ID_INST").setAsInteger(acc->idInst);
        r.field(u"ID_RSR").setAsInteger(newId(*acc->client, "RSR"));
        r.post();
        ASSERT_EQ(acc->client->apply("ApplyChangesPolaRSR", r), QString());
        acc->client->call("KodLog", {wire::kAppId, i, "K0001", "x", "0"});
    }
    // The fingerprint covers the whole database; equal fingerprints after a refusal mean the
    // refusal changed nothing.
    const QString before = server->fingerprint();
    EXPECT_EQ(admin->get("KasujKonto", {inst}).status, 500);
    EXPECT_EQ(server->fingerprint(), before);
    // The owner of another tenant may not delete this one either.
    EXPECT_EQ(keep.client->get("KasujKonto", {inst}).status, 500);
    EXPECT_EQ(server->fingerprint(), before);

    EXPECT_EQ(a.client->text("KasujKonto", {inst}), "true");
    for (const char* t : {"tenants", "tuh", "rsr", "klog", "counters"})
        EXPECT_EQ(
            server->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id_inst = ?").arg(t), {a.idInst})
                .toInt(),
            0)
            << t;
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM rsr WHERE id_inst = ?", {keep.idInst}).toInt(), 1);
    // The administrator's login is now unknown (-1), so users of the tenant went with it.
    EXPECT_EQ(Client(server->port())
                  .text("Logowanie", {wire::kAppId, "admin@firma.pl", "Haslo#admin@firma.pl", ""}),
              "-1");
    // The administrator's session lost its tenant.
    EXPECT_NE(admin->get("GetRejestr", {inst}).status, 200);
    // The login is free again.
    EXPECT_GT(Client(server->port()).text("UtworzKonto", {wire::kAppId, "usun@firma.pl", "x"}).toInt(), 0);
}

// Each Accounts test runs once on SQLite and once on PostgreSQL, named by backendName.
INSTANTIATE_TEST_SUITE_P(Db, Accounts, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
