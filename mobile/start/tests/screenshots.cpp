// Renders the main window's pages into PNG files for a look by eye:
//   start_screenshots <port> <login> <password> <folder>
// against a running server on 127.0.0.1:<port>; the messages shown are printed instead.
#include "mobile/attachments/FMListaPic.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/BusyIndicator.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "ui_FMStart.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <string_view>

using namespace vx;

namespace {
void waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000)
        QTest::qWait(20);
}
// The attachments screen (opened by the register, catalogue and events screens, not from the main
// window): a column with three pictures and two documents is made first, then each page is saved at
// the design size and in a small window (`-small`).
void attachmentShots(const QString& folder) {
    TServerMethodsClient* client = ClientModule1->ServerMethodsClient();
    auto serwis = TMobileVXSerwis::Create(client);
    MemTable& rsr = dmTabela->mtPolaRSR;
    serwis->GetDataSet(rsr, QStringLiteral("ID_RSR"), QStringLiteral("0"));
    if (!rsr.isOpen()) rsr.open();
    rsr.append();
    const int idRsr = client->GetNewId(QStringLiteral("RSR"));
    rsr.field(u"ID_INST").setAsInteger(IDInstance);
    rsr.field(u"ID_RSR").setAsInteger(idRsr);
    rsr.field(u"NUMERID").setAsString(QStringLiteral("00042"));
    rsr.post();
    QString error;
    serwis->ApplyUpdatesDataSet(rsr, error);
    if (!error.isEmpty()) std::printf("column: %s\n", error.toUtf8().constData());

    TMListaPic model(client);
    const struct {
        const char* name;
        QColor colour;
        QSize size;
    } pictures[] = {{"Słup przy szkole po wymianie oprawy.jpg", QColor(0x2a, 0x6f, 0x97), {1600, 1200}},
                    {"Fundament.jpg", QColor(0x8a, 0x5a, 0x2b), {900, 1200}},
                    {"Plakat.jpg", QColor(0xe0, 0x7a, 0x1f), {1000, 1000}}};
    for (const auto& p : pictures) {
        QImage img(p.size, QImage::Format_RGB32);
        img.fill(p.colour);
        QPainter painter(&img);
        painter.fillRect(
            QRect(p.size.width() / 3, p.size.height() / 5, p.size.width() / 3, p.size.height() * 3 / 5),
            Qt::white);
        painter.end();
        TPolaPIC pola;
        pola.ID_RSR = idRsr;
        pola.NAZWA = QString::fromUtf8(p.name);
        pola.NGPS = 52.2297;
        pola.EGPS = 21.0122;
        pola.UWAGI = QStringLiteral("Zdjęcie po wymianie oprawy; słup pochylony o kilka stopni.");
        model.ZapiszPIC(TOper::opAppend, pola, img, zalaczniki::utworzMiniature(img), {});
    }
    for (const auto& [name, tz] : {std::pair{"Umowa serwisowa 2025", 5}, std::pair{"Kosztorys", 2}}) {
        TPolaPIC pola;
        pola.ID_RSR = idRsr;
        pola.NAZWA = QString::fromUtf8(name);
        pola.TZ = qint16(tz);
        model.ZapiszPIC(TOper::opAppend, pola, {}, zalaczniki::utworzMiniature(zalaczniki::ikonaRodzaju(tz)),
                        "%PDF-1.4\n%%EOF\n");
    }

    for (const bool small : {false, true}) {
        PokazZalaczniki(client, idRsr, TTypViewPic::tvpRejestr);
        TfrmListaPic* f = frmListaPic;
        if (small) f->resize(360, 480);
        auto shot = [&](const char* name) {
            waitFor([&] { return !f->zadania()->busy(); });
            QTest::qWait(300);
            f->grab().save(folder + QStringLiteral("/attachments-") + QString::fromLatin1(name) +
                           (small ? QStringLiteral("-small.png") : QStringLiteral(".png")));
        };
        shot("pictures");
        f->acView->trigger();
        shot("view");
        f->acPodglad->trigger();
        shot("viewer");
        QTest::keyClick(f, Qt::Key_Escape);
        QTest::keyClick(f, Qt::Key_Escape);
        f->acEdycja->trigger();
        waitFor([&] { return !f->zadania()->busy(); });
        if (auto* more = f->findChild<QToolButton*>(QStringLiteral("btnWiecej"))) more->setChecked(true);
        shot("edit");
        QTest::keyClick(f, Qt::Key_Escape);
        QTest::keyClick(f, Qt::Key_Escape);
        if (auto* docs = f->findChild<QPushButton*>(QStringLiteral("tiDocuments"))) docs->click();
        shot("documents");
        f->close();
        QTest::qWait(100);
    }
}

