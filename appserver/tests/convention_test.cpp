// The REST convention as the server speaks it: credential, paths, verbs, bodies, envelopes and
// sessions.
#include "appserver/tests/testkit.h"
#include "wire/wire.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace vx;
using namespace vx::test;

namespace {

class Convention : public ServerTest {};

TEST_P(Convention, CredentialIsCheckedOnEveryRequest) {
    Client c(server->port());
    const std::string path = "/datasnap/rest/TServerMethods1/EchoString/x/";
    const Answer none = c.raw("GET", path, {}, std::string());
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.wwwAuthenticate, QString(wire::kBasicRealm));
    const Answer wrong =
        c.raw("GET", path, {}, "Basic " + QByteArray("5A3F9C1E:zle").toBase64().toStdString());
    EXPECT_EQ(wrong.status, 403);
    EXPECT_FALSE(wrong.error().isEmpty());
    EXPECT_EQ(c.raw("GET", path).status, 200);
}

TEST_P(Convention, PathSegmentsKeepPolishTextSlashesAndEmptyValues) {
    Client c(server->port());
    const QString text = QStringLiteral("Zażółć/gęślą jaźń 100% \"cytat\" ?#&+");
    EXPECT_EQ(c.text("EchoString", {text}), text);
    EXPECT_EQ(c.text("ReverseString", {QStringLiteral("abcź😀")}), QStringLiteral("😀źcba"));
    EXPECT_EQ(c.text("EchoString", {""}), QString());
    // Without the final slash the last segment is still the argument.
    const Answer noSlash = c.raw("GET", "/datasnap/rest/TServerMethods1/EchoString/ab%2Fc");
    ASSERT_TRUE(noSlash.ok());
    EXPECT_EQ(noSlash.result().first().toString(), "ab/c");
    // Broken percent-encoding is refused, not guessed at.
    EXPECT_EQ(c.raw("GET", "/datasnap/rest/TServerMethods1/EchoString/%ZZ/").status, 400);
    const Answer platform = c.raw("GET", "/datasnap/rest/DSAdmin/GetPlatformName/");
    ASSERT_TRUE(platform.ok());
    EXPECT_FALSE(platform.result().first().toString().isEmpty());
}

TEST_P(Convention, VerbsQuotedNamesAndBothBodyForms) {
    Client c(server->port());
    // A quoted name is called by exactly that name, whatever the verb; bare and _parameters bodies.
    Answer bare = c.post("EchoString", QJsonArray{QStringLiteral("treść ż")});
    ASSERT_TRUE(bare.ok()) << bare.error().toStdString();
    EXPECT_EQ(bare.result(), QJsonArray{QStringLiteral("treść ż")});
    const Answer wrapped =
        c.raw("PUT", "/datasnap/rest/TServerMethods1/%22EchoString%22/", R"({"_parameters":["a"]})");
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(wrapped.result(), QJsonArray{"a"});
    // An unquoted name under POST means update<Name>, which does not exist.
    const Answer unquoted = c.post("EchoString", QJsonArray{"x"}, false);
    EXPECT_EQ(unquoted.status, 404);
    EXPECT_TRUE(unquoted.error().contains("updateEchoString"));
    EXPECT_EQ(c.get("NieMaTakiej").status, 404);
    EXPECT_EQ(c.raw("GET", "/datasnap/rest/TInnaKlasa/EchoString/x/").status, 404);
    // Too many inputs, and a body that is not JSON.
    EXPECT_EQ(c.get("EchoString", {"a", "b"}).status, 500);
    EXPECT_EQ(c.raw("POST", "/datasnap/rest/TServerMethods1/%22EchoString%22/", "{nie json").status, 400);
}

