// Renders the main window's pages and every linked screen (the users screen page by page) into PNG
// files for a look by eye:
//   start_screenshots <port> <login> <password> <folder>
// against a running server on 127.0.0.1:<port>. Messages are printed; the ones worth seeing are
// also shown as the real message boxes and saved with the whole screen ("*-message.png"), which
// needs a display: run it under `xvfb-run -a -s "-screen 0 1400x1000x24"`.
#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/events/FMZdarzenia.h"
#include "mobile/history/FMDziennik.h"
#include "mobile/history/FMHistoria.h"
#include "mobile/history/FMKosz.h"
#include "mobile/inspections/FMPrzeglady.h"
#include "mobile/map/FMMapa.h"
#include "mobile/map/tests/TileServer.h"
#include "mobile/platform/BusyIndicator.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/scanner/FMSkaner.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "testkit/ports.h"
#include "ui_FMStart.h"
#include "wire/wire.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPdfDocument>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <string_view>
#include <unistd.h>

using namespace vx;

namespace {

// The context the main window would hand the screen (the signed-in connection and user).
TEkranKontekst kontekstEkranu(int idRsr = 0) {
    TEkranKontekst k;
    k.ServerMethodsClient = ClientModule1->ServerMethodsClient();
    k.Pola = PolaLUZ;
    k.IdRsr = idRsr;
    return k;
}
QString g_folder;

void waitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
}

void save(const QPixmap& pixmap, const QString& name) {
    pixmap.save(g_folder + u'/' + name + QStringLiteral(".png"));
}

void shotOf(QWidget* w, const QString& name) {
    QTest::qWait(300);
    save(w->grab(), name);
}

// A screen once its work has ended, as "<name>.png", or "<name>-small.png" from the small window.
void screenShot(QWidget* w, const ui::FormTasks* tasks, const QString& name, bool small) {
    waitFor([&] { return !tasks->busy(); });
    shotOf(w, small ? name + QStringLiteral("-small") : name);
}

// The next message box (toast or question) the trigger causes is shown for real; the screen is
// saved with it (the box alone where the platform cannot grab the screen), then it is closed
// with "Nie" / its escape button.
void messageShot(const QString& name, const std::function<void()>& trigger) {
    ui::ToastSink toast = ui::setToastSink(nullptr);
    ui::QuestionSink question = ui::setQuestionSink(nullptr);
    bool seen = false, closed = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || seen) return;
        seen = true;
        QTimer::singleShot(400, box, [&, box] {
            QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            save(screen.isNull() ? box->grab() : screen, name);
            box->done(0);
            closed = true;
        });
    });
    poll.start();
    trigger();
    waitFor([&] { return closed; }, 15000);
    poll.stop();
    if (!seen) std::printf("no message for %s\n", name.toUtf8().constData());
    ui::setToastSink(std::move(toast));
    ui::setQuestionSink(std::move(question));
}

// A record made through the server, as the screens make one: a new key of the kind, the tenant
// and the fields; answers the key.
int nowyRekord(MemTable& t, const QString& kod, const char16_t* klucz,
               std::initializer_list<std::pair<const char16_t*, QVariant>> pola) {
    TServerMethodsClient* client = ClientModule1->ServerMethodsClient();
    auto serwis = TMobileVXSerwis::Create(client);
    serwis->GetDataSet(t, QString::fromUtf16(klucz), QStringLiteral("0"));
    if (!t.isOpen()) t.open();
    t.append();
    const int id = client->GetNewId(kod);
    t.field(u"ID_INST").setAsInteger(IDInstance);
    t.field(klucz).setAsInteger(id);
    for (const auto& [nazwa, wartosc] : pola)
        if (!wartosc.isNull()) t.field(nazwa).setValue(wartosc);
    t.post();
    QString error;
    serwis->ApplyUpdatesDataSet(t, error);
    if (!error.isEmpty()) std::printf("%s: %s\n", kod.toUtf8().constData(), error.toUtf8().constData());
    return id;
}

