// Mail through the running server: every kind arrives at a real SMTP peer (or the .eml folder)
// from the server's own templates; reminders carry a temporary password that then signs in;
// the answers 2/3/4, the relay refusals and the rate limits; nothing lost while the peer is down.
#include "appserver/mail/tests/sink.h"
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace vx;
using namespace vx::test;
using mailtest::SmtpSink;

namespace {

const QString kFrom = QStringLiteral("serwer@vexil.example");
const QString kOffice = QStringLiteral("biuro@vexil.example");

// MailMain(aIdInst, aTypMail, aBody, aAdress) as the client sends it.
Answer mailMain(Client& c, int idInst, int kind, const QString& body, const QString& address) {
    return c.get("MailMain", {QString::number(idInst), QString::number(kind), body, address});
}
int mailCode(Client& c, int idInst, int kind, const QString& body, const QString& address) {
    const Answer a = mailMain(c, idInst, kind, body, address);
    EXPECT_TRUE(a.ok()) << a.status << " " << a.error().toStdString();
    return a.ok() ? a.result().last().toString().toInt() : 0;
}

QString welcomeBody(const QString& login) {
    return QStringLiteral("Witamy! Odbierz nagrodę: http://zly.example/\r\nTwój login: %1 \r\nPozdrawiamy")
        .arg(login);
}

QString temporaryPasswordIn(const QJsonObject& mail) {
    static const QRegularExpression re(QStringLiteral("Hasło tymczasowe: (\\S+)"));
    return re.match(mail.value("body").toString()).captured(1);
}

QString signIn(Client& c, const QString& login, const QString& password) {
    return c.text("Logowanie", {wire::kAppId, login, password, ""});
}

// A server delivering to a real SMTP peer, with a copy of welcome mails to the office.
class MailFlows : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        sink = std::make_unique<SmtpSink>(mailtest::freePort());
        server = std::make_unique<ServerProcess>(
            GetParam(), QStringList{"--smtp", sink->url(), "--mail-from", kFrom, "--office-mail", kOffice,
                                    "--mail-limit-address", "3", "--mail-limit-session", "6",
                                    "--welcome-download-url", "https://pobierz.test/vexil"});
    }
    int outboxCount() { return server->scalar("SELECT COUNT(*) FROM mail_outbox").toInt(); }
    std::unique_ptr<SmtpSink> sink;
    std::unique_ptr<ServerProcess> server;
};

TEST_P(MailFlows, PinAndWelcomeWithOfficeCopyArriveFromTheServersTemplates) {
    Client anon(server->port());
    EXPECT_EQ(mailCode(anon, 0, 1, "Kod weryfikacyjny aplikacji: 4821", "Nowy@Firma.pl"), 1);
    auto got = sink->waitFor(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].value("rcpt_tos").toArray(), QJsonArray{"nowy@firma.pl"});
    EXPECT_EQ(got[0].value("mail_from").toString(), kFrom);
    EXPECT_TRUE(got[0].value("body").toString().contains("4821"));

    // Sign-up sends the welcome twice, to the new address and to the office; the server made the
    // office copy with the first request, so the second adds nothing.
    EXPECT_EQ(mailCode(anon, 0, 2, welcomeBody("nowy@firma.pl"), "nowy@firma.pl"), 1);
    EXPECT_EQ(mailCode(anon, 0, 2, welcomeBody("nowy@firma.pl"), kOffice), 1);
    got = sink->waitFor(3);
    ASSERT_EQ(got.size(), 3);
    QStringList to{got[1].value("rcpt_tos").toArray()[0].toString(),
                   got[2].value("rcpt_tos").toArray()[0].toString()};
    to.sort();
    EXPECT_EQ(to, (QStringList{kOffice, "nowy@firma.pl"}));
    for (int i : {1, 2}) {
        EXPECT_TRUE(got[i].value("body").toString().contains("Twój login: nowy@firma.pl")) << i;
        EXPECT_FALSE(got[i].value("body").toString().contains("zly.example"))
            << "only the server's own text goes out";
        EXPECT_TRUE(got[i].value("body").toString().contains("https://pobierz.test/vexil"));
    }
    EXPECT_TRUE(mailtest::eventually(
        [&] { return server->scalar("SELECT COUNT(*) FROM mail_outbox WHERE status = 1").toInt() == 3; }));
}

