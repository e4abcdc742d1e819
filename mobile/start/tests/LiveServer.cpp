/*
 * Supports the widget tests: LiveServer talks to its own server process on the loopback address,
 * with a fresh connection for every call. Surroundings records toasts and questions and gives each
 * test its own working folder and the Polish locale. ProgramRun resets the program-wide values,
 * then creates and frees the data module, the main form and the connection module around one run.
 * The free helpers read sign-up PINs from the mail folder, close screens, type text and find the
 * main window's buttons.
 */
#include "mobile/start/tests/LiveServer.h"

#include "mobile/core/RestConnection.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "wire/wire.h"

#include <algorithm>
#include <stdexcept>

namespace vx::test {

namespace {
// Every call builds its own connection with the fixed wire credentials, so no two calls share a
// session.
void connectTo(RestConnection& conn, int port) {
    conn.setHost(QStringLiteral("127.0.0.1"));
    conn.setPort(port);
    conn.setCredential(QString::fromLatin1(wire::kCredentialUser),
                       QString::fromLatin1(wire::kCredentialPassword));
}
} // namespace

int LiveServer::createAccount(const QString& login, const QString& password) {
    RestConnection conn;
    connectTo(conn, port());
    TServerMethodsClient client(conn, false);
    return client.UtworzKonto(wire::kAppId, login, password);
}

int LiveServer::signIn(const QString& login, const QString& password) {
    RestConnection conn; // a session of its own
    connectTo(conn, port());
    TServerMethodsClient client(conn, false);
    QString dataEx;
    return client.Logowanie(wire::kAppId, login, password, dataEx);
}

void LiveServer::addUser(int idInst, const QString& ownerLogin, const QString& ownerPassword,
                         const QString& login, const QString& password, int grupa) {
    RestConnection conn;
    connectTo(conn, port());
    TServerMethodsClient client(conn, false);
    QString dataEx;
    // The new row is posted under the owner's session, so the owner signs in first; a negative
    // answer is a refusal.
    if (client.Logowanie(wire::kAppId, ownerLogin, ownerPassword, dataEx) < 0)
        throw std::runtime_error("the owner could not sign in");
    const QString inst = QString::number(idInst);
    TFDJSONDataSetsPtr bundle = client.GetListaTUH(inst, QStringLiteral("0"));
    MemTable users(QStringLiteral("mtListaTUH"));
    users.setCachedUpdates(true);
    updateDataSet(*bundle, users);
    // Committing right after the load marks the fetched rows as unchanged, so deltasOf carries
    // only the row appended below.
    users.commitUpdates();
    users.append();
    users.field(u"ID_APP").setAsString(wire::kAppId);
    users.field(u"ID_INST").setAsInteger(idInst);
    users.field(u"ID_TUH").setAsInteger(0);
    // The login doubles as the e-mail address of the new user.
    users.field(u"EMAIL").setAsString(login);
    users.field(u"LOGIN").setAsString(login);
    users.field(u"HASLO").setAsString(password);
    users.field(u"ID_DZL").setAsInteger(0);
    users.field(u"GRUPA").setAsInteger(grupa);
    users.post();
    QString error;
    client.ApplyChangesListaTUH(std::make_unique<TFDJSONDeltas>(deltasOf(users)), error);
    // The server's refusal comes back in error, not as an exception.
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
}

QString LiveServer::addRoleUser(int idInst, const QString& ownerLogin, const QString& ownerPassword,
                                int grupa) {
    // For example grupa 5 and owner login o give the login rola5.o.
    const QString login = QStringLiteral("rola%1.%2").arg(grupa).arg(ownerLogin);
    // The row is posted with the role clamped to 3; a higher code is then written straight into
    // the server's tuh table, so grupa 5 is posted as 3 and then set to 5.
    addUser(idInst, ownerLogin, ownerPassword, login, ownerPassword, std::min(grupa, 3));
    if (grupa > 3) exec(QStringLiteral("UPDATE tuh SET grupa = ? WHERE login = ?"), {grupa, login});
    return login;
}

} // namespace vx::test

#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/ScreenOpeners.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "testkit/mail.h"

#include <QDir>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