int nowySlup(const QString& numer, const QString& miasto = {}, const QString& ulica = {}, double n = 0,
             double e = 0) {
    return nowyRekord(dmTabela->mtPolaRSR, QStringLiteral("RSR"), u"ID_RSR",
                      {{u"NUMERID", numer},
                       {u"MIEJSCOWOSC", miasto.isEmpty() ? QVariant() : miasto},
                       {u"ULICA", ulica.isEmpty() ? QVariant() : ulica},
                       {u"NGPS", n},
                       {u"EGPS", e}});
}

// A firm as the guide shows it: catalogue cards with units, columns with their position and
// equipment. The account is made first when the server does not know it.
void seedFirm() {
    const struct {
        const char *nazwa, *kod;
        int jm;
    } karty[] = {{"Oprawa LED 40 W", "OL-40", 1},
                 {"Folia świetlna", "FS", 2},
                 {"Zasilacz 230 V", "ZS-230", 1},
                 {"Gablota dwustronna", "GB-2", 1}};
    QList<int> klucze;
    for (const auto& k : karty)
        klucze << nowyRekord(dmTabela->mtPolaKWP, QStringLiteral("KWP"), u"ID_KWP",
                             {{u"NAZWA", QString::fromUtf8(k.nazwa)},
                              {u"KOD", QString::fromUtf8(k.kod)},
                              {u"ID_JM", k.jm},
                              {u"AKT", QStringLiteral("0")}});
    const struct {
        const char *numer, *miasto, *ulica;
        double n, e;
    } slupy[] = {{"00001-2025", "Łódź", "Piotrkowska 104", 51.759445, 19.457216},
                 {"00002-2025", "Łódź", "Plac Wolności 2", 51.776901, 19.454718},
                 {"00003-2025", "Kraków", "Floriańska 3", 50.062929, 19.939849}};
    for (const auto& sl : slupy) {
        const int idRsr = nowySlup(QString::fromUtf8(sl.numer), QString::fromUtf8(sl.miasto),
                                   QString::fromUtf8(sl.ulica), sl.n, sl.e);
        for (int i = 0; i < 3; ++i)
            nowyRekord(
                dmTabela->mtPolaLWP, QStringLiteral("LWP"), u"ID_LWP",
                {{u"ID_KWP", klucze[(idRsr + i) % klucze.size()]}, {u"ID_RSR", idRsr}, {u"ILOSC", i + 1}});
    }
}

// The account the utility signs in with, made when the server does not know it yet.
void ensureAccount(int port, const QString& login, const QString& haslo) {
    RestConnection conn;
    conn.setHost(QStringLiteral("127.0.0.1"));
    conn.setPort(port);
    conn.setCredential(QString::fromLatin1(wire::kCredentialUser),
                       QString::fromLatin1(wire::kCredentialPassword));
    TServerMethodsClient client(conn, false);
    QString dataEx;
    if (client.Logowanie(wire::kAppId, login, haslo, dataEx) >= 0) return;
    if (client.UtworzKonto(wire::kAppId, login, haslo) <= 0)
        std::printf("no account for %s\n", qPrintable(login));
}

