// The client layer against the real vexil-server: sign-in, the user record, a register record
// written through the single-record template and read back, a refused deletion, and a session that
// expires and is renewed by signing the remembered user in again.
#include "CMobileVXSerwis.h"
#include "ClientModuleUnit1.h"
#include "FNTabela.h"
#include "Toast.h"
#include "errors.h"
#include "testkit.h"
#include "wire.h"

#include <QApplication>
#include <QThread>

using namespace vx;

namespace {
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

QStringList toasts;
} // namespace

class LiveServer : public ::testing::Test {
protected:
    void SetUp() override {
        toasts.clear();
        ui::setToastSink([](const QString& m) { toasts << m; });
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
    LiveClient c(server.port(), QStringLiteral("Wlasciciel@Firma.pl"), owner.password);
    EXPECT_EQ(c.signIn(), 0) << "the owner is user 0";
    EXPECT_EQ(c.user.ID_INST, owner.idInst);
    EXPECT_EQ(c.user.GRUPA, 0);
    EXPECT_EQ(c.user.HASLO, owner.password) << "the password just proven comes back";
    EXPECT_GT(c.service->KodLog(TKodLog::klLogin, QStringLiteral("Poprawne logowanie do aplikacji")), 0);

    LiveClient wrong(server.port(), QStringLiteral("wlasciciel@firma.pl"), QStringLiteral("zle"));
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
    c.service->ApplyUpdatesDataSet(dm->mtPolaRSR, error);
    ASSERT_EQ(error, QString());

    MemTable list(QStringLiteral("mtRejestr"));
    c.service->GetDataSet(list, QString(), QString());
    ASSERT_TRUE(list.locate(u"ID_RSR", id));
    EXPECT_EQ(list.field(u"MIEJSCOWOSC").asString(), QStringLiteral("Łódź"));
    EXPECT_DOUBLE_EQ(list.field(u"NGPS").asFloat(), 51.759445);
    EXPECT_EQ(list.field(u"DATAMTZ").value().toDate(), QDate(2026, 5, 4));

    // An event on the column keeps it from being deleted; the user sees the server's reason.
    MemTable event(QStringLiteral("mtPolaRZD"));
    event.setFieldDefs(layoutRZD());
    event.setCachedUpdates(true);
    c.service->GetDataSet(event, QStringLiteral("ID_RZD"), QStringLiteral("0"));
    event.append();
    event.field(u"ID_INST").setAsInteger(IDInstance);
    event.field(u"ID_RZD").setAsInteger(m.GetNewId(QStringLiteral("RZD")));
    event.field(u"ID_RSR").setAsInteger(id);
    event.field(u"ID_LZD").setAsInteger(2);
    event.field(u"NAZWA").setAsString("Zdarzenie: przegląd");
    c.service->ApplyUpdatesDataSet(event, error);
    ASSERT_EQ(error, QString());
    QString unused;
    EXPECT_FALSE(c.service->UsunRSR(IDInstance, id, unused));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_FALSE(toasts.first().isEmpty());

    // Another tenant's key is refused by the server, not trusted from the client.
    QString foreign;
    EXPECT_THROW(m.ListaTyp(QString::number(IDInstance + 1)), Error);
    EXPECT_THROW(c.service->UsunRSR(IDInstance + 1, id, foreign), Error);
}

TEST_F(LiveServer, ExpiredSessionIsRenewedBySigningInAgain) {
    test::ServerProcess server(test::Backend::Sqlite, {QStringLiteral("--session-timeout"), QStringLiteral("1")});
    test::Account owner = test::createAccount(server.port(), QStringLiteral("sesja@firma.pl"));
    LiveClient c(server.port(), owner.login, owner.password);
    ASSERT_EQ(c.signIn(), 0);
    TServerMethodsClient& m = *c.module.GetServerMethodsClient();
    const QString first = c.module.DSRestConnection1.sessionId();
    EXPECT_NO_THROW(m.ListaTyp(QString::number(IDInstance)));
    QThread::msleep(2100); // let the one-second session run out
    EXPECT_NO_THROW(m.ListaTyp(QString::number(IDInstance)));
    EXPECT_NE(c.module.DSRestConnection1.sessionId(), first) << "a new session after signing in again";

    c.user.HASLO = QStringLiteral("nie to haslo"); // the remembered password no longer works
    QThread::msleep(2100);
    EXPECT_THROW(m.ListaTyp(QString::number(IDInstance)), ProtocolError);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
