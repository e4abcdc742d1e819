// What the client puts on the wire and how it reads the answers, checked on a recording HTTP peer.
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/server/CMobileVXSerwis.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/server/tests/Recorder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace vx;
using namespace vx::test;

// gtest calls this to print QString values in failure messages. It is found by argument-dependent
// lookup because QString is in the global namespace.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
// conn is declared before methods, so it is constructed first and is already set up when methods
// binds to it.
struct Client {
    explicit Client(int port) {
        conn.setHost(QStringLiteral("127.0.0.1"));
        conn.setPort(port);
        conn.setTimeouts(2, 5);
    }
    RestConnection conn;
    TServerMethodsClient methods{conn};
};

// Expects the peer to have recorded at least one request.
std::string lastPath(Recorder& r) {
    return r.seen().back().path;
}

// Builds a 200 reply whose result array holds the given JSON values, with no session header. For
// example, result("17") gives {"result":[17]}.
Reply result(const std::string& values) {
    return Reply{200, R"({"result":[)" + values + "]}", {}};
}
} // namespace

TEST(WireFormat, ArgumentsInDeclaredOrderHeadersAndInOutValues) {
    Recorder peer([](const Seen& s) {
        // The peer answers by the method named in the path. For Logowanie, 5 is the return value
        // and "zwrot" comes back through the in-out argument.
        if (s.path.find("/Logowanie/") != std::string::npos) return result(R"("zwrot",5)");
        if (s.path.find("/UsunRSR/") != std::string::npos) return result(R"("Kolumna ma zdarzenia",false)");
        return result("null,null,null");
    });
    Client c(peer.port());
    QString dataEx = QStringLiteral("dane");
    EXPECT_EQ(c.methods.Logowanie(QStringLiteral("612U4"), QStringLiteral("jan@firma.pl"),
                                  QStringLiteral("Hasło ź/1 %"), dataEx),
              5);
    EXPECT_EQ(dataEx, QStringLiteral("zwrot"));
    const Seen login = peer.seen().back();
    EXPECT_EQ(login.method, "GET");
    // Each argument is one path segment in declared order, percent-encoded as UTF-8: '@' becomes
    // %40, a space %20, '/' %2F and '%' %25, and the path ends with a slash.
    EXPECT_EQ(
        login.path,
        "/datasnap/rest/TServerMethods1/Logowanie/612U4/jan%40firma.pl/Has%C5%82o%20%C5%BA%2F1%20%25/dane/");
    // Fixed headers sent with every request.
    EXPECT_EQ(login.header("Accept"), "application/JSON");
    EXPECT_EQ(login.header("Content-Type"), "text/plain;charset=UTF-8");
    EXPECT_EQ(login.header("If-Modified-Since"), "Mon, 1 Oct 1990 05:00:00 GMT");
    EXPECT_EQ(login.header("Connection"), "close");
    // Basic authorization with a fixed user:password pair, base64-encoded as HTTP Basic requires.
    EXPECT_EQ(login.header("Authorization"),
              "Basic " + QByteArray("5A3F9C1E:7B2D-4E8A1C6F3B90").toBase64().toStdString());

    c.methods.GetPolaTJM(QStringLiteral("szt"), QStringLiteral("JM"));
    EXPECT_EQ(lastPath(peer), "/datasnap/rest/TServerMethods1/GetPolaTJM/szt/JM/")
        << "key value first, field second";
    c.methods.ListaKWP(QStringLiteral("12"), QStringLiteral("NAZWA"));
    EXPECT_EQ(lastPath(peer), "/datasnap/rest/TServerMethods1/ListaKWP/12/NAZWA/");
    c.methods.ListaKWP(QStringLiteral("12"), QStringLiteral("KOD"));
    EXPECT_EQ(lastPath(peer), "/datasnap/rest/TServerMethods1/ListaKWP/12/KOD/");
    c.methods.UpdateProfil(QStringLiteral("12"), QStringLiteral("3"), QString(), QStringLiteral("Kowalski"));
    EXPECT_EQ(lastPath(peer), "/datasnap/rest/TServerMethods1/UpdateProfil/12/3//Kowalski/")
        << "an empty text is an empty segment";
    c.methods.WydrukQR(QStringLiteral("12"), QStringLiteral("5"));
    // The client's method name differs from the server method named in the path.
    EXPECT_EQ(lastPath(peer), "/datasnap/rest/TServerMethods1/WdrQR/12/5/");

    QString error;
    EXPECT_FALSE(c.methods.UsunRSR(QStringLiteral("12"), QStringLiteral("5"), error));
    EXPECT_EQ(error, QStringLiteral("Kolumna ma zdarzenia"));
    // The in-out error travels as an empty segment, hence the double slash. The answer's text
    // fills it, and false is the return value.
    EXPECT_EQ(lastPath(peer), "/datasnap/rest/TServerMethods1/UsunRSR/12/5//");
}