// The attachments screen (opened by the register, catalogue and events screens, not from the main
// window): a column with three pictures and two documents is made first, then each page is saved at
// the design size and in a small window (`-small`).
void attachmentShots() {
    TServerMethodsClient* client = ClientModule1->ServerMethodsClient();
    const int idRsr = nowySlup(QStringLiteral("00042"));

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
        PokazZalaczniki(kontekstEkranu(), idRsr, TTypViewPic::tvpRejestr);
        TfrmListaPic* f = frmListaPic;
        if (small) f->resize(360, 480);
        auto shot = [&](const char* name) {
            screenShot(f, f->zadania(), QStringLiteral("attachments-") + QString::fromLatin1(name), small);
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
// The register's import dialog on a Polish spreadsheet's CSV (Windows-1250) with a changed column,
// new ones, one without a number and a row with errors, at its own size and at 800 × 600.
void importShots(QWidget* w, const QString& folder) {
    auto* open = w->findChild<QAction*>(QStringLiteral("acImport"));
    if (!open || !open->isEnabled()) return;
    const QString path = QDir(folder).filePath(QStringLiteral("słupy z arkusza.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write("Nr;Miejscowo\x9C\xE6;Ulica;GPS;Data monta\xBFu\r\n"
               "00001-2025;\xA3\xF3"
               "d\x9F;Piotrkowska 104;51.759445, 19.457216;2025-03-01\r\n"
               "00004-2025;\xA3\xF3"
               "d\x9F;\xAF\xF3\xB3kiewskiego 5;51.7612, 19.4601;01.05.2025\r\n"
               "00005-2025;Krak\xF3w;D\xB3uga 1;95.5, 19.9;31.02.2025\r\n"
               ";Gda\xF1sk;Ogarna 3;54.3489, 18.6512;\r\n");
    file.close();
    open->trigger();
    QTest::qWait(200);
    auto* dialog = w->findChild<QDialog*>(QStringLiteral("dlgImport"));
    auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("edPlik")) : nullptr;
    if (!edit) return;
    edit->setText(path);
    QMetaObject::invokeMethod(edit, "returnPressed");
    QTest::qWait(300);
    waitFor([&] { return dialog->findChildren<ui::BusyIndicator*>().isEmpty(); });
    QTest::qWait(300);
    dialog->grab().save(folder + QStringLiteral("/import.png"));
    const QSize normal = dialog->size();
    dialog->resize(800, 600);
    QTest::qWait(200);
    dialog->grab().save(folder + QStringLiteral("/import-small.png"));
    dialog->resize(normal);
    dialog->close();
    QFile::remove(path);
}

QWidget* newWindow(const QWidgetList& before) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && !qobject_cast<QDialog*>(w)) return w;
    return nullptr;
}

void idle(QWidget* w) {
    QTest::qWait(100);
    waitFor([&] { return w->findChildren<ui::BusyIndicator*>().isEmpty(); });
}