TEST_P(Convention, ResultsCarryInOutValuesBeforeTheReturnValue) {
    Client c(server->port());
    // Logowanie: Value4 in/out, then the result.
    EXPECT_EQ(c.call("Logowanie", {wire::kAppId, "nikt@nigdzie.pl", "x", "dane-ex"}),
              (QJsonArray{"dane-ex", "-1"}));
    Account a = createAccount(server->port(), "kolejnosc@firma.pl");
    const QString inst = QString::number(a.idInst);
    // UsunRSR: Value3 (the error text) then the Boolean.
    const QJsonArray del = a.client->call("UsunRSR", {inst, "77", ""});
    ASSERT_EQ(del.size(), 2);
    EXPECT_TRUE(del[0].isString());
    EXPECT_FALSE(del[0].toString().isEmpty());
    EXPECT_EQ(del[1], QJsonValue(false));
    // GetOpisSkan: Value3 and Value4 echoed, then the description.
    const QJsonArray opis = a.client->call("GetOpisSkan", {inst, "5", "6", "7"});
    ASSERT_EQ(opis.size(), 3);
    EXPECT_EQ(opis[0], QJsonValue("6"));
    EXPECT_EQ(opis[1], QJsonValue("7"));
    // GetNewId answers a JSON number; a posting method without outputs an empty result.
    EXPECT_TRUE(a.client->call("GetNewId", {"RSR"}).last().isDouble());
    // Failures are {"error": …} with status 500.
    const Answer err = Client(server->port()).get("GetRejestr", {inst});
    EXPECT_EQ(err.status, 500);
    EXPECT_FALSE(err.error().isEmpty());
}

TEST_P(Convention, SessionsAreIssuedRenewedAndRefusedWhenUnknown) {
    Client c(server->port());
    const Answer first = c.get("EchoString", {"x"});
    const QRegularExpression form("^dssession=([0-9a-f]{32,}),dssessionexpires=([0-9]+)$");
    const auto m = form.match(first.pragma);
    ASSERT_TRUE(m.hasMatch()) << first.pragma.toStdString();
    EXPECT_EQ(m.captured(2).toLongLong(), 10LL * 60 * 1000) << "not signed in: the short timeout";
    // The same session comes back while it is used.
    const QString id = c.session();
    EXPECT_TRUE(c.get("EchoString", {"y"}).pragma.contains(id));
    Client other(server->port());
    other.get("EchoString", {"z"});
    EXPECT_NE(other.session(), id);
    // An unknown session is refused with SessionExpired, and the client starts afresh.
    c.session() = "00000000000000000000000000000000";
    const Answer expired = c.get("EchoString", {"x"});
    EXPECT_EQ(expired.status, 403);
    EXPECT_TRUE(expired.body.contains("SessionExpired"));
    EXPECT_TRUE(c.session().isEmpty());
    EXPECT_TRUE(c.get("EchoString", {"x"}).ok());
}

TEST_P(Convention, LogsOneLineWithoutSecretsAndStopsCleanlyOnSigterm) {
    Account a = createAccount(server->port(), "dziennik@firma.pl", "BardzoTajne#77");
    a.client->call("Logowanie", {wire::kAppId, a.login, a.password, ""});
    int code = -2;
    server->terminate(&code);
    EXPECT_EQ(code, 0);
    const QString log = QString::fromUtf8(server->log());
    EXPECT_TRUE(log.contains(QRegularExpression("GET TServerMethods1\\.Logowanie 200 \\d+ ms")));
    EXPECT_FALSE(log.contains("BardzoTajne"));
    EXPECT_FALSE(log.contains(a.client->session()));
    EXPECT_TRUE(log.contains("stopped"));
}

INSTANTIATE_TEST_SUITE_P(Db, Convention, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

// A second server started on a port that is already serving must refuse, not share the port and
// split the clients' sessions between two processes.
TEST(Listen, ASecondServerOnABusyPortRefusesToStart) {
    ServerProcess first(Backend::Sqlite);
    QTemporaryDir dir;
    QProcess second;
    second.start(VEXIL_SERVER_BIN, {"--listen", QStringLiteral("127.0.0.1:%1").arg(first.port()),
                                    "--data-dir", dir.filePath("data"), "--password-cost", "min"});
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second server kept running";
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("cannot listen"));
    EXPECT_EQ(createAccount(first.port(), "jedyny@firma.pl").idInst > 0, true);
}