TEST(WireFormat, AnswersThatAreNotNumbers) {
    Recorder peer([](const Seen& s) {
        if (s.path.find("/GetNewId/") != std::string::npos) return result("17");
        // Each method reads a non-number in its own way: Logowanie gives 0, UtworzKonto gives -2,
        // and ZmianaHasla raises ConvertError.
        return result(R"("abc","abc","abc","abc")");
    });
    Client c(peer.port());
    QString dataEx;
    EXPECT_EQ(c.methods.Logowanie(QStringLiteral("612U4"), QStringLiteral("a"), QStringLiteral("b"), dataEx),
              0);
    EXPECT_EQ(c.methods.UtworzKonto(QStringLiteral("612U4"), QStringLiteral("a"), QStringLiteral("b")), -2);
    EXPECT_THROW(c.methods.ZmianaHasla(QStringLiteral("612U4"), QStringLiteral("1"), QStringLiteral("0"),
                                       QStringLiteral("x")),
                 ConvertError);
    EXPECT_EQ(c.methods.GetNewId(QStringLiteral("RSR")), 17);
}

TEST(WireFormat, ChangeSetIsPostedUnderItsQuotedNameAndConsumed) {
    Recorder peer([](const Seen&) { return result(""); });
    Client c(peer.port());
    MemTable t(QStringLiteral("mtPolaRSR"));
    t.setFieldDefs(layoutRSR());
    t.setCachedUpdates(true);
    t.open();
    t.append();
    t.field(u"ID_INST").setAsInteger(12);
    t.field(u"ID_RSR").setAsInteger(5);
    t.field(u"MIEJSCOWOSC").setAsString("Łódź");
    // Posting a table still in insert state sends the pending record too.
    auto service = TMobileVXSerwis::Create(&c.methods);
    QString error;
    service->ApplyUpdatesDataSet(t, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const Seen post = peer.seen().back();
    EXPECT_EQ(post.method, "POST");
    // A change set is posted, and the server method's name travels in quotes, encoded as %22.
    EXPECT_EQ(post.path, "/datasnap/rest/TServerMethods1/%22ApplyChangesPolaRSR%22/");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(post.body)).object();
    // The body is a JSON object keyed by the table's name, with the encoded change set as a string
    // value.
    ASSERT_TRUE(body.value(QStringLiteral("mtPolaRSR")).isString());
    TFDJSONDeltas back = TFDJSONDeltas::fromJson(body);
    ASSERT_EQ(back.table(0).rawRows().size(), 1u);
    EXPECT_EQ(back.table(0).view(back.table(0).rawRows()[0].data).asString(u"MIEJSCOWOSC"),
              QStringLiteral("Łódź"));
    // The pending insert was posted into the table, but its update log is left for the caller to
    // apply or cancel.
    EXPECT_EQ(t.state(), TableState::Browse);
    EXPECT_TRUE(t.updatesPending()) << "the log stays until the caller decides";

    MemTable other(QStringLiteral("mtNieznana"));
    // The request count before the call shows that an unknown name fails before anything is sent.
    const size_t before = peer.seen().size();
    try {
        service->GetDataSet(other, QString(), QStringLiteral("1"));
        ADD_FAILURE() << "an unknown table name is an error";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("mtNieznana"))) << e.message().toStdString();
    }
    EXPECT_EQ(peer.seen().size(), before) << "an unknown table name requests nothing";
}