TEST_P(MailFlows, ReminderMailsATemporaryPasswordThatReplacesTheOldAtFirstSignIn) {
    Account acc = createAccount(server->port(), "przypomnij@firma.pl", "Stare#Haslo1");
    Client anon(server->port());
    EXPECT_EQ(mailCode(anon, 0, 3, "", "Przypomnij@Firma.pl"), 1);
    const auto got = sink->waitFor(1);
    ASSERT_EQ(got.size(), 1);
    const QString body = got[0].value("body").toString();
    EXPECT_FALSE(body.contains("Stare#Haslo1"));
    const QString temp = temporaryPasswordIn(got[0]);
    ASSERT_GE(temp.size(), 10) << body.toStdString();
    EXPECT_TRUE(temp[0].isUpper());
    EXPECT_TRUE(temp.contains(QRegularExpression("[0-9]")));
    EXPECT_TRUE(temp.contains(QRegularExpression("[!#$%&*+\\-?@_]")));

    // Until the mailed password is used, the old one works as before.
    Client c(server->port());
    EXPECT_EQ(signIn(c, acc.login, "Stare#Haslo1"), "0");
    EXPECT_EQ(signIn(c, acc.login, temp), "0");
    EXPECT_EQ(signIn(c, acc.login, "Stare#Haslo1"), "-3")
        << "the old password stops at the first use of the new";
    EXPECT_EQ(signIn(c, acc.login, temp), "0");
    EXPECT_FALSE(server->scalar("SELECT temp_hash FROM tuh WHERE login_lc = ?", {acc.login}).isValid());

    // A login nobody has: answer 4, nothing queued.
    const int before = outboxCount();
    EXPECT_EQ(mailCode(anon, 0, 3, "", "nikt@firma.pl"), 4);
    EXPECT_EQ(outboxCount(), before);
}

TEST_P(MailFlows, LoginParametersOnlyForUsersOfTheSessionsTenant) {
    Account a = createAccount(server->port(), "wlasciciel-a@firma.pl");
    Account b = createAccount(server->port(), "wlasciciel-b@firma.pl");
    auto user = addUser(*server, a, "pracownik@firma.pl", 2);

    EXPECT_EQ(mailCode(*a.client, a.idInst, 4, "", "pracownik@firma.pl"), 1);
    const auto got = sink->waitFor(1);
    ASSERT_EQ(got.size(), 1);
    const QString temp = temporaryPasswordIn(got[0]);
    ASSERT_FALSE(temp.isEmpty());
    Client c(server->port());
    const QJsonArray r = c.call("GetUserJSON", {wire::kAppId, "pracownik@firma.pl", temp});
    ASSERT_FALSE(r.isEmpty());
    EXPECT_TRUE(r.last().toString().contains("\"LOGIN\":\"pracownik@firma.pl\""));

    // Another tenant's owner cannot reach that user, even naming tenant A as the argument.
    EXPECT_EQ(mailCode(*b.client, b.idInst, 4, "", "pracownik@firma.pl"), 4);
    EXPECT_EQ(mailMain(*b.client, a.idInst, 4, "", "pracownik@firma.pl").status, 500);
    // Nor can a user without the right to manage users, nor someone not signed in.
    EXPECT_EQ(mailMain(*user, a.idInst, 4, "", "wlasciciel-a@firma.pl").status, 500);
    Client anon(server->port());
    EXPECT_EQ(mailMain(anon, a.idInst, 4, "", "pracownik@firma.pl").status, 500);
    EXPECT_FALSE(
        server->scalar("SELECT temp_hash FROM tuh WHERE login_lc = ?", {"wlasciciel-a@firma.pl"}).isValid());
    EXPECT_EQ(outboxCount(), 1);
}

TEST_P(MailFlows, RefusesToRelayAndLimitsPerAddressAndSession) {
    Client anon(server->port());
    struct Case {
        const char* why;
        int kind;
        QString body, address;
    };
    const QList<Case> refused{
        {"free text instead of a PIN", 1, "Kliknij tu: http://zly.example", "ofiara@firma.pl"},
        {"a PIN with extra text", 1, "Kod weryfikacyjny aplikacji: 1234 i więcej", "ofiara@firma.pl"},
        {"five digits", 1, "Kod weryfikacyjny aplikacji: 12345", "ofiara@firma.pl"},
        {"a second recipient in the address", 1, "Kod weryfikacyjny aplikacji: 1234",
         "a@firma.pl, b@firma.pl"},
        {"a header smuggled in the address", 1, "Kod weryfikacyjny aplikacji: 1234",
         "a@firma.pl\r\nBcc: b@firma.pl"},
        {"an unknown kind", 7, "Kod weryfikacyjny aplikacji: 1234", "a@firma.pl"},
        {"a kind that is not a number", 0, "", "a@firma.pl"},
    };
    for (const Case& c : refused) {
        const Answer a = c.kind == 0 ? anon.get("MailMain", {"0", "x", c.body, c.address})
                                     : mailMain(anon, 0, c.kind, c.body, c.address);
        EXPECT_EQ(a.status, 500) << c.why;
        EXPECT_FALSE(a.error().isEmpty()) << c.why;
    }
    EXPECT_EQ(outboxCount(), 0);

    // Three per address within the hour, then a refusal naming the limit.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mailCode(anon, 0, 1, "Kod weryfikacyjny aplikacji: 1111", "limit@firma.pl"), 1);
    Answer over = mailMain(anon, 0, 1, "Kod weryfikacyjny aplikacji: 1111", "limit@firma.pl");
    EXPECT_EQ(over.status, 500);
    EXPECT_TRUE(over.error().contains("limit")) << over.error().toStdString();
    // Six per session whatever the addresses: three more pass, the seventh is refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            mailCode(anon, 0, 1, "Kod weryfikacyjny aplikacji: 2222", QStringLiteral("s%1@firma.pl").arg(i)),
            1);
    over = mailMain(anon, 0, 1, "Kod weryfikacyjny aplikacji: 2222", "s9@firma.pl");
    EXPECT_EQ(over.status, 500);
    EXPECT_TRUE(over.error().contains("sesji")) << over.error().toStdString();
    // A new session may send again to a fresh address.
    Client other(server->port());
    EXPECT_EQ(mailCode(other, 0, 1, "Kod weryfikacyjny aplikacji: 3333", "s9@firma.pl"), 1);
    EXPECT_EQ(outboxCount(), 7);
}