void typeInto(QWidget* w, const QString& text) {
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// The users screen beyond its pages above, driven through its actions and controls by name: the
// list with a few users, the add page's check message, the edit page of a user and of the owner,
// the deletion question and the mail's message.
void usersTour(QAction* open) {
    const QWidgetList before = QApplication::topLevelWidgets();
    open->trigger();
    QTest::qWait(300);
    QWidget* w = newWindow(before);
    if (!w || !w->findChild<QListView*>(QStringLiteral("lvUsers"))) return;
    // As a window manager would keep it: the screen is the active window, its messages belong to it.
    auto active = [w] { QApplication::setActiveWindow(w); };
    active();
    idle(w);
    auto action = [w](const char* name) { return w->findChild<QAction*>(QString::fromLatin1(name)); };
    auto edit = [w](const char* name) { return w->findChild<QLineEdit*>(QString::fromLatin1(name)); };
    auto* role = w->findChild<QComboBox*>(QStringLiteral("cbGrupa"));
    auto* list = w->findChild<QListView*>(QStringLiteral("lvUsers"));
    const struct {
        const char *email, *imie, *nazwisko;
        int rola;
    } people[] = {{"anna.nowak@firma.pl", "Anna", "Nowak", 0},
                  {"anna.n@firma.pl", "Anna", "Nowak", 2},
                  {"ksiegowosc@firma.pl", "Łucja", "Żak", 1}};
    for (const auto& p : people) {
        action("acDodaj")->trigger();
        typeInto(edit("edEmail"), QString::fromUtf8(p.email));
        typeInto(edit("edImie"), QString::fromUtf8(p.imie));
        typeInto(edit("edNazwisko"), QString::fromUtf8(p.nazwisko));
        role->setCurrentIndex(p.rola);
        typeInto(edit("edNewPass"), QStringLiteral("Tajne#Haslo1"));
        typeInto(edit("edRepeatPass"), QStringLiteral("Tajne#Haslo1"));
        action("acZapisz")->trigger();
        idle(w);
    }
    shotOf(w, QStringLiteral("users-list"));
    action("acDodaj")->trigger();
    shotOf(w, QStringLiteral("users-add"));
    active();
    messageShot(QStringLiteral("users-add-check-message"), [&] { action("acZapisz")->trigger(); });
    idle(w);
    action("acAnuluj")->trigger();
    idle(w);
    auto choose = [&](int row) {
        list->setCurrentIndex(list->model()->index(row, 0));
        list->setFocus();
    };
    choose(3); // anna.nowak@firma.pl
    action("acEdycja")->trigger();
    shotOf(w, QStringLiteral("users-edit"));
    action("acAnuluj")->trigger();
    idle(w);
    choose(1); // the owner
    action("acEdycja")->trigger();
    shotOf(w, QStringLiteral("users-edit-owner"));
    action("acAnuluj")->trigger();
    idle(w);
    active();
    choose(4);
    messageShot(QStringLiteral("users-delete-question-message"), [&] { action("acUsun")->trigger(); });
    active();
    messageShot(QStringLiteral("users-mail-message"), [&] { action("acMail")->trigger(); });
    idle(w);
    w->close();
}

// The events screen over the log of all columns: three columns with events on three days; the
// list, the view of an event, its edit page, the column picker and a new event's page, each at the
// design size and in a small window (`-small`).
void eventShots() {
    TServerMethodsClient* client = ClientModule1->ServerMethodsClient();
    const int slupy[] = {
        nowySlup(QStringLiteral("S-00101"), QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 104")),
        nowySlup(QStringLiteral("S-00102"), QStringLiteral("Kraków"), QStringLiteral("Rynek Główny 1")),
        nowySlup(QStringLiteral("S-00103"), QStringLiteral("Gdańsk"), QStringLiteral("Długa 12"))};
    TMZdarzenia model(client);
    const struct {
        int slup, typ, dni;
        const char* nazwa;
        const char* uwagi;
    } zdarzenia[] = {
        {0, 2, 0, "Przegląd okresowy po zimie", "Słup czysty, oprawy sprawne."},
        {1, 4, 0, "Awaria oświetlenia – zgłoszenie mieszkańca",
         "Nie świeci górna oprawa; wymieniono zasilacz."},
        {2, 6, 1, "Mycie i usunięcie starych plakatów", ""},
        {0, 3, 1, "Naprawa drzwiczek rewizyjnych", "Wymieniono zawias i zamek."},
        {1, 1, 3, "Montaż nowej gabloty", "Gablota dwustronna, podświetlana."},
    };
    for (const auto& z : zdarzenia) {
        TPolaRZD pola;
        pola.ID_RSR = slupy[z.slup];
        pola.ID_LZD = z.typ;
        pola.NAZWA = QString::fromUtf8(z.nazwa);
        pola.UWAGI = QString::fromUtf8(z.uwagi);
        pola.DATAOPER = toDateTime(QDate::currentDate().addDays(-z.dni));
        try {
            model.ZapiszRZD(TOper::opAppend, pola);
        } catch (const Error& e) {
            std::printf("event: %s\n", e.message().toUtf8().constData());
        }
    }
    for (const bool small : {false, true}) {
        PokazZdarzenia(kontekstEkranu(0));
        TfrmZdarzenia* f = frmZdarzenia;
        if (small) f->resize(360, 480);
        auto shot = [&](const char* name) {
            screenShot(f, f->zadania(), QStringLiteral("events-") + QString::fromLatin1(name), small);
        };
        shot("list");
        f->acView->trigger();
        shot("view");
        f->acEdycja->trigger();
        shot("edit");
        QTest::keyClick(f, Qt::Key_Escape);
        QTest::keyClick(f, Qt::Key_Escape);
        f->acDodaj->trigger();
        shot("picker");
        f->acWybierzSlup->trigger();
        shot("new");
        f->close();
        QTest::qWait(100);
    }
}

// "Historia zmian" of a column whose position and remarks were corrected, "Kosz" with a deleted
// column and "Dziennik zmian" of the firm, each at the design size and in a small window.
void historyShots() {
    TServerMethodsClient* client = ClientModule1->ServerMethodsClient();
    auto serwis = TMobileVXSerwis::Create(client);
    const int id = nowySlup(QStringLiteral("S-00105"), QStringLiteral("Wrocław"),
                            QStringLiteral("Świdnicka 8"), 51.1071, 17.0325);
    MemTable& t = dmTabela->mtPolaRSR;
    serwis->GetDataSet(t, QStringLiteral("ID_RSR"), QString::number(id));
    if (t.isOpen() && !t.isEmpty()) {
        t.edit();
        t.field(u"NGPS").setValue(51.1079);
        t.field(u"UWAGI").setValue(QStringLiteral("Przesunięty przy przebudowie chodnika\r\n"));
        t.post();
        QString error;
        serwis->ApplyUpdatesDataSet(t, error);
        if (!error.isEmpty()) std::printf("history: %s\n", error.toUtf8().constData());
    }
    const int usuwany =
        nowySlup(QStringLiteral("S-00106"), QStringLiteral("Wrocław"), QStringLiteral("Rynek 1"));
    QString error;
    serwis->UsunRSR(IDInstance, usuwany, error);
    for (const bool small : {false, true}) {
        auto shot = [&](QWidget* w, ui::FormTasks* tasks, const char* name) {
            if (small) w->resize(340, 460);
            screenShot(w, tasks, QString::fromLatin1(name), small);
            w->close();
            QTest::qWait(100);
        };
        PokazHistorie(kontekstEkranu(), QStringLiteral("RSR"), id, QStringLiteral("Słup S-00105"));
        shot(frmHistoria, frmHistoria->zadania(), "history");
        PokazKosz(kontekstEkranu());
        shot(frmKosz, frmKosz->zadania(), "trash");
        PokazDziennik(kontekstEkranu());
        shot(frmDziennik, frmDziennik->zadania(), "journal");
    }
}

// The inspections: a schedule (inspection every 30 days, cleaning every 14), columns whose last
// events make some overdue and some due soon, then the start page with its figures, the due list
// and the schedule page, each also in a small window (`-small`).
void inspectionShots(TfrmStart* form, const QString& folder) {
    TServerMethodsClient* client = ClientModule1->ServerMethodsClient();
    const QString inst = QString::number(IDInstance);
    try {
        client->ZmienHarmonogram(inst, 2, 30);
        client->ZmienHarmonogram(inst, 6, 14);
    } catch (const Error& e) {
        std::printf("schedule: %s\n", e.message().toUtf8().constData());
    }
    const int slupy[] = {
        nowySlup(QStringLiteral("P-00201"), QStringLiteral("Łódź"), QStringLiteral("Zielona 5")),
        nowySlup(QStringLiteral("P-00202"), QStringLiteral("Łódź"), QStringLiteral("Kościuszki 12")),
        nowySlup(QStringLiteral("P-00203"), QStringLiteral("Pabianice"), QStringLiteral("Zamkowa 1"))};
    TMZdarzenia model(client);
    const struct {
        int slup, typ, dni;
    } zdarzenia[] = {{0, 2, 42}, {1, 2, 33}, {2, 2, 26}, {0, 6, 10}, {1, 6, 20}, {2, 6, 13}};
    for (const auto& z : zdarzenia) {
        TPolaRZD pola;
        pola.ID_RSR = slupy[z.slup];
        pola.ID_LZD = z.typ;
        pola.NAZWA = z.typ == 2 ? QStringLiteral("Przegląd okresowy") : QStringLiteral("Mycie słupa");
        pola.DATAOPER = toDateTime(QDate::currentDate().addDays(-z.dni));
        try {
            model.ZapiszRZD(TOper::opAppend, pola);
        } catch (const Error& e) {
            std::printf("event: %s\n", e.message().toUtf8().constData());
        }
    }
    // Back on the start page: the figures are read again.
    Ui::TfrmStart& u = form->form();
    form->PokazStrone(u.tiUstawienia);
    form->PokazStrone(u.tiStart);
    waitFor([&] {
        return form->findChild<QToolButton*>(QStringLiteral("licZalegle")) && !form->zadania()->busy();
    });
    QTest::qWait(300);
    form->grab().save(folder + QStringLiteral("/start-inspections.png"));
    const QSize startSize = form->size();
    form->resize(800, 600);
    QTest::qWait(300);
    form->grab().save(folder + QStringLiteral("/start-inspections-small.png"));
    form->resize(startSize);

    form->akcja(QStringLiteral("acPrzeglady"))->trigger();
    TfrmPrzeglady* f = frmPrzeglady;
    if (!f) return;
    const QSize size = f->size();
    for (const bool small : {false, true}) {
        if (small) f->resize(340, 460);
        auto shot = [&](const char* name) {
            screenShot(f, f->zadania(), QStringLiteral("inspections") + QString::fromLatin1(name), small);
        };
        shot("");
        f->acHarmonogram->trigger();
        shot("-schedule");
        QTest::keyClick(f, Qt::Key_Escape);
        f->resize(size);
    }
    f->close();
    QTest::qWait(100);
}

// The scanner as a machine without a camera shows it: opened by "Wczytaj kod z obrazu…", with the
// first page of a column's QR label sheet in the picture, then after a file without a code.
void scannerShots(TfrmStart* form, const QString& folder) {
    TServerMethodsClient* client = ClientModule1->ServerMethodsClient();
    const int id =
        nowySlup(QStringLiteral("S-00104"), QStringLiteral("Poznań"), QStringLiteral("Półwiejska 2"));
    QImage page;
    try {
        QBuffer pdf;
        pdf.setData(ui::printOutBytes(client->WydrukQR(QString::number(IDInstance), QString::number(id))));
        pdf.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&pdf);
        if (doc.pageCount() > 0) {
            const QImage rendered = doc.render(0, (doc.pagePointSize(0) * 100 / 72).toSize());
            page = QImage(rendered.size(), QImage::Format_RGB32);
            page.fill(Qt::white);
            QPainter(&page).drawImage(0, 0, rendered);
        }
    } catch (const Error& e) {
        std::printf("label: %s\n", e.message().toUtf8().constData());
    }
    const QString blank = QDir::current().filePath(QStringLiteral("pusty.png"));
    QImage white(320, 240, QImage::Format_RGB32);
    white.fill(Qt::white);
    white.save(blank);
    QString next; // what the file dialog answers
    TfrmSkaner::setWyborPliku([&](QWidget*) { return std::exchange(next, QString()); });
    for (const bool small : {false, true}) {
        form->akcja(QStringLiteral("acKodZObrazu"))
            ->trigger(); // the dialog answers nothing: the page as it opens
        TfrmSkaner* f = frmSkaner;
        if (!f) return;
        if (small) f->resize(340, 460);
        const QString suffix = small ? QStringLiteral("-small.png") : QStringLiteral(".png");
        f->ramka(page);
        QTest::qWait(300);
        f->grab().save(folder + QStringLiteral("/scanner") + suffix);
        next = blank;
        f->acZObrazu->trigger();
        waitFor([&] { return !f->zadania()->busy(); });
        QTest::qWait(300);
        f->grab().save(folder + QStringLiteral("/scanner-nocode") + suffix);
        f->close();
        QTest::qWait(100);
    }
    TfrmSkaner::setWyborPliku(nullptr);
}

// The map: columns around Łódź coloured by what is due (a 30-day inspection done long ago, lately
// or never), two columns without GPS, then a crew's route over the town from the firm's base, at
// the design size and in a small window. The tiles come from a server on loopback drawing a plain
// street grid: the pictures need no network and show no one's map data.
void mapShots(const QString& folder) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xf2, 0xef, 0xe9));
    {
        QPainter p(&tile);
        p.setPen(QPen(Qt::white, 6));
        for (int i = 32; i < 256; i += 96) {
            p.drawLine(0, i, 256, i);
            p.drawLine(i, 0, i, 256);
        }
        p.setPen(QPen(QColor(0xd9, 0xd4, 0xcb), 1));
        p.drawRect(0, 0, 255, 255);
    }
    map::test::TileServer tiles(tile);
    TServerMethodsClient* client = ClientModule1->ServerMethodsClient();
    const QString firma = QString::number(IDInstance);
    client->ZmienHarmonogram(firma, 2, 30);
    TMZdarzenia model(client);
    QList<int> lodz;
    for (int i = 0; i < 24; ++i) {
        const double n = 51.745 + (i * 37 % 23) * 0.0021, e = 19.435 + (i * 53 % 29) * 0.0019;
        const int id =
            nowySlup(QStringLiteral("%1-2025").arg(100 + i, 5, 10, QLatin1Char('0')), QStringLiteral("Łódź"),
                     QStringLiteral("Piotrkowska %1").arg(10 + 7 * i), n, e);
        lodz << id;
        const int dni = i % 4 == 0 ? 45 : i % 4 == 1 ? 26 : i % 4 == 2 ? 3 : -1;
        if (dni < 0) continue;
        TPolaRZD pola;
        pola.ID_RSR = id;
        pola.ID_LZD = 2;
        pola.NAZWA = QStringLiteral("Przegląd okresowy");
        pola.DATAOPER = toDateTime(QDate::currentDate().addDays(-dni));
        try {
            model.ZapiszRZD(TOper::opAppend, pola);
        } catch (const Error& e) {
            std::printf("map event: %s\n", e.message().toUtf8().constData());
        }
    }
    nowySlup(QStringLiteral("00200-2025"), QStringLiteral("Łódź"), QStringLiteral("Zgierska 12"));
    nowySlup(QStringLiteral("00201-2025"), QStringLiteral("Łódź"), QStringLiteral("Kilińskiego 40"));
    dmTabela->ZapiszUstawieniaMapy({tiles.urlTemplate(), 51.7592, 19.4560});

    for (const bool small : {false, true}) {
        PokazMape(kontekstEkranu());
        TfrmMapa* f = frmMapa;
        if (!f) return;
        if (small) f->resize(800, 600);
        const QString suffix = small ? QStringLiteral("-small.png") : QStringLiteral(".png");
        waitFor([&] { return !f->zadania()->busy() && f->mapa()->isReady(); });
        f->mapa()->centreOn(lodz[5]);
        QTest::qWait(1500); // the tiles and the popup
        f->grab().save(folder + QStringLiteral("/map") + suffix);
        QList<qint64> trasa;
        for (int i = 0; i < 12; ++i)
            trasa << lodz[i];
        f->zaplanujTrase(trasa);
        waitFor([&] { return !f->zadania()->busy() && !f->trasa().pusta(); });
        QTest::qWait(1500);
        f->grab().save(folder + QStringLiteral("/map-route") + suffix);
        f->close();
        QTest::qWait(300);
    }
    dmTabela->ZapiszUstawieniaMapy({});
}

} // namespace