TEST(WireFormat, ErrorKindsRaisedPlainOrReturned) {
    // Every request gets a 500 with an error text, so each method's way of reporting it can be
    // seen.
    Recorder peer([](const Seen&) { return Reply{500, R"({"error":"Błąd bazy danych"})", {}}; });
    Client c(peer.port());
    try {
        c.methods.ListaTyp(QStringLiteral("12"));
        ADD_FAILURE() << "R: raised";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Błąd bazy danych"));
    }
    try {
        c.methods.GetRejestr(QStringLiteral("12"));
        ADD_FAILURE() << "P: raised";
    } catch (const ProtocolError&) {
        ADD_FAILURE() << "P: the protocol-error class must not escape";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Błąd bazy danych"));
    }
    QString error;
    TFDJSONDeltasPtr none;
    // This method reports the server's text through its error argument rather than by raising it.
    EXPECT_NO_THROW(c.methods.ApplyChangesRejestr(std::move(none), error));
    EXPECT_EQ(error, QStringLiteral("Błąd bazy danych"));
    EXPECT_EQ(peer.seen().back().body, "null") << "no change set is sent as JSON null";

    Client gone(1); // nothing listens on port 1
    try {
        gone.methods.GetPolaRSR(QStringLiteral("1"), QStringLiteral("1"));
        ADD_FAILURE() << "unreachable";
    } catch (const ProtocolError&) {
        ADD_FAILURE() << "P: plain error for a transport failure";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
}

TEST(WireFormat, SessionIsKeptDroppedOnExpiryAndRenewedBySigningInAgain) {
    std::atomic<int> calls{0};
    Recorder peer([&](const Seen& s) {
        // The request count decides the answer: the first request starts session S1, and a later
        // request carrying S1 is refused as expired.
        const int n = calls++;
        if (s.path.find("/Logowanie/") != std::string::npos)
            return Reply{200, R"({"result":["",0]})", "dssession=S2,dssessionexpires=1200000"};
        if (n == 0) return Reply{200, R"({"result":["a"]})", "dssession=S1,dssessionexpires=1200000"};
        if (s.header("Pragma") == "dssession=S1")
            return Reply{403, R"({"SessionExpired":"Sesja wygasła"})", {}};
        return result(R"("b")");
    });
    TClientModule1 module;
    TPolaLUZ user;
    user.LOGIN = QStringLiteral("Jan@Firma.pl");
    user.HASLO = QStringLiteral("Tajne#1x");
    // The re-sign-in reads the credentials through the global, which is reset at the end of the
    // test.
    PolaLUZ = &user;
    module.DSRestConnection1.setHost(QStringLiteral("127.0.0.1"));
    module.DSRestConnection1.setPort(peer.port());
    TServerMethodsClient* m = module.GetServerMethodsClient();
    // The same client is returned on each call.
    EXPECT_EQ(m, module.GetServerMethodsClient()) << "one client for the whole run";

    EXPECT_EQ(m->EchoString(QStringLiteral("x")), QStringLiteral("a"));
    EXPECT_EQ(module.DSRestConnection1.sessionId(), QStringLiteral("S1"));
    // The expired call is followed by a sign-in with the stored credentials and a repeat of the
    // call under S2, which makes four requests in all.
    EXPECT_EQ(m->EchoString(QStringLiteral("y")), QStringLiteral("b")) << "repeated after signing in again";
    const auto seen = peer.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].header("Pragma"), "dssession=S1");
    // The login is sent lower-cased and the password as typed, both percent-encoded.
    EXPECT_NE(seen[2].path.find("/Logowanie/612U4/jan%40firma.pl/Tajne%231x/"), std::string::npos)
        << seen[2].path;
    EXPECT_EQ(seen[2].header("Pragma"), "") << "the expired id is not sent again";
    EXPECT_EQ(seen[3].header("Pragma"), "dssession=S2");

    user.LOGIN.clear(); // nobody to sign in: the expiry reaches the caller
    // Resetting the count and dropping the session makes the next call start S1 again, and the
    // call after it is refused. With an empty login there is no sign-in, so ProtocolError reaches
    // the caller.
    calls = 0;
    module.DSRestConnection1.dropSession();
    m->EchoString(QStringLiteral("z"));
    EXPECT_THROW(m->EchoString(QStringLiteral("z")), ProtocolError);
    PolaLUZ = nullptr;
}

