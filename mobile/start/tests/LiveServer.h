#pragma once
// The widget tests' kit: a real vexil-server (the project's test kit) with accounts made through
// its UtworzKonto, and one run of the program against it.
#include "testkit/ports.h"
#include "testkit/server.h"

#include <QPointer>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

namespace vx::test {

// The project's vexil-server process (testkit/) on a fresh SQLite file, plus accounts made the way
// the program makes them.
class LiveServer : public ServerProcess {
public:
    explicit LiveServer(const QStringList& extraArgs = {}, Backend backend = Backend::Sqlite)
        : ServerProcess(backend, extraArgs) {}

    // A new tenant whose owner signs in with login and password; answers its ID_INST.
    int createAccount(const QString& login, const QString& password);
    // Adds a user of the role (GRUPA 0..3) to the tenant, the way the users screen does it: the
    // owner signs in and posts the new row. Throws std::runtime_error when the server refuses.
    void addUser(int idInst, const QString& ownerLogin, const QString& ownerPassword, const QString& login,
                 const QString& password, int grupa);
    // A user of the role that the owner adds (addUser), the login made of the role and the owner's;
    // a code outside the roles (above 3) is then stored for that user in the server's own table, as
    // data from another version of the program could hold it. Answers the login.
    QString addRoleUser(int idInst, const QString& ownerLogin, const QString& ownerPassword, int grupa);
    // What the server answers a sign-in with these credentials (Logowanie: ID_TUH, or below 0).
    int signIn(const QString& login, const QString& password);
};

} // namespace vx::test

namespace vx {
class TfrmStart;
struct TEkranKontekst;
} // namespace vx

namespace vx::test {

// What every widget test of the program needs around one test function: messages recorded instead
// of shown, questions recorded (those asked with a destructive "Tak" in `destructive` too) and
// answered from `answers` in turn while it holds any (a script for a flow that asks several
// times), with `answer` after that; a working folder of its own (the settings file lives there),
// the Polish locale. Made in init(), dropped in cleanup().
struct Surroundings {
    QStringList toasts, questions, destructive;
    QList<bool> answers;
    bool answer = false;
    QTemporaryDir work;
    Surroundings();
    ~Surroundings();
};

// The PIN of the newest sign-up mail to the address in the server's mail folder (--mail-dir);
// empty when none has arrived.
QString mailedPin(const QString& mailDir, const QString& to);

// Closes the screen, if one is open, and waits until it is gone (the screens delete themselves
// when closed); false when it stays.
[[nodiscard]] bool closeScreen(QWidget* screen);

// Types the text into the widget one character at a time (Qt 6.4's keyClicks aborts on Polish
// letters).
void typeText(QWidget* w, const QString& text);

// The context the main window hands a screen it opens (the signed-in connection and user), for a
// test that opens a screen directly: on a column (idRsr), on a new record of it (nowy).
TEkranKontekst kontekst(int idRsr = 0, bool nowy = false);

// A button of the main window's start page by its name ("btnRejestr": the entry "acRejestr" of a
// screen); throws (the test fails) when the window has none.
QToolButton* przycisk(const QString& name);

// One run of the program inside a test: the program-wide values of a fresh process pointed at
// the test's server, then the data module, the main form and the connection module created in
// start-up order, and freed again the way main() frees them.
struct ProgramRun {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    int waitMs = 30000;
    QPointer<TfrmStart> form;
    std::unique_ptr<QSignalSpy> finished; // the form's connection attempts, ended

    void freshProcess();
    // The settings file as an earlier run left it: these credentials and scale, a device id.
    void storeSettings(const QString& login, const QString& haslo, double skala = 1.0);
    // Up to the result of the first connection attempt; false when it never came.
    bool start();
    void end();
};

} // namespace vx::test
