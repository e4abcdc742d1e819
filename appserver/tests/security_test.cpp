// Tenancy and roles are the server's: every call naming another tenant, every change beyond the
// caller's role and every hostile owner condition is refused, and nothing changes.
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QJsonDocument>

using namespace vx;
using namespace vx::test;

namespace {

// Fixture with two separate tenants, a and b, each holding one record of its own. It also holds
// three more users inside a's tenant, added with group values 1, 2 and 3 and kept as admin, user
// and guest. Every test starts from this state on the backend chosen by the suite parameter.
class Security : public ServerTest {
protected:
    void SetUp() override {
        // The base SetUp must run first: createAccount needs server->port(), so the server has to
        // exist before any account is made.
        ServerTest::SetUp();
        a = createAccount(server->port(), "firma.a@przyklad.pl");
        b = createAccount(server->port(), "firma.b@przyklad.pl");
        // The instance keys are kept as text because every wire method below takes its arguments
        // as strings.
        ia = QString::number(a.idInst);
        ib = QString::number(b.idInst);
        // Each seed record is added through its own tenant's client, so colA belongs to a and
        // cardB belongs to b.
        colA = add(*a.client, a.idInst, "RSR", {});
        cardB = add(*b.client, b.idInst, "KWP", {{"NAZWA", "Karta B"}});
        admin = addUser(*server, a, "admin@firma-a.pl", 1);
        user = addUser(*server, a, "user@firma-a.pl", 2);
        guest = addUser(*server, a, "gosc@firma-a.pl", 3);
    }
    // Adds one record through ApplyChangesPola<code> and returns its key. It takes an empty layout
    // from emptyRecord and a fresh key from newId, sets ID_INST and ID_<code>, then sets the
    // optional values. An apply answer other than the empty string fails the test through
    // EXPECT_EQ, but the key is still returned.
    static int add(Client& c, int inst, const QString& code, const QList<QPair<QString, QVariant>>& values) {
        MemTable t = emptyRecord(c, "GetPola" + code, inst, "mtPola" + code);
        const int id = newId(c, code);
        t.append();
        t.field(u"ID_INST").setAsInteger(inst);
        t.field("ID_" + code).setAsInteger(id);
        for (const auto& [f, v] : values)
            t.field(f).setValue(v);
        t.post();
        EXPECT_EQ(c.apply("ApplyChangesPola" + code, t), QString());
        return id;
    }
    // A new-record change set of a table, as the caller would build it.
    static QJsonObject newRow(Client& c, int loadInst, const QString& code, int rowInst, int key,
                              const QList<QPair<QString, QVariant>>& values) {
        // The layout is loaded on loadInst while the row's ID_INST is rowInst. A caller can
        // therefore build, on its own tenant, a change set whose row names another tenant.
        MemTable t = c.load("GetPola" + code, {QString::number(loadInst), "0"}, "mtPola" + code);
        t.append();
        t.field(u"ID_INST").setAsInteger(rowInst);
        t.field("ID_" + code).setAsInteger(key);
        for (const auto& [f, v] : values)
            t.field(f).setValue(v);
        t.post();
        return deltasOf(t).toJson();
    }
    // A non-200 answer counts as refused only when it carries an error text or its body mentions
    // SessionExpired. A 200 answer counts as refused only when the last element of its result
    // array is false. Any other answer counts as accepted.
    static bool refused(const Answer& r) {
        if (r.status != 200) return !r.error().isEmpty() || r.body.contains("SessionExpired");
        const QJsonArray res = r.result();
        return !res.isEmpty() && res.last() == QJsonValue(false); // a deletion answering false
    }
    Account a, b;
    QString ia, ib;
    // Keys of the two seed records; they stay zero until SetUp fills them.
    int colA = 0, cardB = 0;
    std::unique_ptr<Client> admin, user, guest;
};

// All change sets are built first with the clients that may still read the rows. Each case is then
// fired in turn. After every case the fingerprint must equal the one taken before the loop, so a
// case that reports a refusal but still writes fails as well.
TEST_P(Security, CrossTenantAndRoleEscalationAttemptsChangeNothing) {
    // B's copy of A's column row, to modify and delete it through a change set.
    MemTable aRow = a.client->load("GetPolaRSR", {ia, QString::number(colA)}, "mtPolaRSR");
    // The modification is made by a's own client on a's row; replaying it through b checks that
    // the server ignores whose change set it claims to be.
    aRow.edit();
    aRow.field(u"ULICA").setAsString("przejęta");
    aRow.post();
    const QJsonObject modifyA = deltasOf(aRow).toJson();
    MemTable aDel = a.client->load("GetPolaRSR", {ia, QString::number(colA)}, "mtPolaRSR");
    aDel.deleteRecord();
    const QJsonObject deleteA = deltasOf(aDel).toJson();
    MemTable owner = a.client->load("GetListaTUH", {ia, "0"}, "mtListaTUH");
    // The row with ID_TUH 0 is the one the later cases treat as the owner (ownerTuh); takeOwner
    // gives it a new password and GRUPA 1.
    ASSERT_TRUE(owner.locate(u"ID_TUH", 0));
    owner.edit();
    owner.field(u"HASLO").setAsString("Przejete#1");
    owner.field(u"GRUPA").setAsInteger(1);
    owner.post();
    const QJsonObject takeOwner = deltasOf(owner).toJson();
    // The user's own client loads the list and raises its own GRUPA to 1, so the promotion is
    // built exactly as that user could send it.
    MemTable self = user->load("GetListaTUH", {ia, "0"}, "mtListaTUH");
    ASSERT_TRUE(self.locate(u"LOGIN", "user@firma-a.pl"));
    self.edit();
    self.field(u"GRUPA").setAsInteger(1);
    self.post();
    const QJsonObject promoteSelf = deltasOf(self).toJson();
    MemTable second = a.client->load("GetListaTUH", {ia, "0"}, "mtListaTUH");
    second.append();
    // The new row takes ID_TUH 0 and GRUPA 0, the same ID_TUH value as the existing owner row.
    for (const auto& [f, v] : QList<QPair<QString, QVariant>>{{"ID_APP", wire::kAppId},
                                                              {"ID_INST", a.idInst},
                                                              {"ID_TUH", 0},
                                                              {"LOGIN", "drugi.wlasciciel@x.pl"},
                                                              {"HASLO", "Haslo#1"},
                                                              {"GRUPA", 0}})
        second.field(f).setValue(v);
    second.post();
    const QJsonObject secondOwner = deltasOf(second).toJson();
    const int ownerTuh = 0;

    // A client on the same port that never signs in.
    Client anonymous(server->port());
    // Each case pairs a name for failure messages with a deferred call. The lambdas capture by
    // reference, so the change sets, clients and keys above are used at call time. Any newRow
    // inside a lambda loads its layout only when that case runs.
    struct Case {
        const char* name;
        std::function<Answer()> attempt;
    };
    const QList<Case> cases{
        {"B lists A's register", [&] { return b.client->get("GetRejestr", {ia}); }},
        {"B reads A's column",
         [&] {
             return b.client->get("GetPolaRSR", {ia, QString::number(colA)});
         }},
        {"B reads A's users",
         [&] {
             return b.client->get("GetListaTUH", {ia, "0"});
         }},
        {"B asks A's pick list", [&] { return b.client->get("ListaTyp", {ia}); }},
        {"B inserts a row of A",
         [&] {
             // B builds the row on its own tenant's layout but sets ID_INST to a's tenant, with
             // key 500.
             return b.client->post("ApplyChangesPolaRSR",
                                   {newRow(*b.client, b.idInst, "RSR", a.idInst, 500, {})});
         }},
        {"B modifies A's row", [&] { return b.client->post("ApplyChangesPolaRSR", {modifyA}); }},
        {"B deletes A's row by change set", [&] { return b.client->post("ApplyChangesRejestr", {deleteA}); }},
        {"B deletes A's row",
         [&] {
             return b.client->get("UsunRSR", {ia, QString::number(colA), ""});
         }},
        {"B numbers for A",
         [&] {
             // A number taken here would come from a's sequence; the fingerprint check after the
             // case catches any such change.
             return b.client->get("NumNext", {ia, "2025"});
         }},
        {"B makes positions on A's column",
         [&] {
             return b.client->get("GenerujPozycjeLWP", {ia, "1", QString::number(colA)});
         }},
        {"B deletes A's account", [&] { return b.client->get("KasujKonto", {ia}); }},
        {"B changes A's password",
         [&] {
             return b.client->get("ZmianaHasla", {wire::kAppId, ia, "0", "x"});
         }},
        {"B writes A's log",
         [&] {
             return b.client->get("KodLog", {wire::kAppId, ia, "K0001", "x", "0"});
         }},
        {"A mounts B's card",
         [&] {
             // The row itself lies in a's tenant; only its ID_KWP points across, at b's card.
             return a.client->post("ApplyChangesPolaLWP", {newRow(*a.client, a.idInst, "LWP", a.idInst, 600,
                                                                  {{"ID_KWP", cardB}, {"ID_RSR", colA}})});
         }},
        {"A's attachment on B's card",
         [&] {
             return a.client->post("ApplyChangesPolaPIC",
                                   {newRow(*a.client, a.idInst, "PIC", a.idInst, 601, {{"ID_KWP", cardB}})});
         }},
        {"not signed in", [&] { return anonymous.get("GetRejestr", {ia}); }},
        {"not signed in, key", [&] { return anonymous.get("GetNewId", {"RSR"}); }},
        {"guest adds a column",
         [&] {
             // The guest loads the layout in its own tenant; the refusal has to come from the
             // apply, not from the load.
             return guest->post("ApplyChangesPolaRSR", {newRow(*guest, a.idInst, "RSR", a.idInst, 700, {})});
         }},
        {"guest adds an event",
         [&] {
             return guest->post("ApplyChangesPolaRZD", {newRow(*guest, a.idInst, "RZD", a.idInst, 701,
                                                               {{"ID_RSR", colA}, {"ID_LZD", 2}})});
         }},
        {"guest deletes a column",
         [&] {
             return guest->get("UsunRSR", {ia, QString::number(colA), ""});
         }},
        {"guest takes a key", [&] { return guest->get("GetNewId", {"RZD"}); }},
        {"user adds a column",
         [&] {
             return user->post("ApplyChangesPolaRSR", {newRow(*user, a.idInst, "RSR", a.idInst, 702, {})});
         }},
        {"user adds a card",
         [&] {
             return user->post("ApplyChangesPolaKWP", {newRow(*user, a.idInst, "KWP", a.idInst, 703, {})});
         }},
        {"user promotes self", [&] { return user->post("ApplyChangesListaTUH", {promoteSelf}); }},
        {"user deletes a user",
         [&] {
             return user->get("UsunTUH", {ia, "3", ""});
         }},
        {"user changes the owner's password",
         [&] {
             return user->get("ZmianaHasla", {wire::kAppId, ia, "0", "x"});
         }},
        {"admin takes over the owner", [&] { return admin->post("ApplyChangesListaTUH", {takeOwner}); }},
        {"admin deletes the owner",
         [&] {
             return admin->get("UsunTUH", {ia, QString::number(ownerTuh), ""});
         }},
        {"admin changes the owner's password",
         [&] {
             return admin->get("ZmianaHasla", {wire::kAppId, ia, "0", "x"});
         }},
        {"admin deletes the account", [&] { return admin->get("KasujKonto", {ia}); }},
        {"owner creates a second owner",
         [&] { return a.client->post("ApplyChangesListaTUH", {secondOwner}); }},
        {"owner deletes self",
         [&] {
             return a.client->get("UsunTUH", {ia, "0", ""});
         }},
    };
    // One fingerprint serves every case, so no case may change anything, including cases whose
    // refusal is judged by status alone.
    const QString before = server->fingerprint();
    for (const Case& k : cases) {
        const Answer r = k.attempt();
        // On failure the message shows the case name, the HTTP status and the body as JSON.
        EXPECT_TRUE(refused(r)) << k.name << ": " << r.status << " "
                                << QJsonDocument(r.body).toJson().toStdString();
        EXPECT_EQ(server->fingerprint(), before) << k.name;
    }
    // The roles that may act still can: a user adds events, an administrator adds users.
    EXPECT_TRUE(
        user->post("ApplyChangesPolaRZD", {newRow(*user, a.idInst, "RZD", a.idInst, newId(*user, "RZD"),
                                                  {{"ID_RSR", colA}, {"ID_LZD", 2}})})
            .ok());
    // A fresh user with group 3 is made so the administrator has someone to delete. Its key is
    // read from the database by login_lc, and UsunTUH must answer true as its last element.
    addUser(*server, a, "nowy@firma-a.pl", 3);
    EXPECT_EQ(
        admin
            ->call("UsunTUH",
                   {ia,
                    QString::number(
                        server->scalar("SELECT id_tuh FROM tuh WHERE login_lc = 'nowy@firma-a.pl'").toInt()),
                    ""})
            .last(),
        QJsonValue(true));
}

// Each hostile condition goes as GetListaPic's second argument and must end in 500 with an error
// text. The list covers uppercase AND, a missing space, ID_PIC, trailing SQL or a comment, a
// number too long, a missing value, a bare value, "or" and a trailing newline.
TEST_P(Security, OwnerConditionIsParsedNeverPasted) {
    const QList<const char*> hostile{
        " and ID_RSR = 1 or 1=1",
        " and ID_RSR = 1; DROP TABLE pic",
        " AND ID_RSR = 1",
        " and ID_RSR=1",
        " and ID_PIC = 1",
        " and ID_RSR = 1 --",
        " and ID_RSR = 99999999999",
        " and ID_RSR = ",
        "1",
        " or 1=1",
        " and ID_RSR = 1\n",
    };
    for (const char* cond : hostile) {
        const Answer r = a.client->get("GetListaPic", {ia, QString::fromUtf8(cond)});
        EXPECT_EQ(r.status, 500) << cond;
        EXPECT_FALSE(r.error().isEmpty()) << cond;
    }
    // The accepted forms: empty, or " and " followed by ID_RSR, ID_KWP or ID_RZD, " = " and an
    // integer, which may be zero or negative.
    for (const char* cond : {"", " and ID_RSR = 1", " and ID_KWP = -5", " and ID_RZD = 0"})
        EXPECT_TRUE(a.client->get("GetListaPic", {ia, QString::fromUtf8(cond)}).ok()) << cond;
    // Five users remain: a's owner, b's owner and the three users added in SetUp.
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM tuh").toInt(), 5);
}

// Every test runs once on SQLite and once on Postgres, and backendName labels each run.
INSTANTIATE_TEST_SUITE_P(Db, Security, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
