// The outbox and its worker against real peers: an SMTP server that is down and comes back, one
// that refuses a recipient, a mail folder, and restarts of the worker in between.
#include "appserver/mail/mime.h"
#include "appserver/mail/outbox.h"
#include "appserver/mail/tests/sink.h"
#include "appserver/mail/worker.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace vx::mail;
using mailtest::eventually;
using mailtest::ScratchDb;
using mailtest::SmtpSink;

namespace {

// With the backoff doubling from 100 ms and capped at 400 ms, the delays run 100, 200, 400, 400, …
// so several retries fit inside the waits of eventually.
RetryPolicy fastPolicy() {
    RetryPolicy p;
    p.pollMs = 50;
    p.firstDelayMs = 100;
    p.maxDelayMs = 400;
    return p;
}

// Hands the worker the scratch database's connection parameters instead of the test's QSqlDatabase
// handle.
DbParams paramsOf(const ScratchDb& s) {
    return s.params();
}

// The outbox's leasing and bookkeeping on each database engine the server supports.
class MailDeliveryOn : public ::testing::TestWithParam<mailtest::Engine> {};
// Each TEST_P below runs once per engine, and the engine name becomes the test suffix.
INSTANTIATE_TEST_SUITE_P(Engines, MailDeliveryOn,
                         ::testing::Values(mailtest::Engine::Sqlite, mailtest::Engine::Postgres),
                         [](const auto& info) { return std::string(mailtest::engineName(info.param)); });

// Builds a complete MIME message with buildMessage and stores it with the first outbox field set
// to 1. It returns the new row's id, which the tests use with Outbox::row.
qint64 queue(QSqlDatabase db, const QString& to, const QString& subject, const QString& body) {
    MessageParts p;
    p.fromAddress = QStringLiteral("poczta@vexil.example");
    p.to = to;
    p.subject = subject;
    p.body = body;
    p.date = QDateTime::currentDateTimeUtc();
    return Outbox(db).enqueue({1, p.fromAddress, to, subject, buildMessage(p)},
                              QDateTime::currentMSecsSinceEpoch());
}

// The cases match firstDelayMs · 2^(attempts−1) capped at maxDelayMs. For example, 6 attempts give
// 1000·32 = 32 000, while 7 give 64 000, which is capped to 60 000. With 500 attempts the result
// must still be the ceiling, so the computation must not overflow.
TEST(MailDelivery, BackOffDoublesUpToTheCeiling) {
    RetryPolicy p;
    p.firstDelayMs = 1000;
    p.maxDelayMs = 60'000;
    const std::pair<int, qint64> cases[] = {{1, 1000},   {2, 2000},   {3, 4000},
                                            {6, 32'000}, {7, 60'000}, {500, 60'000}};
    for (auto [attempts, delay] : cases)
        EXPECT_EQ(retryDelayMs(p, attempts), delay) << attempts;
}

TEST_P(MailDeliveryOn, MailWaitsThroughAnSmtpOutageAndAWorkerRestartThenArrivesOnce) {
    ScratchDb store(GetParam());
    // Because nothing listens on the port, every attempt fails to connect and the row stays
    // pending with an error.
    const int port = mailtest::freePort(); // nothing listens there yet
    DeliverySettings smtp;
    smtp.smtp.url = QStringLiteral("smtp://127.0.0.1:%1").arg(port);
    const qint64 id = queue(store.db(), QStringLiteral("jan@firma.pl"), QStringLiteral("Żółw w drodze"),
                            QStringLiteral("Treść: źdźbło"));
    Outbox outbox(store.db());
    {
        // The worker lives only inside this block, so its destructor stops it while the mail is
        // still pending. Waiting for two attempts proves that it retried and did not give up after
        // one.
        DeliveryWorker worker(paramsOf(store), smtp, fastPolicy());
        worker.start();
        ASSERT_TRUE(eventually([&] { return outbox.row(id)->attempts >= 2; }));
    } // the server stops while the mail is still pending

    // The stopped server must leave the row pending with its error and its full message, so that a
    // later worker can send it.
    const OutboxRow waiting = *outbox.row(id);
    EXPECT_EQ(waiting.status, OutboxStatus::Pending);
    EXPECT_FALSE(waiting.lastError.isEmpty());
    EXPECT_FALSE(waiting.message.isEmpty());

    // The sink takes the same port the first worker kept failing on, and a fresh worker must pick
    // up the existing row rather than a newly queued one.
    SmtpSink sink(port); // the mail server comes back
    DeliveryWorker restarted(paramsOf(store), smtp, fastPolicy());
    restarted.start();
    const auto got = sink.waitFor(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].value("subject").toString(), QStringLiteral("Żółw w drodze"));
    EXPECT_EQ(got[0].value("body").toString(), QStringLiteral("Treść: źdźbło"));
    ASSERT_TRUE(eventually([&] { return outbox.row(id)->status == OutboxStatus::Sent; }));
    // Waiting two more full rounds before counting gives a second send the chance to show up.
    ASSERT_TRUE(mailtest::afterTwoMoreRounds({&restarted}));
    EXPECT_EQ(sink.received().size(), 1) << "delivered more than once";
}

TEST_P(MailDeliveryOn, RecipientRefusedForGoodIsMarkedFailedAndOthersStillGo) {
    ScratchDb store(GetParam());
    SmtpSink sink(mailtest::freePort());
    DeliverySettings smtp;
    smtp.smtp.url = sink.url();
    // The test expects the sink to refuse this recipient permanently with a 550 reply, and it
    // checks below that the reply text ends up in lastError.
    const qint64 bad =
        queue(store.db(), QStringLiteral("odrzuc@firma.pl"), QStringLiteral("a"), QStringLiteral("a"));
    const qint64 good =
        queue(store.db(), QStringLiteral("jan@firma.pl"), QStringLiteral("b"), QStringLiteral("b"));
    DeliveryWorker worker(paramsOf(store), smtp, fastPolicy());
    worker.start();
    Outbox outbox(store.db());
    ASSERT_TRUE(eventually([&] {
        return outbox.row(bad)->status == OutboxStatus::Failed &&
               outbox.row(good)->status == OutboxStatus::Sent;
    }));
    EXPECT_TRUE(outbox.row(bad)->lastError.contains(QStringLiteral("550")))
        << outbox.row(bad)->lastError.toStdString();
    const auto got = sink.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].value("rcpt_tos").toArray().at(0).toString(), QStringLiteral("jan@firma.pl"));
}

