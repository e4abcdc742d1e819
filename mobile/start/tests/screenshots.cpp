// Renders the main window's pages into PNG files for a look by eye:
//   start_screenshots <port> <login> <password> <folder>
// against a running server on 127.0.0.1:<port>; the messages shown are printed instead.
#include "mobile/core/FNTabela.h"
#include "mobile/platform/BusyIndicator.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "ui_FMStart.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace vx;

namespace {
void waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000)
        QTest::qWait(20);
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "start_screenshots <port> <login> <password> <folder>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[4])).absolutePath();
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    ui::setToastSink([](const QString& m) { std::printf("toast: %s\n", m.toUtf8().constData()); });
    ParamSerwer = QStringLiteral("127.0.0.1");
    ParamPort = QString::fromLocal8Bit(argv[1]);
    ParamProtokol = QStringLiteral("http");

    dmTabela = new TdmTabela;
    auto* form = new TfrmStart;
    ClientModule1 = new TClientModule1;
    QSignalSpy done(form, &TfrmStart::polaczenieZakonczone);
    form->show();
    waitFor([&] { return done.count() == 1; });
    auto shot = [&](const char* name) {
        QTest::qWait(300);
        form->grab().save(folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
    };
    Ui::TfrmStart& u = form->form();
    shot("signin");

    u.edUzytLogin->setText(QString::fromLocal8Bit(argv[2]));
    u.edUzytHaslo->setText(QString::fromLocal8Bit(argv[3]));
    form->acPolacz->trigger();
    waitFor([&] { return done.count() == 2; });
    shot("start");
    QTest::mouseClick(u.MasterButton, Qt::LeftButton);
    shot("sidemenu");
    form->PokazMenuBoczne(false);
    form->acOpcje->trigger();
    shot("options");
    form->acKonta->trigger();
    shot("settings");
    form->PokazStrone(u.tiAktualizacja);
    shot("update");
    form->acOpcje->trigger();
    u.sbSkalowanie->setValue(3);
    form->PokazStrone(u.tiStart);
    shot("start-scaled");
    u.sbSkalowanie->setValue(1);

    form->acProfil->trigger();
    shot("profile");
    // Every screen the program links (vexil_screen) opens through its action and is shown as a
    // window of its own: each one found is saved under the action's name.
    const std::pair<QAction*, const char*> screens[] = {{form->acPEdycja, "profile-edit"},
                                                        {form->acUzytkownicy, "users"},
                                                        {form->acRejestr, "register"},
                                                        {form->acPodzespoly, "catalogue"},
                                                        {form->acZdarzenia, "events"}};
    for (const auto& [action, name] : screens) {
        const QWidgetList before = QApplication::topLevelWidgets();
        action->trigger();
        QTest::qWait(300);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (before.contains(w) || !w->isVisible()) continue;
            waitFor([&] { return w->findChildren<ui::BusyIndicator*>().isEmpty(); }); // its first load
            QTest::qWait(300);
            w->grab().save(folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
            w->close();
        }
    }
    form->acZmianaHasla->trigger();
    u.edZMNewPass->setText(QStringLiteral("Nowe#Haslo22"));
    u.edZMRepeatPass->setText(QStringLiteral("Nowe#Haslo2"));
    form->acZmienHaslo->trigger();
    shot("password");
    form->acKonta->trigger();
    form->acDeactiveAccount->trigger();
    QTest::qWait(300);
    if (auto* box = form->findChild<QMessageBox*>(QStringLiteral("dlgUsunKonto"))) {
        box->grab().save(folder + QStringLiteral("/delete-question.png"));
        box->reject();
    }

    // Signed out, the sign-up page, then its PIN panel after the PIN went out.
    form->acWyloguj->trigger();
    form->acRejestracja->trigger();
    u.edNewUser->setText(QStringLiteral("nowa.firma@firma.pl"));
    QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason); // leaving the address proposes a password
    QCoreApplication::sendEvent(u.edNewUser, &left);
    shot("signup");
    form->acRejUzyt->trigger();
    waitFor([&] { return !u.loMailKod->isHidden(); });
    shot("signup-pin");

    form->close();
    ui::waitForTasks();
    delete ClientModule1;
    delete dmTabela;
    return 0;
}
