#include "mobile/start/tests/LiveServer.h"

#include "mobile/core/RestConnection.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "wire/wire.h"

namespace vx::test {

int LiveServer::createAccount(const QString& login, const QString& password) {
    RestConnection conn;
    conn.setHost(QStringLiteral("127.0.0.1"));
    conn.setPort(port());
    conn.setCredential(QString::fromLatin1(wire::kCredentialUser),
                       QString::fromLatin1(wire::kCredentialPassword));
    TServerMethodsClient client(conn, false);
    return client.UtworzKonto(wire::kAppId, login, password);
}

} // namespace vx::test

#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"

#include <QTest>

namespace vx::test {

void typeText(QWidget* w, const QString& text) {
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
    IDInstance = IDTuh = WynikLogowania = 0;
}

void ProgramRun::storeSettings(const QString& login, const QString& haslo, double skala) {
    freshProcess();
    ParamSkala = skala;
    TdmTabela dm;
    TPolaLUZ user;
    user.LOGIN = login;
    user.HASLO = haslo;
    ParamDeviceID = dm.GenDevId();
    dm.ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, user);
}

bool ProgramRun::start() {
    freshProcess();
    dmTabela = new TdmTabela;
    dmTabela->DataModuleCreate();
    form = new TfrmStart;
    ClientModule1 = new TClientModule1;
    finished = std::make_unique<QSignalSpy>(form.data(), &TfrmStart::polaczenieZakonczone);
    form->show();
    return QTest::qWaitFor([&] { return finished->count() >= 1; }, waitMs);
}

void ProgramRun::end() {
    if (form) {
        form->close();
        QTest::qWaitFor([&] { return form.isNull(); }, waitMs);
    }
    ui::waitForTasks();
    delete ClientModule1;
    ClientModule1 = nullptr;
    delete dmTabela;
    dmTabela = nullptr;
    finished.reset();
}

} // namespace vx::test
