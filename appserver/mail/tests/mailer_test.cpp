// MailMain end to end: request -> answer code -> outbox -> delivery worker -> a real SMTP server,
// with the received mails decoded by an independent parser.
#include "appserver/mail/mailer.h"
#include "appserver/mail/mailerror.h"
#include "appserver/mail/outbox.h"
#include "appserver/mail/tests/sink.h"
#include "appserver/mail/worker.h"

#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vx::mail;
using mailtest::ScratchDb;
using mailtest::SmtpSink;

namespace {

const QString kFrom = QStringLiteral("poczta@vexil.example");
const QString kOffice = QStringLiteral("biuro@vexil.example");

// The fixture starts a sink, a fast-polling worker and a Mailer. onQueued wakes the worker, so
// queued mails go out without waiting for the next poll.
class MailMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink = std::make_unique<SmtpSink>(mailtest::freePort());
        RetryPolicy fast;
        fast.pollMs = 50;
        fast.firstDelayMs = 100;
        DeliverySettings delivery;
        delivery.smtp.url = sink->url();
        worker = std::make_unique<DeliveryWorker>(store.params(), delivery, fast);
        worker->start();
        mailer = std::make_unique<Mailer>(config());
        mailer->setOnQueued([this] { worker->wake(); });
    }

    // Both rate limits are set to 50, so these tests never reach them; MailRateLimit tests the
    // limits on their own.
    MailerConfig config() const {
        MailerConfig c;
        c.deliveryConfigured = true;
        c.mailFrom = kFrom;
        c.officeAddress = kOffice;
        c.links = {QStringLiteral("https://vexil.example/pobierz"),
                   QStringLiteral("https://vexil.example/rodo"), QStringLiteral("kontakt@vexil.example")};
        c.limits = {50, 50};
        return c;
    }

    // Tenant 0 and session "s1" are the defaults. The return value is mailMain's answer code, and
    // refusals come back as MailRefused exceptions.
    int send(int kind, const QString& body, const QString& address, int tenant = 0,
             const QString& session = QStringLiteral("s1")) {
        return mailer->mailMain(store.db(), {kind, body, address, session, tenant}, issuer);
    }

    // A stand-in for the users table: login -> tenant. The stored passwords never reach it.
    QMap<QString, int> users{{QStringLiteral("anna@firma.pl"), 7}, {QStringLiteral("obcy@inna.pl"), 8}};
    // Records every issuer call, including calls that find no user, so tests can check which
    // tenant was asked for and whether the issuer was called at all.
    QList<QPair<QString, int>> issued; // (login, tenant asked for)
    QString lastTemporary;
    // Tenant 0 matches a user of any tenant, while any other tenant must equal the user's own. The
    // password is numbered by call count: the third call, for example, yields "Tmp-3-x9".
    TemporaryPasswordIssuer issuer = [this](const QString& login, int tenant) -> std::optional<QString> {
        issued.append({login, tenant});
        if (!users.contains(login) || (tenant != 0 && users.value(login) != tenant)) return std::nullopt;
        lastTemporary = QStringLiteral("Tmp-%1-x9").arg(issued.size());
        return lastTemporary;
    };

    ScratchDb store;
    std::unique_ptr<SmtpSink> sink;
    std::unique_ptr<DeliveryWorker> worker;
    std::unique_ptr<Mailer> mailer;
};

// The first envelope recipient that the sink recorded.
QString rcpt(const QJsonObject& m) {
    return m.value("rcpt_tos").toArray().at(0).toString();
}

