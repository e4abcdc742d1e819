// The client layer against the real vexil-server: sign-in, the user record, a register record
// written through the single-record template and read back, a refused deletion, and a session that
// expires and is renewed by signing the remembered user in again.
#include "appserver/tests/testkit.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/CMobileVXSerwis.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "wire/wire.h"

#include <QApplication>

using namespace vx;

namespace {
// Client side of one user: it points the module at the given loopback port and builds the service
// over the module's methods client. Each construction repoints the global PolaLUZ at the newest
// client's record, and any LiveClient's destructor sets it back to null.
struct LiveClient {
    explicit LiveClient(int port, const QString& login, const QString& password) {
        user.LOGIN = login;
        user.HASLO = password;
        PolaLUZ = &user;
        module.SetHost(QStringLiteral("127.0.0.1"));
        module.SetPort(QString::number(port));
        module.SetProtocol(QStringLiteral("http"));
        module.TestConnection();
        service = TMobileVXSerwis::Create(module.GetServerMethodsClient());
    }
    ~LiveClient() { PolaLUZ = nullptr; }
    int signIn() {
        QString dataEx;
        // The login is lower-cased before sending. Only a non-negative answer loads the user
        // record and sets the globals IDInstance and IDTuh, which the tests then use as the tenant
        // key.
        const int r = service->Logowanie(wire::kAppId, user.LOGIN.toLower(), user.HASLO, dataEx);
        if (r >= 0) {
            service->GetUser(wire::kAppId, user.LOGIN.toLower(), user.HASLO, user);
            IDInstance = user.ID_INST;
            IDTuh = user.ID_TUH;
        }
        return r;
    }
    TPolaLUZ user;
    TClientModule1 module;
    IMobileVXSerwisPtr service;
};

// A fresh server with a new tenant on it, and a client of the tenant's owner (not yet signed in:
// a test may seed first).
struct Firm {
    // Members are built in declaration order: the account needs the server's port and the client
    // needs the account's login. The tests' structured bindings [server, owner, c] follow the same
    // order, so reordering the members breaks both.
    explicit Firm(const QString& login, const QStringList& serverArgs = {})
        : server(test::Backend::Sqlite, serverArgs), owner(test::createAccount(server.port(), login)),
          client(server.port(), owner.login, owner.password) {}
    TServerMethodsClient& methods() { return *client.module.GetServerMethodsClient(); }
    test::ServerProcess server;
    test::Account owner;
    LiveClient client;
};

// Collects messages sent to the toast sink; SetUp clears it, so each test counts only its own
// toasts.
QStringList toasts;
} // namespace

class LiveServer : public ::testing::Test {
protected:
    void SetUp() override {
        toasts.clear();
        ui::setToastSink([](const QString& m) { toasts << m; });
        // The global dmTabela points into dm for the length of one test. TearDown nulls it and
        // zeroes the tenant globals, so no test inherits another's signed-in tenant.
        dm = std::make_unique<TdmTabela>();
        dmTabela = dm.get();
    }
    void TearDown() override {
        ui::setToastSink(nullptr);
        dmTabela = nullptr;
        IDInstance = IDTuh = 0;
    }
    std::unique_ptr<TdmTabela> dm;
};

TEST_F(LiveServer, SignInLoadsTheUserAndWritesTheActivityLog) {
    test::ServerProcess server(test::Backend::Sqlite);
    test::Account owner = test::createAccount(server.port(), QStringLiteral("wlasciciel@firma.pl"));
    // The account was made with a lower-case login; signIn lower-cases this mixed-case one, so the
    // two match.
    LiveClient c(server.port(), QStringLiteral("Wlasciciel@Firma.pl"), owner.password);
    EXPECT_EQ(c.signIn(), 0) << "the owner is user 0";
    EXPECT_EQ(c.user.ID_INST, owner.idInst);
    EXPECT_EQ(c.user.GRUPA, 0);
    EXPECT_EQ(c.user.HASLO, owner.password) << "the password just proven comes back";
    EXPECT_GT(c.service->KodLog(TKodLog::klLogin, QStringLiteral("Poprawne logowanie do aplikacji")), 0);

    LiveClient wrong(server.port(), QStringLiteral("wlasciciel@firma.pl"), QStringLiteral("zle"));
    // A wrong password for a known login is expected to answer -3, and an unknown login -1.
    EXPECT_EQ(wrong.signIn(), -3);
    LiveClient nobody(server.port(), QStringLiteral("nikt@firma.pl"), QStringLiteral("x"));
    EXPECT_EQ(nobody.signIn(), -1);
}