// Sign-out ends the session on the server; whatever the server answers, the id is forgotten.
TEST(WireFormat, ClosingTheSessionSendsItsIdOnceAndForgetsIt) {
    // Each status gives the same outcome: one CloseSession request outside TServerMethods1
    // carrying the id and authorization, and an empty id afterwards. The repeated close adds no
    // request, so only the echo and the close are recorded.
    for (const int status : {200, 400, 500}) {
        Recorder peer([&](const Seen& s) {
            if (s.path.find("/CloseSession/") != std::string::npos) return Reply{status, "{}", {}};
            return Reply{200, R"({"result":["a"]})", "dssession=S7,dssessionexpires=1200000"};
        });
        Client c(peer.port());
        c.methods.EchoString(QStringLiteral("x"));
        ASSERT_EQ(c.conn.sessionId(), QStringLiteral("S7"));
        EXPECT_NO_THROW(c.conn.closeSession()) << status;
        EXPECT_EQ(c.conn.sessionId(), QString());
        c.conn.closeSession(); // nothing left to close: nothing is sent
        const auto seen = peer.seen();
        ASSERT_EQ(seen.size(), 2u) << status;
        EXPECT_EQ(seen[1].method, "GET");
        EXPECT_EQ(seen[1].path, "/datasnap/rest/CloseSession/");
        EXPECT_EQ(seen[1].header("Pragma"), "dssession=S7");
        EXPECT_FALSE(seen[1].header("Authorization").empty());
    }
    // The server went away meanwhile: still no error, and the id is gone.
    auto peer = std::make_unique<Recorder>([](const Seen&) {
        return Reply{200, R"({"result":["a"]})", "dssession=S8,dssessionexpires=1200000"};
    });
    Client c(peer->port());
    c.methods.EchoString(QStringLiteral("x"));
    // Destroying the recorder leaves nothing listening on its port.
    peer.reset();
    EXPECT_NO_THROW(c.conn.closeSession());
    EXPECT_EQ(c.conn.sessionId(), QString());
}

TEST(WireFormat, CallsOnOneClientNeverOverlap) {
    std::atomic<int> inside{0}, most{0};
    Recorder peer([&](const Seen&) {
        // Counts requests in progress, and the sleep widens the window in which two could overlap.
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
        return result(R"("ok")");
    });
    Client c(peer.port());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                c.methods.EchoString(QStringLiteral("x"));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(peer.seen().size(), 20u);
    // Twenty calls from four threads never had more than one request in progress at a time.
    EXPECT_EQ(most.load(), 1);
}

TEST(ConnectionTest, PortTextAndPlatformName) {
    Recorder empty([](const Seen& s) {
        // The connection test asks only for the server's platform name.
        EXPECT_EQ(s.path, "/datasnap/rest/DSAdmin/GetPlatformName/");
        return result(R"("")");
    });
    TClientModule1 module;
    module.SetHost(QStringLiteral("127.0.0.1"));
    module.SetProtocol(QStringLiteral("http"));
    module.SetPort(QString::number(empty.port()));
    try {
        module.TestConnection();
        ADD_FAILURE() << "an empty platform name is no server";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Brak połączenia z serwerem\nSzczegóły: Serwer nie podał nazwy platformy"));
    }
    // Nobody listens: the transport's own (English) reason only follows as the detail.
    int nobody = 0;
    {
        Recorder gone([](const Seen&) { return result(R"("Linux")"); });
        // The recorder is destroyed at the end of the block, leaving its port with no listener.
        nobody = gone.port();
    }
    module.SetPort(QString::number(nobody));
    try {
        module.TestConnection();
        ADD_FAILURE() << "nobody answers";
    } catch (const Error& e) {
        // The message starts with the fixed heading and "host:port – ", followed by the
        // transport's own reason.
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Brak połączenia z serwerem\nSzczegóły: 127.0.0.1:%1 – ").arg(nobody)))
            << e.message().toStdString();
    }
    Recorder live([](const Seen&) { return result(R"("Linux")"); });
    module.SetPort(QString::number(live.port()));
    EXPECT_TRUE(module.TestConnection());
    // A working test leaves the numeric port applied to the connection.
    EXPECT_EQ(module.DSRestConnection1.port(), live.port());
    module.SetPort(QStringLiteral("abc"));
    try {
        module.TestConnection();
    } catch (const Error&) {
    }
    // The port falls back to 8080 whether or not the test of the connection raises, which is why
    // the try swallows any Error.
    EXPECT_EQ(module.DSRestConnection1.port(), 8080) << "a port that is not a number means 8080";
}

TEST(WireFormat, UpdateCheckAsksTheServerForItsSite) {
    // The answer holds nothing but line breaks.
    Recorder peer([](const Seen&) { return result(R"("\n\n\n")"); });
    Client c(peer.port());
    auto service = TMobileVXSerwis::Create(&c.methods);
    EXPECT_EQ(service->Pobieranie_FTP(), 1) << "no update site named";
    EXPECT_EQ(lastPath(peer), "/datasnap/rest/TServerMethods1/FTPParam/612U4/");
}