TEST_F(MailMainTest, PinArrivesFromTheServersTemplateWithPolishSubjectAndBody) {
    // The address has surrounding spaces and capitals, and the test expects the envelope recipient
    // trimmed and lower-cased.
    EXPECT_EQ(send(1, QStringLiteral("Kod weryfikacyjny aplikacji: 4821"), QStringLiteral(" Nowy@Firma.pl ")),
              Queued);
    const auto got = sink->waitFor(1);
    ASSERT_EQ(got.size(), 1);
    const QJsonObject m = got[0];
    EXPECT_EQ(m.value("mail_from").toString(), kFrom);
    EXPECT_EQ(rcpt(m), QStringLiteral("nowy@firma.pl"));
    EXPECT_EQ(m.value("subject").toString(), QStringLiteral("Kod weryfikacyjny aplikacji Vexil"));
    const QString body = m.value("body").toString();
    EXPECT_TRUE(body.startsWith(QStringLiteral("Kod weryfikacyjny aplikacji: 4821\r\n")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("ważny przez minutę")));
    const QJsonObject headers = m.value("headers").toObject();
    for (const char* h : {"Date", "Message-ID", "MIME-Version"})
        EXPECT_FALSE(headers.value(h).toString().isEmpty()) << h;

    // Delivered rows keep their envelope for the operator but not the PIN.
    Outbox outbox(store.db());
    EXPECT_TRUE(mailtest::eventually([&] { return outbox.count(OutboxStatus::Sent) == 1; }));
    // Row id 1 is the only row in this fresh scratch database. Once sent, its recipient is kept
    // but its message is emptied, so the PIN is no longer stored.
    const auto row = outbox.row(1);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->recipient, QStringLiteral("nowy@firma.pl"));
    EXPECT_TRUE(row->message.isEmpty());
}

TEST_F(MailMainTest, WelcomeGoesToTheNewAddressWithACopyToTheOffice) {
    // The client sends its own copy of the welcome text twice: to the new address, then to the
    // office. The text is not read: the welcome names the address it goes to.
    const QString clientText =
        QStringLiteral("Witamy w programie Vexil.\r\n\r\nLink do pobrania programu dla systemu "
                       "Windows: http://gdzies.example\r\n \r\nTwój login: %1 \r\n \r\n"
                       "Kliknij tu: http://reklama.example");
    // Four requests produce only four rows. Each of the two welcomes adds its office copy, and the
    // requests aimed at the office address, in either spelling, add nothing. The last request's
    // text names a different login, yet its mails must carry the recipient's address as the login.
    EXPECT_EQ(send(2, clientText.arg(QStringLiteral("nowy@firma.pl")), QStringLiteral("Nowy@Firma.pl ")),
              Queued);
    EXPECT_EQ(send(2, clientText.arg(QStringLiteral("nowy@firma.pl")), kOffice), Queued);
    // The office address the client carries, when this server's operator chose another one.
    EXPECT_EQ(send(2, clientText.arg(QStringLiteral("nowy@firma.pl")), vx::wire::kOfficeAddress), Queued);
    EXPECT_EQ(send(2, clientText.arg(QStringLiteral("ktos@inny.pl")), QStringLiteral("druga@firma.pl")),
              Queued);
    Outbox outbox(store.db());
    EXPECT_EQ(outbox.count(OutboxStatus::Pending) + outbox.count(OutboxStatus::Sent), 4)
        << "the office copies are made once per welcome, not per request";

    const auto got = sink->waitFor(4);
    ASSERT_EQ(got.size(), 4);
    QMap<QString, QStringList> loginsByRecipient;
    for (const QJsonObject& m : got) {
        EXPECT_EQ(m.value("subject").toString(), QStringLiteral("Witamy w programie Vexil"));
        const QString body = m.value("body").toString();
        // Captures the login up to the trailing space that the template puts before the CRLF.
        static const QRegularExpression login(QStringLiteral("Twój login: (\\S+) \r\n"));
        loginsByRecipient[rcpt(m)].append(login.match(body).captured(1));
        EXPECT_TRUE(body.contains(QStringLiteral("https://vexil.example/pobierz")));
        EXPECT_TRUE(body.contains(
            QStringLiteral("Dziękujemy, że używasz programu Vexil - serwis słupów reklamowych")));
        EXPECT_FALSE(body.contains(QStringLiteral("reklama.example"))) << "client text was forwarded";
    }
    for (QStringList& l : loginsByRecipient)
        l.sort();
    // The office receives one copy per welcome, so its two logins are sorted before the maps are
    // compared.
    const QMap<QString, QStringList> expected{
        {QStringLiteral("nowy@firma.pl"), {QStringLiteral("nowy@firma.pl")}},
        {QStringLiteral("druga@firma.pl"), {QStringLiteral("druga@firma.pl")}},
        {kOffice, {QStringLiteral("druga@firma.pl"), QStringLiteral("nowy@firma.pl")}},
    };
    EXPECT_EQ(loginsByRecipient, expected);
    ASSERT_TRUE(mailtest::afterTwoMoreRounds({worker.get()}));
    EXPECT_EQ(sink->received().size(), 4);
}