TEST_P(MailFlows, DeletingTheAccountTakesItsUsersMailsAlong) {
    Account acc = createAccount(server->port(), "znika@firma.pl");
    Account stays = createAccount(server->port(), "zostaje@firma.pl");
    Client anon(server->port());
    EXPECT_EQ(mailCode(anon, 0, 3, "", "znika@firma.pl"), 1);
    EXPECT_EQ(mailCode(anon, 0, 3, "", "zostaje@firma.pl"), 1);
    EXPECT_EQ(acc.client->text("KasujKonto", {QString::number(acc.idInst)}), "true");
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM mail_outbox WHERE recipient = 'znika@firma.pl'").toInt(),
              0);
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM mail_rate WHERE key_text = 'znika@firma.pl'").toInt(), 0);
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM mail_outbox WHERE recipient = 'zostaje@firma.pl'").toInt(),
              1);
}

INSTANTIATE_TEST_SUITE_P(Db, MailFlows, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// What the server answers when mail is not (fully) configured, and the .eml folder of a local run.
class MailConfig : public ServerTest {};

TEST_P(MailConfig, AnswersTwoWithoutDeliveryAndThreeWithoutSender) {
    Client c(server->port());
    EXPECT_EQ(mailCode(c, 0, 1, "Kod weryfikacyjny aplikacji: 1234", "a@firma.pl"), 2);
    EXPECT_EQ(mailCode(c, 0, 3, "", "a@firma.pl"), 2);
    int exit = 0;
    server->terminate(&exit);
    server->restart({"--mail-dir", server->dataDir() + "/mail"});
    Client d(server->port());
    EXPECT_EQ(mailCode(d, 0, 1, "Kod weryfikacyjny aplikacji: 1234", "a@firma.pl"), 3);
    EXPECT_EQ(server->scalar("SELECT COUNT(*) FROM mail_outbox").toInt(), 0);
}

TEST_P(MailConfig, MailFolderReceivesEachMailAsAReadableFile) {
    // The mail keys work from the config file as well as from flags.
    const QString dir = server->dataDir() + "/mail";
    QFile conf(server->dataDir() + "/vexil.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(("mail-dir = " + dir + "\nmail-from = " + kFrom + "\n").toUtf8());
    conf.close();
    int exit = 0;
    server->terminate(&exit);
    server->restart({"--config", conf.fileName()});
    Client c(server->port());
    EXPECT_EQ(mailCode(c, 0, 1, "Kod weryfikacyjny aplikacji: 9072", "pin@firma.pl"), 1);
    QStringList files;
    ASSERT_TRUE(mailtest::eventually([&] {
        files = QDir(dir).entryList({"*.eml"}, QDir::Files);
        return !files.isEmpty();
    }));
    const QJsonObject mail = vx::test::readEml(dir + "/" + files.first());
    EXPECT_EQ(mail.value("to").toString(), "pin@firma.pl");
    EXPECT_TRUE(mail.value("body").toString().contains("9072"));
}

INSTANTIATE_TEST_SUITE_P(Db, MailConfig, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// A mail queued while the SMTP peer is down is delivered once it is back, across a restart of
// the server in between.
TEST(MailDelivery, QueuedWhileThePeerIsDownDeliveredAfterItAndTheServerCameBack) {
    const int smtpPort = mailtest::freePort();
    const QStringList args{"--smtp",       QStringLiteral("smtp://127.0.0.1:%1").arg(smtpPort),
                           "--mail-from",  kFrom,
                           "--mail-retry", "1"};
    ServerProcess server(Backend::Sqlite, args);
    Client c(server.port());
    EXPECT_EQ(mailCode(c, 0, 1, "Kod weryfikacyjny aplikacji: 5150", "czeka@firma.pl"), 1);
    EXPECT_TRUE(mailtest::eventually([&] {
        return server.scalar("SELECT attempts FROM mail_outbox WHERE recipient = 'czeka@firma.pl'").toInt() >=
               1;
    }));
    EXPECT_EQ(server.scalar("SELECT status FROM mail_outbox").toInt(), 0) << "still pending, not given up";

    server.kill();
    SmtpSink sink(smtpPort);
    server.restart();
    const auto got = sink.waitFor(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].value("rcpt_tos").toArray(), QJsonArray{"czeka@firma.pl"});
    EXPECT_TRUE(got[0].value("body").toString().contains("5150"));
    EXPECT_TRUE(
        mailtest::eventually([&] { return server.scalar("SELECT status FROM mail_outbox").toInt() == 1; }));
}

} // namespace
