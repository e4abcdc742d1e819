#include "appserver/tests/testkit.h"

#include "wire/wire.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <httplib.h>

#include <atomic>

namespace vx::test {

// Gives readable suffixes for parameterized test names; GoogleTest accepts only letters, digits
// and underscores there.
std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// --- client ------------------------------------------------------------------------------------

Answer Client::raw(const std::string& verb, const std::string& path, const std::string& body,
                   std::optional<std::string> authorization, bool sendSession) {
    // A fresh httplib client per request with Connection: close means no connection is reused, so
    // the session string is the only state carried between calls.
    httplib::Client cli("127.0.0.1", m_port);
    // Paths from wire::buildPath are sent exactly as built and are not encoded a second time.
    cli.set_url_encode(false);
    if (!m_source.empty()) cli.set_interface(m_source);
    cli.set_read_timeout(60, 0);
    httplib::Headers h{
        {"Accept", wire::kAccept}, {"If-Modified-Since", wire::kIfModifiedSince}, {"Connection", "close"}};
    // There are three cases: nullopt sends the default basic credentials, a non-empty string is
    // sent as given, and an empty string ends with no Authorization header because of the erase
    // below.
    h.emplace("Authorization", authorization ? *authorization : wire::basicAuthorization().toStdString());
    if (authorization && authorization->empty()) h.erase("Authorization");
    if (sendSession && !m_session.isEmpty()) h.emplace("Pragma", ("dssession=" + m_session).toStdString());
    if (!m_extra.first.empty()) h.emplace(m_extra.first, m_extra.second);
    // Any verb other than GET, POST or PUT is sent as DELETE.
    httplib::Result r = verb == "GET"    ? cli.Get(path.c_str(), h)
                        : verb == "POST" ? cli.Post(path.c_str(), h, body, wire::kContentType)
                        : verb == "PUT"  ? cli.Put(path.c_str(), h, body, wire::kContentType)
                                         : cli.Delete(path.c_str(), h, body, wire::kContentType);
    Answer a;
    // With no response (refused, timed out), the answer keeps status 0 and an empty body, so ok()
    // is false.
    if (!r) {
        if (!m_tolerateNoAnswer) ADD_FAILURE() << "request failed: " << httplib::to_string(r.error());
        return a;
    }
    a.status = r->status;
    // A body that is not a JSON object becomes an empty object.
    a.body = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
    a.pragma = QString::fromStdString(r->get_header_value("Pragma"));
    a.wwwAuthenticate = QString::fromStdString(r->get_header_value("WWW-Authenticate"));
    const QString id = wire::sessionIdFromPragma(a.pragma.toUtf8());
    if (!id.isEmpty()) m_session = id;
    if (a.body.contains("SessionExpired")) m_session.clear();
    return a;
}

Answer Client::get(const QString& method, const QStringList& args) {
    return raw("GET", wire::buildPath(wire::kServerClass, method, args).toStdString());
}

Answer Client::post(const QString& method, const QJsonArray& body, bool quoted) {
    return raw("POST", wire::buildPath(wire::kServerClass, method, {}, quoted).toStdString(),
               wire::bodyOf(body).toStdString());
}

QJsonArray Client::call(const QString& method, const QStringList& args) {
    const Answer a = get(method, args);
    EXPECT_TRUE(a.ok()) << method.toStdString() << ": " << a.status << " " << a.error().toStdString();
    return a.result();
}

QString Client::text(const QString& method, const QStringList& args) {
    const QJsonArray r = call(method, args);
    // An empty result gives an empty string. For example, [true] gives "true" and [3] gives "3",
    // since QString::number of 3.0 prints no fraction.
    if (r.isEmpty()) return {};
    const QJsonValue v = r.last();
    return v.isString() ? v.toString()
           : v.isBool() ? (v.toBool() ? "true" : "false")
                        : QString::number(v.toDouble());
}

MemTable Client::load(const QString& method, const QStringList& args, const QString& tableName) {
    const QJsonArray r = call(method, args);
    MemTable t(tableName);
    t.setCachedUpdates(true);
    // The last result element must be the JSON datasets object; otherwise the empty, named table
    // comes back.
    if (r.isEmpty() || !r.last().isObject()) {
        ADD_FAILURE() << method.toStdString() << " answered no bundle";
        return t;
    }
    TFDJSONDataSets b = TFDJSONDataSets::fromJson(r.last().toObject());
    updateDataSet(b, t);
    return t;
}

QString Client::apply(const QString& method, MemTable& table) {
    const Answer a = post(method, QJsonArray{deltasOf(table).toJson()});
    // Only 200 counts as success. Any other answer is expected to be a 500 carrying an error text,
    // and that text is returned.
    if (a.status == 200) return {};
    EXPECT_EQ(a.status, 500);
    EXPECT_FALSE(a.error().isEmpty());
    return a.error();
}

// --- accounts ----------------------------------------------------------------------------------

Account createAccount(int port, const QString& login, const QString& password) {
    Account a;
    a.client = std::make_unique<Client>(port);
    a.login = login;
    a.password = password;
    // The tenant key is the last result value as text; a non-numeric value converts to 0 and fails
    // the check below.
    a.idInst = a.client->text("UtworzKonto", {wire::kAppId, login, password}).toInt();
    EXPECT_GT(a.idInst, 0) << login.toStdString();
    return a;
}

std::unique_ptr<Client> addUser(ServerProcess& s, Account& owner, const QString& login, int grupa) {
    // Key 0 loads the template with no rows, which gives the columns for the new user.
    MemTable t = owner.client->load("GetListaTUH", {QString::number(owner.idInst), "0"}, "mtListaTUH");
    t.append();
    t.field(u"ID_APP").setAsString(wire::kAppId);
    t.field(u"ID_INST").setAsInteger(owner.idInst);
    t.field(u"ID_TUH").setAsInteger(0);
    t.field(u"EMAIL").setAsString(login);
    t.field(u"LOGIN").setAsString(login);
    // The password is derived from the login, and Logowanie below uses the same string, so both
    // must change together.
    t.field(u"HASLO").setAsString("Haslo#" + login);
    t.field(u"IMIE").setAsString("Imię");
    t.field(u"NAZWISKO").setAsString("Nazwisko");
    t.field(u"ID_DZL").setAsInteger(0);
    t.field(u"GRUPA").setAsInteger(grupa);
    t.post();
    const QString err = owner.client->apply("ApplyChangesListaTUH", t);
    EXPECT_EQ(err, QString());
    // The new client starts without a session; raw stores the one that the Logowanie answer hands
    // back.
    auto c = std::make_unique<Client>(s.port());
    const QString code = c->text("Logowanie", {wire::kAppId, login, "Haslo#" + login, ""});
    EXPECT_GE(code.toInt(), 1) << login.toStdString();
    return c;
}

MemTable emptyRecord(Client& c, const QString& method, int idInst, const QString& name) {
    MemTable t = c.load(method, {QString::number(idInst), "0"}, name);
    EXPECT_EQ(t.recordCount(), 0);
    return t;
}

int newId(Client& c, const QString& code) {
    const QJsonArray r = c.call("GetNewId", {code});
    return r.isEmpty() ? 0 : r.last().toInt();
}

void appendMarkedColumns(MemTable& rsr, int idInst, int firstKey, int rows, const QString& marker) {
    // Emptying first makes each call one change set of exactly `rows` inserts. For example,
    // firstKey 100 and rows 3 give keys 100, 101 and 102.
    rsr.emptyTable();
    for (int r = 0; r < rows; ++r) {
        rsr.append();
        rsr.field(u"ID_INST").setAsInteger(idInst);
        rsr.field(u"ID_RSR").setAsInteger(firstKey + r);
        rsr.field(u"ULICA").setAsString(marker); // a number names one column: the street is shared
        rsr.field(u"MIEJSCOWOSC").setAsString(QStringLiteral("Gdańsk"));
        rsr.post();
    }
}

int addRecord(Client& c, int idInst, const QString& load, const QString& post, const QString& code,
              const QList<QPair<QString, QVariant>>& values) {
    MemTable t = emptyRecord(c, load, idInst, "mtPola" + code);
    const int id = newId(c, code);
    t.append();
    t.field(u"ID_INST").setAsInteger(idInst);
    // The key column's name comes from the code, so "RSR" fills ID_RSR.
    t.field("ID_" + code).setAsInteger(id);
    for (const auto& [f, v] : values)
        t.field(f).setValue(v);
    t.post();
    EXPECT_EQ(c.apply(post, t), QString()) << code.toStdString();
    return id;
}

void ServerTest::SetUp() {
    // Each test starts its own server process on the parameter's backend, and a subclass's
    // serverArgs adds flags.
    server = std::make_unique<ServerProcess>(GetParam(), serverArgs());
}
void ServerTest::TearDown() {
    server.reset();
}

void dropDueDates(ServerProcess& s) {
    // SQLite keeps one trigger per table and operation, nine in all. On PostgreSQL, dropping the
    // three functions with CASCADE also removes the triggers that call them.
    if (s.backend() == Backend::Sqlite) {
        for (const char* t : {"rzd_ins", "rzd_del", "rzd_upd", "rsr_ins", "rsr_del", "rsr_upd", "hrm_ins",
                              "hrm_del", "hrm_upd"})
            s.exec(QStringLiteral("DROP TRIGGER inspection_due_%1").arg(QLatin1String(t)));
    } else {
        for (const char* t : {"rzd", "rsr", "inspection_schedule"})
            s.exec(QStringLiteral("DROP FUNCTION inspection_due_%1() CASCADE").arg(QLatin1String(t)));
    }
    s.exec(QStringLiteral("DROP TABLE inspection_due"));
    // Deleting this version row makes the schema step that created the table and triggers count as
    // not yet applied.
    s.exec(QStringLiteral("DELETE FROM schema_version WHERE version = 310"));
}

} // namespace vx::test