// Folder mode writes into a subdirectory that does not exist yet. Files are named so that they end
// in "-" plus the row id padded to 8 digits; id 1, for example, gives "-00000001.eml". Sorting by
// name therefore puts mail a before mail b.
TEST(MailDelivery, MailFolderModeWritesOneReadableEmlPerMail) {
    ScratchDb store;
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("poczta/wychodzaca")); // created on demand
    const qint64 a = queue(store.db(), QStringLiteral("jan@firma.pl"), QStringLiteral("Kod weryfikacyjny"),
                           QStringLiteral("Kod weryfikacyjny aplikacji: 1234"));
    const qint64 b =
        queue(store.db(), QStringLiteral("ewa@firma.pl"), QStringLiteral("Gęś"), QStringLiteral("ą"));
    DeliverySettings folder;
    folder.mailDir = dir;
    DeliveryWorker worker(paramsOf(store), folder, fastPolicy());
    worker.start();
    Outbox outbox(store.db());
    ASSERT_TRUE(eventually([&] { return outbox.count(OutboxStatus::Sent) == 2; }));

    const QStringList all = QDir(dir).entryList(QDir::Files, QDir::Name);
    // Exactly two entries means that no partly written or temporary file remains beside the
    // finished ones.
    ASSERT_EQ(all.size(), 2) << all.join(' ').toStdString(); // no temporary leftovers
    for (const QString& f : all)
        EXPECT_TRUE(f.endsWith(QStringLiteral(".eml")));
    EXPECT_TRUE(all[0].endsWith(QStringLiteral("-%1.eml").arg(a, 8, 10, QLatin1Char('0'))));
    EXPECT_TRUE(all[1].endsWith(QStringLiteral("-%1.eml").arg(b, 8, 10, QLatin1Char('0'))));
    const QJsonObject first = vx::test::readEml(QDir(dir).filePath(all[0]));
    EXPECT_EQ(first.value("to").toString(), QStringLiteral("jan@firma.pl"));
    EXPECT_EQ(first.value("body").toString(), QStringLiteral("Kod weryfikacyjny aplikacji: 1234"));
    EXPECT_EQ(vx::test::readEml(QDir(dir).filePath(all[1])).value("subject").toString(),
              QStringLiteral("Gęś"));
}

TEST(MailDelivery, WithNoDeliveryConfiguredMailsStayInTheOutbox) {
    ScratchDb store;
    const qint64 id =
        queue(store.db(), QStringLiteral("jan@firma.pl"), QStringLiteral("x"), QStringLiteral("y"));
    // Default settings set neither an SMTP URL nor a mail folder. After three rounds the row must
    // still be pending with zero attempts, so the worker neither sends nor counts a failure.
    DeliveryWorker worker(paramsOf(store), DeliverySettings{}, fastPolicy());
    worker.start();
    ASSERT_TRUE(eventually([&] { return worker.rounds() >= 3; }));
    const OutboxRow row = *Outbox(store.db()).row(id);
    EXPECT_EQ(row.status, OutboxStatus::Pending);
    EXPECT_EQ(row.attempts, 0);
}

// Twelve mails are queued for two workers on one outbox. Once all twelve rows are sent and two
// extra rounds have passed, sorted subjects with no duplicates show that each mail went out
// exactly once.
TEST_P(MailDeliveryOn, TwoWorkersOnOneOutboxSendEachMailOnce) {
    ScratchDb store(GetParam());
    SmtpSink sink(mailtest::freePort());
    DeliverySettings smtp;
    smtp.smtp.url = sink.url();
    for (int i = 0; i < 12; ++i)
        queue(store.db(), QStringLiteral("u%1@firma.pl").arg(i), QStringLiteral("m%1").arg(i),
              QStringLiteral("b"));
    DeliveryWorker w1(paramsOf(store), smtp, fastPolicy()), w2(paramsOf(store), smtp, fastPolicy());
    w1.start();
    w2.start();
    Outbox outbox(store.db());
    ASSERT_TRUE(eventually([&] { return outbox.count(OutboxStatus::Sent) == 12; }));
    ASSERT_TRUE(mailtest::afterTwoMoreRounds({&w1, &w2}));
    QStringList subjects;
    for (const QJsonObject& m : sink.received())
        subjects.append(m.value("subject").toString());
    subjects.sort();
    EXPECT_EQ(subjects.size(), 12);
    EXPECT_EQ(subjects.removeDuplicates(), 0);
}

} // namespace