TEST_F(LiveServer, RegisterRecordRoundTripAndARefusedDeletion) {
    test::ServerProcess server(test::Backend::Sqlite);
    test::Account owner = test::createAccount(server.port(), QStringLiteral("rejestr@firma.pl"));
    LiveClient c(server.port(), owner.login, owner.password);
    ASSERT_EQ(c.signIn(), 0);
    TServerMethodsClient& m = *c.module.GetServerMethodsClient();

    // Key 0 gives an empty template ready for an append.
    c.service->GetDataSet(dm->mtPolaRSR, QStringLiteral("ID_RSR"), QStringLiteral("0"));
    ASSERT_TRUE(dm->mtPolaRSR.isOpen());
    EXPECT_EQ(dm->mtPolaRSR.recordCount(), 0);
    const int id = m.GetNewId(QStringLiteral("RSR"));
    EXPECT_GT(id, 0);
    dm->mtPolaRSR.append();
    dm->mtPolaRSR.field(u"ID_INST").setAsInteger(IDInstance);
    dm->mtPolaRSR.field(u"ID_RSR").setAsInteger(id);
    dm->mtPolaRSR.field(u"NUMERID").setAsString("00001-2026");
    dm->mtPolaRSR.field(u"MIEJSCOWOSC").setAsString("Łódź");
    dm->mtPolaRSR.field(u"NGPS").setAsFloat(51.759445);
    dm->mtPolaRSR.field(u"DATAMTZ").setAsDateTime(toDateTime(QDate(2026, 5, 4)));
    QString error;
    // An empty error string is the success signal. The list reloaded below then checks the stored
    // key, Polish text, float and date.
    c.service->ApplyUpdatesDataSet(dm->mtPolaRSR, error);
    ASSERT_EQ(error, QString());

    MemTable list(QStringLiteral("mtRejestr"));
    c.service->GetDataSet(list, QString(), QString());
    ASSERT_TRUE(list.locate(u"ID_RSR", id));
    EXPECT_EQ(list.field(u"MIEJSCOWOSC").asString(), QStringLiteral("Łódź"));
    EXPECT_DOUBLE_EQ(list.field(u"NGPS").asFloat(), 51.759445);
    EXPECT_EQ(list.field(u"DATAMTZ").value().toDate(), QDate(2026, 5, 4));

    // A card mounted on the column cannot be deleted; the user sees the server's reason.
    server.exec(QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa) VALUES (?, 901, 'Gablota')"),
                {IDInstance});
    // Mounts card 901 on the new column. The answer is the number of positions made, returned as
    // text.
    EXPECT_EQ(m.GenerujPozycjeLWP(QString::number(IDInstance), QStringLiteral("901"), QString::number(id)),
              QStringLiteral("1"));
    QString unused;
    // The refusal reaches the user through the toast sink, not through the out string, which is
    // why toasts is checked.
    EXPECT_FALSE(c.service->UsunKWP(IDInstance, 901, unused));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first(), QStringLiteral("Nie można usunąć karty katalogowej: jest używana na słupie"));

    // Another tenant's key is refused by the server, not trusted from the client.
    QString foreign;
    // IDInstance + 1 is a tenant this user does not belong to, so both calls are expected to
    // throw.
    EXPECT_THROW(m.ListaTyp(QString::number(IDInstance + 1)), Error);
    EXPECT_THROW(c.service->UsunRSR(IDInstance + 1, id, foreign), Error);
}