class ShortSessions : public ServerTest {
protected:
    QStringList serverArgs() const override { return {"--session-timeout", "3"}; }
};

TEST_P(ShortSessions, UseRenewsASessionAndInactivityEndsIt) {
    Account a = createAccount(server->port(), "sesja@firma.pl");
    const QString inst = QString::number(a.idInst);
    // The server judges idleness by the last use it stored: moving that back is time passing.
    auto idleFor = [&](int ms) {
        server->exec(QStringLiteral("UPDATE sessions SET last_use_ms = last_use_ms - %1").arg(ms));
    };
    for (int i = 0; i < 4; ++i) {
        idleFor(1500); // 6 s of use in all, twice the timeout
        ASSERT_TRUE(a.client->get("GetRejestr", {inst}).ok()) << i;
    }
    idleFor(4000);
    const Answer expired = a.client->get("GetRejestr", {inst});
    EXPECT_EQ(expired.status, 403);
    EXPECT_TRUE(expired.body.contains("SessionExpired"));
    // A new session is not signed in until the next sign-in.
    EXPECT_EQ(a.client->get("GetRejestr", {inst}).status, 500);
    a.client->call("Logowanie", {wire::kAppId, a.login, a.password, ""});
    EXPECT_TRUE(a.client->get("GetRejestr", {inst}).ok());
}

INSTANTIATE_TEST_SUITE_P(Db, ShortSessions, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace

namespace {

TEST(Config, FileAndFlagsSetTheUpdateSiteAndRefusedApplications) {
    QTemporaryDir dir;
    QFile f(dir.filePath("vexil.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "# update site\nftp-host = ftp.firma.pl\nftp-user = anna\nftp-password = tajne=haslo\nftp-port = 21\n"
        "must-update = STARE1, STARE2\n");
    f.close();
    ServerProcess s(Backend::Sqlite, {"--config", f.fileName(), "--ftp-port=2121"});
    Client c(s.port());
    EXPECT_EQ(c.text("FTPParam", {wire::kAppId}), "anna\r\ntajne=haslo\r\nftp.firma.pl\r\n2121");
    EXPECT_EQ(c.text("Logowanie", {"STARE2", "ktos@firma.pl", "x", ""}), "-5");
    EXPECT_EQ(c.text("VersionControl", {"Windows"}).count('.'), 3);

    ServerProcess plain(Backend::Sqlite);
    EXPECT_EQ(Client(plain.port()).text("FTPParam", {wire::kAppId}), "\r\n\r\n\r\n21")
        << "no update site by default";
}

TEST(Config, UnknownKeysAndBadValuesStopTheServer) {
    QTemporaryDir dir;
    QFile f(dir.filePath("zly.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("listen = 127.0.0.1:0\nnieznany = 1\n");
    f.close();
    for (const QStringList& args :
         {QStringList{"--config", f.fileName()}, QStringList{"--session-timeout", "dużo"},
          QStringList{"--db", "mysql://x"}, QStringList{"--password-cost", "max"},
          QStringList{"--smtp", "http://poczta.firma.pl:25"}, QStringList{"--smtp", "smtp://poczta"},
          QStringList{"--mail-limit-address", "0"}, QStringList{"--mail-retry", "teraz"}}) {
        QProcess p;
        p.start(VEXIL_SERVER_BIN,
                args + QStringList{"--data-dir", dir.filePath("data"), "--listen", "127.0.0.1:0"});
        ASSERT_TRUE(p.waitForFinished(20000)) << args.join(' ').toStdString();
        EXPECT_NE(p.exitCode(), 0) << args.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
}

} // namespace