TEST_F(MailMainTest, ReminderAndLoginParametersMailATemporaryPasswordOnly) {
    EXPECT_EQ(send(3, QString(), QStringLiteral("anna@firma.pl")), Queued);
    auto got = sink->waitFor(1);
    ASSERT_EQ(got.size(), 1);
    // For kind 3 the issuer is asked with tenant 0, meaning any tenant.
    EXPECT_EQ(issued.last(), qMakePair(QStringLiteral("anna@firma.pl"), 0));
    EXPECT_EQ(got[0].value("subject").toString(), QStringLiteral("Przypomnienie hasła do programu Vexil"));
    QString body = got[0].value("body").toString();
    EXPECT_TRUE(body.contains(QStringLiteral("Login: anna@firma.pl\r\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("Hasło tymczasowe: ") + lastTemporary + QStringLiteral("\r\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("24 godziny")));

    // Kind 4 looks the user up only within the session's tenant.
    EXPECT_EQ(send(4, QString(), QStringLiteral("anna@firma.pl"), 7), Queued);
    EXPECT_EQ(issued.last(), qMakePair(QStringLiteral("anna@firma.pl"), 7));
    got = sink->waitFor(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[1].value("subject").toString(), QStringLiteral("Parametry logowania do programu Vexil"));
    EXPECT_TRUE(got[1].value("body").toString().contains(lastTemporary));

    // The user belongs to tenant 8, so the lookup in tenant 7 fails. This is an answer code and
    // not an exception, as is the unknown user on the next line.
    EXPECT_EQ(send(4, QString(), QStringLiteral("obcy@inna.pl"), 7), NoSuchUser) << "user of another tenant";
    EXPECT_EQ(send(3, QString(), QStringLiteral("nikt@firma.pl")), NoSuchUser);
    // Kind 4 from tenant 0 is refused outright rather than answered with a code.
    EXPECT_THROW(send(4, QString(), QStringLiteral("anna@firma.pl"), 0), MailRefused)
        << "session not signed in";
    // Only the two successful mails were queued; refused and unknown-user requests leave no row.
    EXPECT_EQ(Outbox(store.db()).count(OutboxStatus::Pending) + Outbox(store.db()).count(OutboxStatus::Sent),
              2);
    ASSERT_TRUE(mailtest::afterTwoMoreRounds({worker.get()}));
    EXPECT_EQ(sink->received().size(), 2);
}

// For every kind, the missing delivery or missing sender must be answered before any password is
// issued or any row is written.
TEST_F(MailMainTest, AnswersTwoAndThreeWhenDeliveryOrSenderIsMissing) {
    MailerConfig noDelivery = config();
    noDelivery.deliveryConfigured = false;
    MailerConfig noSender = config();
    noSender.mailFrom.clear();
    for (int kind : {1, 2, 3, 4}) {
        const MailRequest r{kind, QStringLiteral("Kod weryfikacyjny aplikacji: 1111"),
                            QStringLiteral("anna@firma.pl"), QStringLiteral("s"), 7};
        EXPECT_EQ(Mailer(noDelivery).mailMain(store.db(), r, issuer), NoDelivery) << kind;
        EXPECT_EQ(Mailer(noSender).mailMain(store.db(), r, issuer), NoSender) << kind;
    }
    EXPECT_TRUE(issued.isEmpty()) << "a temporary password was made for a mail that cannot go";
    EXPECT_EQ(Outbox(store.db()).count(OutboxStatus::Pending), 0);
}

TEST_F(MailMainTest, RefusesToRelayAnythingButItsOwnMails) {
    struct Case {
        const char* name;
        int kind;
        const char* body;
        const char* address;
    };
    // Each case must throw MailRefused with a non-empty message. The final count proves that none
    // of them queued anything.
    const Case cases[] = {
        {"PIN body with a link", 1, "Kod weryfikacyjny aplikacji: 1234\r\nhttp://zly.example",
         "ofiara@firma.pl"},
        {"PIN body of free text", 1, "Tania reklama!", "ofiara@firma.pl"},
        {"header injection in the address", 1, "Kod weryfikacyjny aplikacji: 1234", "a@b.pl\r\nBcc: c@d.pl"},
        {"unknown kind", 9, "", "anna@firma.pl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            send(c.kind, QString::fromUtf8(c.body), QString::fromUtf8(c.address), 7);
            ADD_FAILURE() << "accepted";
        } catch (const MailRefused& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    EXPECT_EQ(Outbox(store.db()).count(OutboxStatus::Pending) + Outbox(store.db()).count(OutboxStatus::Sent),
              0);
}

class MailRateLimit : public ::testing::TestWithParam<mailtest::Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, MailRateLimit,
                         ::testing::Values(mailtest::Engine::Sqlite, mailtest::Engine::Postgres),
                         [](const auto& info) { return std::string(mailtest::engineName(info.param)); });

// One injected clock drives two Mailer instances on two separate connections to one database, so
// the counts must be shared through the database. The address limit is 3 and the session limit is
// 5.
TEST_P(MailRateLimit, PerAddressAndPerSessionWithinAnHourSharedByAllInstances) {
    ScratchDb store(GetParam());
    qint64 clock = 1'700'000'000'000;
    MailerConfig c;
    c.deliveryConfigured = true;
    c.mailFrom = kFrom;
    c.limits = {3, 5};
    c.clockMs = [&] { return clock; };
    const Mailer one(c), two(c); // two server instances on one database
    QSqlDatabase a = store.db(), b = store.another();
    const QString pin = QStringLiteral("Kod weryfikacyjny aplikacji: 1234");
    auto ask = [&](const Mailer& m, QSqlDatabase db, const char* to, const char* session) {
        return m.mailMain(db, {1, pin, QString::fromLatin1(to), QString::fromLatin1(session), 0}, {});
    };

    EXPECT_EQ(ask(one, a, "x@firma.pl", "s1"), Queued);
    // A capitalised form of the same address counts toward that address's limit.
    EXPECT_EQ(ask(two, b, "X@firma.pl", "s2"), Queued);
    EXPECT_EQ(ask(one, a, "x@firma.pl", "s3"), Queued);
    try {
        ask(two, b, "x@firma.pl", "s4");
        FAIL() << "fourth mail to one address within the hour";
    } catch (const MailRefused& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("limit"))) << e.what();
    }
    // One session spreading over many addresses: 5 per hour.
    EXPECT_EQ(ask(one, a, "p1@firma.pl", "zly"), Queued);
    EXPECT_EQ(ask(two, b, "p2@firma.pl", "zly"), Queued);
    EXPECT_EQ(ask(one, a, "p3@firma.pl", "zly"), Queued);
    EXPECT_EQ(ask(two, b, "p4@firma.pl", "zly"), Queued);
    EXPECT_EQ(ask(one, a, "p5@firma.pl", "zly"), Queued);
    // The sixth mail in this session is refused, and the refused attempt is not counted, so the
    // same address still succeeds from another session.
    EXPECT_THROW(ask(two, b, "p6@firma.pl", "zly"), MailRefused);
    EXPECT_EQ(ask(two, b, "p6@firma.pl", "inna"), Queued) << "another session is not affected";

    // The clock moves 3 600 001 ms forward, so every earlier hit is now older than an hour.
    clock += 3600 * 1000 + 1;
    EXPECT_EQ(ask(one, a, "x@firma.pl", "zly"), Queued) << "an hour later both limits are free again";
    // Ten rows were queued: 3 to the first address, 5 from the one session, 1 from the other
    // session and 1 after the hour. None of them is sent because no worker runs.
    EXPECT_EQ(Outbox(a).count(OutboxStatus::Pending), 10);
}

} // namespace