// A deleted position of equipment: its history, the firm's journal, the trash, a restore and an
// erasure, through the client's calls.
TEST_F(LiveServer, HistoryAndTrashThroughTheClient) {
    // The column and the card are seeded straight into the database. The two positions made from
    // them are then deleted through the client so that they land in the trash.
    Firm firm(QStringLiteral("kosz@firma.pl"));
    auto& [server, owner, c] = firm;
    ASSERT_EQ(c.signIn(), 0);
    TServerMethodsClient& m = firm.methods();
    const QString inst = QString::number(IDInstance);
    server.exec(QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid) VALUES (?, 1, 'S1')"),
                {IDInstance});
    server.exec(QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa) VALUES (?, 901, 'Gablota')"),
                {IDInstance});
    // Card keys are separated by newlines, so "901\n901" mounts two positions of the same card and
    // the answer is "2".
    ASSERT_EQ(m.GenerujPozycjeLWP(inst, QStringLiteral("901\n901"), QStringLiteral("1")),
              QStringLiteral("2"));
    // The fresh server holds only these two positions, so MIN and MAX of id_lwp are their keys.
    const QList<int> positions{server.scalar(QStringLiteral("SELECT MIN(id_lwp) FROM lwp")).toInt(),
                               server.scalar(QStringLiteral("SELECT MAX(id_lwp) FROM lwp")).toInt()};
    QString error;
    for (const int p : positions)
        ASSERT_TRUE(m.UsunLWP(inst, QString::number(p), error)) << error.toStdString();

    // Copies a returned bundle into a MemTable so its rows and fields can be read.
    auto load = [](TFDJSONDataSetsPtr b) {
        MemTable t(QStringLiteral("mt"));
        updateDataSet(*b, t);
        return t;
    };
    MemTable his = load(m.GetHistoria(inst, QStringLiteral("LWP"), QString::number(positions[0])));
    ASSERT_EQ(his.recordCount(), 2);
    his.first();
    EXPECT_EQ(his.field(u"RODZAJ").asString(), QStringLiteral("D"));
    // The firm's journal, filtered to LWP, holds four entries for the two positions.
    EXPECT_EQ(load(m.GetDziennik(inst, {}, {}, QStringLiteral("0"), QStringLiteral("LWP"))).recordCount(), 4);
    MemTable kosz = load(m.GetKosz(inst));
    ASSERT_EQ(kosz.recordCount(), 2);
    kosz.first(); // the newest: the second position
    // Restores the newest entry, then erases the other one for good. Erasing that one a second
    // time fails with the "already gone" text.
    EXPECT_TRUE(m.PrzywrocZKosza(inst, QString::number(kosz.field(u"ID_KOSZ").asInteger()), error));
    EXPECT_EQ(error, QString());
    kosz.next();
    EXPECT_TRUE(m.UsunTrwale(inst, QString::number(kosz.field(u"ID_KOSZ").asInteger()), error));
    EXPECT_FALSE(m.UsunTrwale(inst, QString::number(kosz.field(u"ID_KOSZ").asInteger()), error));
    EXPECT_EQ(error, QStringLiteral("Nie ma już tego w koszu"));
    EXPECT_EQ(load(m.GetKosz(inst)).recordCount(), 0);
    // One position row is left and it is back out of the trash; the erased one is gone from the
    // table entirely.
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT COUNT(*) FROM lwp WHERE trash_id IS NULL")).toInt(), 1);
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT COUNT(*) FROM lwp")).toInt(), 1);
}