// The register's pages no common action reaches, each at the window's size and at a small one:
// a column's equipment position, the pick list of cards, and a new column's failed check.
void registerShots(QWidget* w, const QString& folder) {
    const auto idle = [&] { return w->findChildren<ui::BusyIndicator*>().isEmpty(); };
    auto act = [&](const char* name) {
        if (auto* a = w->findChild<QAction*>(QString::fromLatin1(name)); a && a->isEnabled()) a->trigger();
        QTest::qWait(200);
        waitFor(idle);
        QTest::qWait(300);
    };
    const QSize normal = w->size();
    auto both = [&](const char* name) {
        w->resize(normal);
        QTest::qWait(200);
        w->grab().save(folder + QStringLiteral("/register-%1.png").arg(QLatin1String(name)));
        w->resize(340, 460);
        QTest::qWait(200);
        w->grab().save(folder + QStringLiteral("/register-%1-small.png").arg(QLatin1String(name)));
        w->resize(normal);
    };
    if (auto* list = w->findChild<QListView*>(QStringLiteral("lvRejestr"));
        list && list->model()->rowCount() > 1) {
        list->setCurrentIndex(list->model()->index(1, 0));
        act("acView");
        QTest::qWait(600); // the equipment comes 300 ms after the page
        waitFor(idle);
        act("acPozDodaj");
        both("position");
        act("acWAnuluj");
        act("acPozDodajWiele");
        if (auto* pick = w->findChild<QListView*>(QStringLiteral("lvListaPodz"));
            pick && pick->model()->rowCount())
            pick->model()->setData(pick->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
        both("pick");
        act("acWAnuluj");
        if (auto* back = w->findChild<QToolButton*>(QStringLiteral("MasterButton"))) back->click();
    }
    act("acDodaj");
    if (auto* save = w->findChild<QAction*>(QStringLiteral("acEdOK"))) save->trigger(); // three empty fields
    QTest::qWait(300);
    w->grab().save(folder + QStringLiteral("/register-new-marked.png"));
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
            const auto idle = [&] { return w->findChildren<ui::BusyIndicator*>().isEmpty(); };
            waitFor(idle); // its first load
            QTest::qWait(300);
            const QString base = folder + u'/' + QString::fromLatin1(name);
            w->grab().save(base + QStringLiteral(".png"));
            // Its other pages, reached through the screen's own actions where it has them, each
            // at the window's size and at a small one.
            auto* pages = w->findChild<QStackedWidget*>();
            const QSize size = w->size();
            for (const char* step : {"", "acView", "acEdycja", "acDodaj"}) {
                if (*step) {
                    auto* action = w->findChild<QAction*>(QString::fromLatin1(step));
                    if (!action || !action->isEnabled()) continue;
                    action->trigger();
                    QTest::qWait(100);
                    waitFor(idle);
                }
                for (auto* more : w->findChildren<QToolButton*>()) // optional fields shown too
                    if (more->property("role").toString() == QLatin1String("expander") && !more->isChecked())
                        more->click();
                const QString page = *step ? u'-' + QString::fromLatin1(step + 2).toLower() : QString();
                QTest::qWait(200);
                w->grab().save(base + page + QStringLiteral(".png"));
                w->resize(340, 460);
                QTest::qWait(200);
                w->grab().save(base + page + QStringLiteral("-small.png"));
                w->resize(size);
                if (pages && *step && std::string_view(step) != "acView") pages->setCurrentIndex(0);
            }
            if (w->objectName() == u"frmRejestr") registerShots(w, folder);
            w->close();
        }
    }
    attachmentShots(folder);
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