namespace vx::test {

Surroundings::Surroundings() {
    // Messages are recorded instead of shown for as long as this object lives.
    ui::setToastSink([this](const QString& m) { toasts << m; });
    ui::setQuestionSink([this](const QString& q, bool danger) {
        questions << q;
        if (danger) destructive << q;
        // Scripted answers are used in order; once they run out, every question gets answer.
        return answers.isEmpty() ? answer : answers.takeFirst();
    });
    // The settings file is read and written in the current folder, so each test gets a temporary
    // folder of its own.
    QDir::setCurrent(work.path());
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
}

Surroundings::~Surroundings() {
    ui::setToastSink(nullptr);
    ui::setQuestionSink(nullptr);
    // Leaves the temporary folder before work, destroyed after this body, removes it.
    QDir::setCurrent(QDir::tempPath());
}

QString mailedPin(const QString& mailDir, const QString& to) {
    // Matches a whole line ending in exactly four digits; the optional \r accepts CRLF bodies.
    static const QRegularExpression pin(QStringLiteral("^Kod weryfikacyjny aplikacji: (\\d{4})\\r?$"),
                                        QRegularExpression::MultilineOption);
    QString found;
    // Each later match overwrites found, so the last matching mail in readMailFolder's order wins.
    for (const QJsonObject& m : readMailFolder(mailDir))
        if (m.value(QStringLiteral("to")).toString() == to)
            if (const auto match = pin.match(m.value(QStringLiteral("body")).toString()); match.hasMatch())
                found = match.captured(1);
    return found;
}

bool closeScreen(QWidget* screen) {
    // No screen counts as already closed.
    if (!screen) return true;
    // The wait watches for deletion rather than hiding, through a QPointer that turns null when
    // the screen is freed.
    QPointer<QWidget> open = screen;
    screen->close();
    return QTest::qWaitFor([&open] { return open.isNull(); }, 30000);
}

void typeText(QWidget* w, const QString& text) {
    // Each character goes as its own key event carrying only the text, with no key code.
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void ProgramRun::freshProcess() {
    // With no settings file the connection settings stay as set here (only empty ones get defaults).
    ParamSerwer = host;
    ParamPort = QString::number(port);
    ParamProtokol = QStringLiteral("http");
    ParamDeviceID.clear();
    ParamSkala = 1.0;
    // Clears the instance, user and sign-in result left by an earlier run in the same test
    // process.
    IDInstance = IDTuh = WynikLogowania = 0;
    przyjmijAdresSerwera(); // no address of an earlier run's command line or notice is pending
}

void ProgramRun::storeSettings(const QString& login, const QString& haslo, double skala) {
    freshProcess();
    ParamSkala = skala;
    TdmTabela dm;
    TPolaLUZ user;
    user.LOGIN = login;
    user.HASLO = haslo;
    // A generated device id makes the stored settings look like those of a finished earlier run.
    ParamDeviceID = dm.GenDevId();
    dm.ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
}

bool ProgramRun::start() {
    freshProcess();
    dmTabela = new TdmTabela;
    dmTabela->DataModuleCreate();
    form = new TfrmStart;
    ClientModule1 = new TClientModule1;
    // The spy is attached before show, so the first polaczenieZakonczone cannot be missed.
    finished = std::make_unique<QSignalSpy>(form.data(), &TfrmStart::polaczenieZakonczone);
    form->show();
    // Answers false when no attempt ends within waitMs.
    return QTest::qWaitFor([&] { return finished->count() >= 1; }, waitMs);
}

void ProgramRun::end() {
    if (form) {
        form->close();
        // Waits for the form to delete itself before the tasks are drained and the modules freed.
        QTest::qWaitFor([&] { return form.isNull(); }, waitMs);
    }
    // Background tasks are drained before the modules they could reach are deleted.
    ui::waitForTasks();
    delete ClientModule1;
    ClientModule1 = nullptr;
    delete dmTabela;
    dmTabela = nullptr;
    finished.reset();
}

TEkranKontekst kontekst(int idRsr, bool nowy) {
    TEkranKontekst k;
    // Without a connection module the context carries no proxy; Serwis is left empty in every
    // case.
    k.ServerMethodsClient = ClientModule1 ? ClientModule1->ServerMethodsClient() : nullptr;
    k.Pola = PolaLUZ;
    k.IdRsr = idRsr;
    k.Nowy = nowy;
    return k;
}

QToolButton* przycisk(const QString& name) {
    QToolButton* b = frmStart ? frmStart->findChild<QToolButton*>(name) : nullptr;
    // Throws instead of returning null, so a missing button fails the test at once.
    if (!b) throw std::runtime_error(("the main window has no button " + name).toStdString());
    return b;
}

} // namespace vx::test