TEST_F(LiveServer, ExpiredSessionIsRenewedBySigningInAgain) {
    // The server gets a short session timeout. idle() below moves the stored last use back by
    // 60000 ms to pass it.
    Firm firm(QStringLiteral("sesja@firma.pl"),
              QStringList{QStringLiteral("--session-timeout"), QStringLiteral("1")});
    auto& [server, owner, c] = firm;
    ASSERT_EQ(c.signIn(), 0);
    TServerMethodsClient& m = firm.methods();
    // The server judges a session by its last use as stored; a minute's idleness written there is
    // what a real one looks like to it.
    auto idle = [&server = server, &c = c] {
        // The lambda init-captures server and c because structured bindings cannot be captured
        // directly before C++20.
        const QString id = c.module.DSRestConnection1.sessionId();
        ASSERT_EQ(server.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE id = ?"), {id}).toInt(),
                  1)
            << "the client's session is in the store";
        server.exec(QStringLiteral("UPDATE sessions SET last_use_ms = last_use_ms - 60000 WHERE id = ?"),
                    {id});
    };
    const QString first = c.module.DSRestConnection1.sessionId();
    EXPECT_NO_THROW(m.ListaTyp(QString::number(IDInstance)));
    idle();
    // This call meets the expired session and still succeeds. The changed session id checked below
    // shows that the client signed in again.
    EXPECT_NO_THROW(m.ListaTyp(QString::number(IDInstance)));
    EXPECT_NE(c.module.DSRestConnection1.sessionId(), first) << "a new session after signing in again";
    EXPECT_EQ(server.scalar(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE id = ?"), {first}).toInt(), 0)
        << "the expired session is gone";

    // The password is changed in c.user, the record PolaLUZ points at. After the next idle the
    // renewal is expected to fail and raise ProtocolError.
    c.user.HASLO = QStringLiteral("nie to haslo"); // the remembered password no longer works
    idle();
    EXPECT_THROW(m.ListaTyp(QString::number(IDInstance)), ProtocolError);
}

// Every table the screens load by name comes back open with its key fields, and the single-record
// templates the client fixes at design time match what the server sends field for field (a drift
// would silently convert values by name).
TEST_F(LiveServer, EveryTableNameLoadsAndTheTemplatesMatchTheServer) {
    Firm firm(QStringLiteral("tabele@firma.pl"));
    auto& [server, owner, c] = firm;
    ASSERT_EQ(c.signIn(), 0);
    // poleId and id are the key field and value passed to GetDataSet: both are empty for a full
    // list, and id "0" asks for an empty template. For mtListaPic, poleId carries a filter clause
    // instead of a field name. keyField must exist in what comes back.
    struct Case {
        const char* table;
        const char* poleId;
        const char* id;
        const char* keyField;
    } cases[] = {
        {"mtRejestr", "", "", "ID_RSR"},
        {"mtLRejestr", "", "", "ID_RSR"},
        {"mtPodzespoly", "", "", "ID_KWP"},
        {"mtListaPodz", "", "", "ID_KWP"},
        {"mtPolaRSR", "ID_RSR", "0", "ID_RSR"},
        {"mtPolaKWP", "ID_KWP", "0", "ID_KWP"},
        {"mtPolaLWP", "ID_LWP", "0", "ID_LWP"},
        {"mtPolaPIC", "ID_PIC", "0", "ID_PIC"},
        {"mtPolaRZD", "ID_RZD", "0", "ID_RZD"},
        {"mtZdarzenia", "", "0", "ID_RZD"},
        {"mtListaPic", " and ID_RSR = 1", "", "ID_PIC"},
        {"mtListaTUH", "", "", "ID_TUH"},
        {"mtPolaTJM", "JM", "szt", "ID_JM"},
        {"mtPolaLZD", "ID_LZD", "2", "ID_LZD"},
    };
    for (const auto& k : cases) {
        MemTable t(QString::fromLatin1(k.table));
        c.service->GetDataSet(t, QString::fromLatin1(k.poleId), QString::fromLatin1(k.id));
        EXPECT_TRUE(t.isOpen()) << k.table;
        EXPECT_GE(t.fieldIndex(QString::fromLatin1(k.keyField)), 0) << k.table;
    }
    MemTable users(QStringLiteral("mtListaTUH"));
    c.service->GetDataSet(users, QString(), QString());
    // The fresh firm has only its owner.
    EXPECT_EQ(users.recordCount(), 1);
    EXPECT_TRUE(users.fieldIndex(u"HASLO") < 0 || users.field(u"HASLO").isNull())
        << "no password leaves the server";
    MemTable type(QStringLiteral("mtPolaLZD"));
    // This load starts from the client's fixed LZD layout instead of an empty table.
    type.setFieldDefs(layoutLZD());
    c.service->GetDataSet(type, QStringLiteral("ID_LZD"), QStringLiteral("2"));
    EXPECT_EQ(type.recordCount(), 1) << "the preselected event type 2 exists";

    TServerMethodsClient& m = *c.module.GetServerMethodsClient();
    const QString tenant = QString::number(IDInstance);
    const std::pair<TFDJSONDataSetsPtr, FieldDefs> templates[] = {
        {m.GetPolaRSR(tenant, QStringLiteral("0")), layoutRSR()},
        {m.GetPolaLWP(tenant, QStringLiteral("0")), layoutLWP()},
        {m.GetPolaRZD(tenant, QStringLiteral("0")), layoutRZD()},
        {m.GetPolaPIC(tenant, QStringLiteral("0")), layoutPIC()},
        {m.GetPolaLZD(QStringLiteral("2"), QStringLiteral("ID_LZD")), layoutLZD()},
    };
    for (const auto& [bundle, fixed] : templates) {
        // Each template must arrive as exactly one table. The sizes are asserted equal before the
        // loop so both lists are indexed in range.
        ASSERT_TRUE(bundle && bundle->count() == 1);
        const FieldDefs& sent = bundle->table(0).fieldDefs();
        ASSERT_EQ(sent.size(), fixed.size()) << bundle->name(0).toStdString();
        // Fields are compared position by position, so a reordered field fails just as a changed
        // type does.
        for (int i = 0; i < fixed.size(); ++i)
            EXPECT_TRUE(sent[i].sameStorage(fixed[i]))
                << bundle->name(0).toStdString() << " field " << i << " " << sent[i].name.toStdString()
                << " vs " << fixed[i].name.toStdString();
    }
}

// Imports through the client layer: a dry run answers without writing, the import answers the keys
// of its new columns, a refusal travels back as the answer's list (not as an exception), and the
// firm's equipment list names each position's column.
TEST_F(LiveServer, ImportsAnswerTheirOutcomeAndTheEquipmentListNamesColumns) {
    Firm firm(QStringLiteral("import@firma.pl"));
    auto& [server, owner, c] = firm;
    ASSERT_EQ(c.signIn(), 0);
    TServerMethodsClient& m = firm.methods();
    const QString inst = QString::number(IDInstance);
    // Builds an import request: pola names the columns, and each row in wiersze starts with its
    // row number followed by one value per pola entry.
    auto rows = [](const QJsonArray& rows) {
        return QJsonObject{{"pola", QJsonArray{"NUMERID", "MIEJSCOWOSC"}}, {"wiersze", rows}};
    };
    const QJsonObject good = rows(QJsonArray{QJsonArray{2, "00001-2026", "Łódź"}, QJsonArray{3, "", "Łódź"}});

    // With the third argument true, the server counts 2 new columns but writes nothing. The next
    // call, with it false, writes them and answers their keys in klucze.
    QJsonObject a = m.ImportRejestru(inst, false, true, good);
    EXPECT_EQ(a.value("nowe").toInt(), 2);
    EXPECT_FALSE(a.value("zapisano").toBool());
    a = m.ImportRejestru(inst, false, false, good);
    EXPECT_TRUE(a.value("zapisano").toBool());
    ASSERT_EQ(a.value("klucze").toArray().size(), 2);
    const int column = a.value("klucze").toArray().at(0).toInt();

    // Row 7 is refused: its number comes back in bledy and nothing is written.
    a = m.ImportRejestru(inst, false, false, rows(QJsonArray{QJsonArray{7, "x", "Łódź"}}));
    EXPECT_FALSE(a.value("zapisano").toBool());
    EXPECT_EQ(a.value("bledy").toArray().at(0).toObject().value("wiersz").toInt(), 7);

    // A card with KOD L1. The equipment import below names it only by KOD and the column only by
    // NUMERID, and the list then shows their keys as ID_KWP and ID_RSR.
    const int card = test::addRecord(*owner.client, owner.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                                     {{"NAZWA", "Lampa"}, {"KOD", "L1"}});
    a = m.ImportWyposazenia(inst, false, false, false,
                            {{"pola", QJsonArray{"NUMERID", "KOD", "ILOSC"}},
                             {"wiersze", QJsonArray{QJsonArray{2, "00001-2026", "L1", "2"}}}});
    EXPECT_TRUE(a.value("zapisano").toBool());
    const TFDJSONDataSetsPtr list = m.GetWyposazenie(inst);
    ASSERT_TRUE(list);
    const MemTable& t = list->table(0);
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.record(0).value(u"NUMERID").toString(), "00001-2026");
    EXPECT_EQ(t.record(0).value(u"ID_RSR").toInt(), column);
    EXPECT_EQ(t.record(0).value(u"ID_KWP").toInt(), card);

    // A guest's import is refused as the call's error.
    auto guest = test::addUser(server, owner, QStringLiteral("gosc@firma.pl"), 3);
    LiveClient g(server.port(), QStringLiteral("gosc@firma.pl"), QStringLiteral("Haslo#gosc@firma.pl"));
    ASSERT_GE(g.signIn(), 0);
    EXPECT_THROW(g.module.GetServerMethodsClient()->ImportRejestru(inst, false, false, good), Error);
}

// gtest registers tests during static initialisation, so the test defined after main still runs.
int main(int argc, char** argv) {
    // Set before QApplication is built, so the tests run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The inspection methods through the client's proxy: the schedule, the due list, the firm's
// settings and the worksheet; a guest reads the schedule but its change is refused in Polish.
TEST_F(LiveServer, InspectionMethodsThroughTheProxy) {
    Firm tenant(QStringLiteral("przeglady@firma.pl"));
    auto& [server, owner, c] = tenant;
    const QString inst = QString::number(owner.idInst);
    // Seeded through the owner's own client, with a date 40 days back.
    test::addRecord(
        *owner.client, owner.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
        {{"NUMERID", "00001-2026"}, {"AKT", "0"}, {"DATAMTZ", QDate::currentDate().addDays(-40)}});
    auto guestClient = test::addUser(server, owner, QStringLiteral("gosc@firma.pl"), 3);
    // Signs in only after seeding, as Firm allows.
    ASSERT_EQ(c.signIn(), 0);
    TServerMethodsClient& m = tenant.methods();

    // The 10 days overdue expected below equals the 40 days back less the 30 passed here.
    EXPECT_TRUE(m.ZmienHarmonogram(inst, 2, 30));
    EXPECT_EQ(m.GetHarmonogram(inst)->table(0).recordCount(), 7);
    MemTable& due = m.GetPrzeglady(inst, QStringLiteral("0"), 0, QString())->table(0);
    ASSERT_EQ(due.recordCount(), 1);
    EXPECT_EQ(due.field(u"NUMERID").asString(), QStringLiteral("00001-2026"));
    EXPECT_EQ(due.field(u"ZALEGLE").asInteger(), 10);
    EXPECT_EQ(m.GetPrzeglady(inst, QStringLiteral("0"), 6, QString())->table(0).recordCount(), 0);
    EXPECT_TRUE(m.ZmienUstawieniaFirmy(inst, QStringLiteral("Słupy Żuraw"), QString(), false, 3, 9));
    MemTable& firm = m.GetUstawieniaFirmy(inst)->table(0);
    EXPECT_EQ(firm.field(u"NAZWA").asString(), QStringLiteral("Słupy Żuraw"));
    // Reads 0 because false was passed for it in the settings call above.
    EXPECT_EQ(firm.field(u"PRZEGLAD_WL").asInteger(), 0);
    // The printout comes back as PDF bytes, recognised by the %PDF- header.
    EXPECT_TRUE(
        m.WydrukPrzeglady(inst, QString(), QString(), 0, QString()).startsWith(QStringLiteral("%PDF-")));

    LiveClient guest(server.port(), QStringLiteral("gosc@firma.pl"), QStringLiteral("Haslo#gosc@firma.pl"));
    // A guest's sign-in answers above zero, unlike the owner's 0, and still counts as success.
    ASSERT_GT(guest.signIn(), 0);
    TServerMethodsClient& g = *guest.module.GetServerMethodsClient();
    EXPECT_EQ(g.GetHarmonogram(inst)->table(0).recordCount(), 7);
    // try/catch is used instead of EXPECT_THROW so that the Polish refusal text can be compared.
    try {
        g.ZmienHarmonogram(inst, 2, 10);
        ADD_FAILURE() << "a guest changed the schedule";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Tylko właściciel lub administrator może zmieniać harmonogram przeglądów"));
    }
}