int main(int argc, char** argv) {
    // The map's web view: GL shared with the widgets, and no Chromium sandbox as root (a container).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vexil"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (argc != 5) {
        std::fprintf(stderr, "start_screenshots <port> <login> <password> <folder>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[4])).absolutePath();
    g_folder = folder;
    const QString livePort = QString::fromLocal8Bit(argv[1]);
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland)); // dates and numbers as a Polish desktop
    ensureAccount(livePort.toInt(), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const QString offPort = QString::number(test::freePort());
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    ui::setToastSink([](const QString& m) { std::printf("toast: %s\n", m.toUtf8().constData()); });
    ui::setQuestionSink([](const QString& q, bool) {
        std::printf("question: %s\n", q.toUtf8().constData());
        return false;
    });
    ParamSerwer = QStringLiteral("127.0.0.1");
    ParamPort = offPort; // the first attempt finds no server
    ParamProtokol = QStringLiteral("http");

    dmTabela = new TdmTabela;
    auto* form = new TfrmStart;
    ClientModule1 = new TClientModule1;
    QSignalSpy done(form, &TfrmStart::polaczenieZakonczone);
    auto shot = [&](const char* name) { shotOf(form, QString::fromLatin1(name)); };
    Ui::TfrmStart& u = form->form();

    // No server: the start page says so (no message box), with the address fields; then with the
    // technical detail opened.
    form->show();
    waitFor([&] { return done.count() == 1; });
    shot("offline");
    u.btnBPSzczegoly->click();
    shot("offline-details");
    u.btnBPSzczegoly->click();
    // The server answers again: the window connects by itself (or through "Połącz").
    ParamPort = livePort;
    waitFor([&] { return done.count() == 2; }, 12000);
    if (done.count() < 2) {
        std::printf("no connection by itself\n");
        form->acLogin->trigger();
        waitFor([&] { return done.count() == 2; });
    }
    shot("signin");

    // A check message over the page it complains about, and a reminder sent into a dead port.
    u.edUzytLogin->setText(QString::fromLocal8Bit(argv[2]));
    messageShot(QStringLiteral("signin-check-message"), [&] { u.tiLogowanie->acPolacz->trigger(); });
    ClientModule1->DSRestConnection1.setPort(offPort.toInt());
    messageShot(QStringLiteral("reminder-offline-message"),
                [&] { emit u.labPrzypomnijHaslo->linkActivated(QStringLiteral("#")); });
    waitFor([&] { return !form->zadania()->busy(); });
    ClientModule1->DSRestConnection1.setPort(livePort.toInt());

    u.edUzytHaslo->setText(QString::fromLocal8Bit(argv[3]));
    u.tiLogowanie->acPolacz->trigger();
    waitFor([&] { return done.count() == 3; });
    shot("start");
    seedFirm();
    QTest::mouseClick(u.MasterButton, Qt::LeftButton);
    shot("sidemenu");
    QTest::keyClick(form, Qt::Key_Escape);
    shot("sidemenu-escape");
    form->PokazMenuBoczne(false);
    form->acOpcje->trigger();
    shot("options");
    QTest::mouseClick(u.tbDUstawienia, Qt::LeftButton);
    shot("settings");
    QTest::mouseClick(u.btnBackUstawienia, Qt::LeftButton);
    shot("start-after-settings");
    form->PokazStrone(u.tiAktualizacja);
    shot("update");
    form->acOpcje->trigger();
    u.sbSkalowanie->setValue(3);
    form->PokazStrone(u.tiStart);
    shot("start-scaled");
    u.sbSkalowanie->setValue(1);

    form->acProfil->trigger();
    shot("profile");
    const QSize normal = form->size();
    form->resize(700, 500);
    shot("profile-small");
    form->resize(normal);
    // Every screen the program links (vexil_screen) opens through its action and is shown as a
    // window of its own: each one found is saved under the action's name.
    const std::pair<QAction*, const char*> screens[] = {
        {form->acPEdycja, "profile-edit"},
        {form->akcja(QStringLiteral("acUzytkownicy")), "users"},
        {form->akcja(QStringLiteral("acRejestr")), "register"},
        {form->akcja(QStringLiteral("acPodzespoly")), "catalogue"},
        {form->akcja(QStringLiteral("acZdarzenia")), "events"}};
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
                    QTest::qWait(
                        500); // a page may load more a moment after it shows (the register's equipment)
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
            if (w->objectName() == u"frmRejestr") importShots(w, folder);
            w->close();
        }
    }
    attachmentShots();
    usersTour(form->akcja(QStringLiteral("acUzytkownicy")));
    eventShots();
    inspectionShots(form, folder);
    scannerShots(form, folder);
    historyShots();
    mapShots(folder);
    form->acZmianaHasla->trigger();
    u.edZMNewPass->setText(QStringLiteral("Nowe#Haslo22"));
    u.edZMRepeatPass->setText(QStringLiteral("Nowe#Haslo2"));
    u.tiZmianaHasla->acZmienHaslo->trigger();
    shot("password");
    form->acKonta->trigger();
    messageShot(QStringLiteral("delete-question-message"),
                [&] { u.tiUstawienia->acDeactiveAccount->trigger(); });

    // Signed out, the sign-up page, then its PIN panel after the PIN went out.
    form->acWyloguj->trigger();
    form->acRejestracja->trigger();
    u.edNewUser->setText(QStringLiteral("nowa.firma@firma.pl"));
    QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason); // leaving the address proposes a password
    QCoreApplication::sendEvent(u.edNewUser, &left);
    shot("signup");
    u.tiRejestracja->acRejUzyt->trigger();
    waitFor([&] { return !u.loMailKod->isHidden() && !form->zadania()->busy(); });
    shot("signup-pin");
    QTest::keyClick(form, Qt::Key_Escape);
    shot("signup-escape");

    form->close();
    ui::waitForTasks();
    delete ClientModule1;
    delete dmTabela;
    return 0;
}
