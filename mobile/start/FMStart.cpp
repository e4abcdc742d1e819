/*
 * Builds and drives the program's start window: a stacked widget of pages (start, sign-in,
 * options, registration, password, account, profile, update), a side menu that slides in over a
 * dimming cover, a bottom tab bar, and a grid of tiles made from the entries of wejscia(). The
 * constructor's order matters: the pages are wrapped in scroll areas, the task runner and service
 * are created, then the actions, the page parts (which share one TUslugiStartu), the control
 * wiring, the action bindings and the side menu are built, each using what the previous one made.
 * Each Wejscie ties an entry's data to its action, tile, tab and figures label, and the lookups
 * find it by action name. The first show reads the parameters, applies the scale, opens the start
 * page and connects to the server. The figures are read on the pool through FZadania whenever the
 * start page is shown or the window is activated on it, and a read asked for while one runs is
 * repeated once afterwards.
 */
#include "mobile/start/FMStart.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"
#include "mobile/screenkit/VexilLook.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStartKonto.h"
#include "mobile/start/FMStartLogowanie.h"
#include "mobile/start/FMStartOpcje.h"
#include "mobile/start/FMStartPolaczenie.h"
#include "mobile/start/FMStartWspolne.h"
#include "mobile/update/ftp_progress.h"
#include "ui_FMStart.h"
#include "wire/mail.h"
#include "wire/wire.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidgetItem>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <climits>
#include <cmath>
#include <utility>

namespace vx {

// Set by the constructor. The destructor clears it only while it still points at that window.
TfrmStart* frmStart = nullptr;

const QString TfrmStart::kAdresProducenta = QStringLiteral("https://vexil.example.com");
const QString TfrmStart::kAdresPobierania = QStringLiteral("https://vexil.example.com/pobierz");
const QString TfrmStart::kAdresPolityki = QStringLiteral("https://vexil.example.com/polityka-prywatnosci");
const QString TfrmStart::kAdresKontaktu = QStringLiteral("kontakt@vexil.example.com");
const QString TfrmStart::kAdresBiura = wire::kOfficeAddress;

namespace {

// The window's size at scale 1. FHeight and FWidth start from it, and UstawSkale scales from them.
constexpr int kDesignWidth = 1151;
constexpr int kDesignHeight = 850;
// The side menu's width and item height at scale 1. Each is multiplied by ParamSkala wherever it
// is used.
constexpr int kMenuWidth = 250;
constexpr int kMenuItemHeight = 55;
// Below this the pages scroll instead of growing the window (at design scale).
constexpr int kMinWidth = 600;
constexpr int kMinHeight = 480;

// Everything of the page below its tool bar moves into a scroll area: on a small window the page
// scrolls instead of squeezing its rows until the texts are clipped.
void przewijanaStrona(QWidget* aStrona) {
    auto* layout = qobject_cast<QVBoxLayout*>(aStrona->layout());
    // Item 0 is taken to be the tool bar and stays put. A page without a vertical box layout, or
    // with nothing below its tool bar, is left as it is.
    if (!layout || layout->count() < 2) return;
    auto* area = new QScrollArea(aStrona);
    // The scroll area and its content take names derived from the page's name, so each page's pair
    // can be found by name.
    area->setObjectName(aStrona->objectName() + QStringLiteral("Przewijanie"));
    area->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the content follows the area's width, so a horizontal scroll bar
    // appears only when the content's minimum width is larger than the area.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* tresc = new QWidget;
    tresc->setObjectName(aStrona->objectName() + QStringLiteral("Tresc"));
    tresc->setProperty("role", QStringLiteral("page"));
    auto* tl = new QVBoxLayout(tresc);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(layout->spacing());
    // takeAt(1) shifts the remaining items down each time, so the loop moves everything after the
    // tool bar in its original order.
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(1);
        if (QWidget* w = item->widget()) {
            // Deleting a QWidgetItem does not delete its widget. Only the wrapper goes, and the
            // widget is re-added to the new layout.
            delete item;
            tl->addWidget(w);
        } else if (QLayout* l = item->layout()) {
            // A layout can have only one parent, so it is detached from the page's layout before
            // it is added to the content's.
            l->setParent(nullptr);
            tl->addLayout(l); // its widgets move along
        } else {
            // Spacers and other plain items are moved as they are, and the new layout takes
            // ownership of them.
            tl->addItem(item);
        }
    }
    area->setWidget(tresc);
    // Stretch 1 lets the scroll area take all the height left below the tool bar.
    layout->addWidget(area, 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TfrmStart::TfrmStart(QWidget* parent) : TfrmWzorForm(parent), FUi(new Ui::TfrmStart) {
    frmStart = this;
    ui::setMainWindow(this);
    setAttribute(Qt::WA_DeleteOnClose); // closing the main window ends the program
    setWindowTitle(QStringLiteral("Vexil"));
    // The pages are built into the base form's body widget, and FKontener keeps it for the side
    // menu, the cover and the resize filter.
    FKontener = body();
    FUi->setupUi(FKontener);
    loStopka->hide(); // the bottom tab bar takes the footer's place
    resize(kDesignWidth, kDesignHeight);

    // Every stacked page is wrapped before the parts are prepared, so the parts work on the moved
    // widgets.
    for (int i = 0; i < FUi->tcMain->count(); ++i)
        przewijanaStrona(FUi->tcMain->widget(i));

    // FZadania must exist before przygotujCzesci and powiazAkcje, which hand it to the parts and
    // bind the actions to it.
    FZadania = new ui::FormTasks(this);
    FIMobileVXSerwis = TMobileVXSerwis::Create(FServerMethodsClient);
    // utworzAkcje fills FWejscia and the actions. przygotujCzesci and polaczKontrolki connect to
    // those actions, zbudujWejscia (called from polaczKontrolki) creates FZakladki, and
    // zbudujMenuBoczne reads FWejscia, so this order must be kept.
    utworzAkcje();
    przygotujCzesci();
    polaczKontrolki();
    powiazAkcje();
    zbudujMenuBoczne();

    // FormCreate
    ParamSkala = 1;
    IDInstance = 0;
    // The credentials object is created only if none exists yet. The destructor deletes it.
    if (!PolaLUZ) PolaLUZ = new TPolaLUZ;
    FUi->pbStart->hide();
    // The side menu stays disabled until sign-in, and MasterButton's handler checks this before
    // toggling the menu.
    FUi->mvMain->setEnabled(false);
    FUi->MasterButton->hide();
    ustawDostepAkcji(false);
    FHeight = kDesignHeight;
    FWidth = kDesignWidth;

    FUi->meAktualizacja->setPlainText(
        QStringLiteral("Konieczna jest aktualizacja aplikacji Vexil.\n"
                       "Aktualizację można pobrać bezpośrednio ze strony %1 (link poniżej) lub naciskając "
                       "klawisz \"Aktualizacja\".\n\n%2")
            .arg(kAdresProducenta, kAdresPobierania));

    // The self-update's downloads drive the progress bar; the handlers queue to this form.
    if (dmTabela) {
        update::ProgressDisplay display;
        display.start = [this](qint64 total, const QString& header) {
            SetPbStart(TStartPB::asspbStart, total, header, 0);
        };
        display.position = [this](qint64 position) { SetPbStart(TStartPB::asspbPosition, 0, {}, position); };
        display.stop = [this] { SetPbStop(); };
        // dmTabela takes ownership of the handlers. They call back into this window for the start,
        // the positions and the stop of each download.
        dmTabela->setFtpProgress(std::make_unique<update::TFtpWorkHandlers>(this, std::move(display)));
    }
}

TfrmStart::~TfrmStart() {
    // FormDestroy
    TPolaLUZ* user = nullptr;
    {
        std::lock_guard lock(PolaLUZMutex); // a worker may be copying the credentials for a re-sign-in
        std::swap(user, PolaLUZ);
    }
    // The pointer is swapped under the lock and deleted outside it. A worker that takes the lock
    // afterwards finds nullptr rather than the freed object.
    delete user;
    if (frmStart == this) frmStart = nullptr;
    delete FUi;
}

void TfrmStart::utworzAkcje() {
    using Wykonanie = void (TfrmStart::*)();
    // Creates an action owned by the window, with an object name, an optional white icon by index
    // (-1 means none), and a connection to a member handler when one is given. acRejestracja and
    // acUpdate get nullptr and are connected to lambdas below.
    auto make = [this](QAction*& a, const char* name, const QString& text, Wykonanie wykonaj, int icon = -1) {
        a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (icon >= 0) a->setIcon(ui::ilWhite(icon));
        if (wykonaj) connect(a, &QAction::triggered, this, wykonaj);
    };
    make(acBack, "acBack", QStringLiteral("acBack"), &TfrmStart::acBackExecute);
    acBack->setIcon(ui::extraIcon(QStringLiteral("back"), Qt::white));
    acBack->setToolTip(QStringLiteral("Wstecz"));
    make(acOpcje, "acOpcje", QStringLiteral("Opcje"), &TfrmStart::acOpcjeExecute, 7);
    make(acOpcjeZapisz, "acOpcjeZapisz", QStringLiteral("Zapisz"), &TfrmStart::acOpcjeZapiszExecute);
    make(acProfil, "acProfil", QStringLiteral("acProfil"), &TfrmStart::acProfilExecute);
    make(acKonta, "acKonta", QStringLiteral("acKonta"), &TfrmStart::acKontaExecute);
    // acUstawienia runs the same handler as acKonta.
    make(acUstawienia, "acUstawienia", QStringLiteral("acUstawienia"), &TfrmStart::acKontaExecute);
    make(acZakoncz, "acZakoncz", QStringLiteral("acZakoncz"), &TfrmStart::acZakonczExecute);
    make(acLogin, "acLogin", QStringLiteral("Połącz"), &TfrmStart::OpenSerwer);
    make(acWyloguj, "acWyloguj", QStringLiteral("Wyloguj się"), &TfrmStart::acWylogujExecute);
    make(acRejestracja, "acRejestracja", QStringLiteral("acRejestracja"), nullptr);
    make(acZmianaHasla, "acZmianaHasla", QStringLiteral("Zmień hasło"), &TfrmStart::acZmianaHaslaExecute);
    make(acPUsers, "acPUsers", QStringLiteral("Lista"), &TfrmStart::acUzytkownicyExecute);
    make(acPEdycja, "acPEdycja", QStringLiteral("Edycja"), &TfrmStart::acPEdycjaExecute);
    make(acUpdate, "acUpdate", QStringLiteral("Aktualizacja"), nullptr);
    connect(acRejestracja, &QAction::triggered, this, [this] { PokazStrone(FUi->tiRejestracja); });
    connect(acUpdate, &QAction::triggered, this, [this] { OtworzStroneAktualizacji(kAdresPobierania); });
    // Each entry's action closes the side menu and opens its entry with a fresh context. The
    // entry's data is captured by value, so the lambda does not depend on FWejscia's storage.
    for (const TWejscie& w : wejscia()) {
        auto* a = new QAction(w.Tytul, this);
        a->setObjectName(w.Akcja);
        if (w.Ikona >= 0) a->setIcon(ui::ilWhite(w.Ikona));
        connect(a, &QAction::triggered, this, [this, w] {
            PokazMenuBoczne(false);
            otworzWejscie(w, kontekst());
        });
        // Only the data and the action are stored here. The tile, the tab and the figures label
        // are added later by zbudujWejscia.
        FWejscia.push_back({w, a});
    }
}

void TfrmStart::przygotujCzesci() {
    TUslugiStartu uslugi;
    uslugi.kontrolki = FUi;
    uslugi.serwis = FIMobileVXSerwis;
    uslugi.zadania = FZadania;
    uslugi.pokazStrone = [this](QWidget* aStrona) { PokazStrone(aStrona); };
    uslugi.zapiszUstawienia = [this] { zapiszUstawienia(); };
    // The client is handed over as a getter, so the parts read FServerMethodsClient at call time
    // rather than its value now.
    uslugi.klient = [this] { return FServerMethodsClient; };
    Ui::TfrmStart& u = *FUi;
    // Six parts. Each one is prepared now, scaled by UstawSkale and told when its page is shown.
    FCzesci = {u.tiLogowanie,   u.loBrakPolaczenia, u.tiOpcje,
               u.tiRejestracja, u.tiZmianaHasla,    u.tiUstawienia};
    for (TCzescStartu* c : FCzesci)
        c->przygotuj(uslugi);

    connect(u.tiLogowanie, &TStronaLogowania::zaloguj, this, [this] {
        // The options are saved before connecting, so the connection uses what was just entered.
        acOpcjeZapisz->trigger();
        acLogin->trigger();
    });
    connect(u.tiLogowanie, &TStronaLogowania::rejestracja, acRejestracja, &QAction::trigger);
    connect(u.loBrakPolaczenia, &TPanelPolaczenia::polacz, this, &TfrmStart::OpenSerwer);
    // The connection panel follows acLogin's enabled state, which powiazAkcje ties to whether a
    // connection is under way.
    connect(acLogin, &QAction::enabledChanged, u.loBrakPolaczenia, &TPanelPolaczenia::ustawDostepny);
    connect(u.tiRejestracja, &TStronaRejestracji::zarejestrowano, this, [this] {
        PokazStrone(FUi->tiStart);
        WynikLogowania = 2;
        UstawDostep(2);
    });
    connect(u.tiUstawienia, &TStronaKonta::oAplikacji, acOpcje, &QAction::trigger);
    connect(u.tiUstawienia, &TStronaKonta::zmianaHasla, acZmianaHasla, &QAction::trigger);
    connect(u.tiUstawienia, &TStronaKonta::wyloguj, acWyloguj, &QAction::trigger);
    connect(u.tiUstawienia, &TStronaKonta::kontoUsuniete, this, &TfrmStart::acWylogujExecute);
}

void TfrmStart::polaczKontrolki() {
    Ui::TfrmStart& u = *FUi;
    // Start page
    u.MasterButton->setIcon(ui::ilWhite(6));
    u.btnOpcje->setDefaultAction(acOpcje);
    zbudujWejscia();
    connect(u.MasterButton, &QToolButton::clicked, this, [this] {
        // The menu button toggles the side menu only once mvMain has been enabled.
        if (FUi->mvMain->isEnabled()) PokazMenuBoczne(!FMenuOtwarte);
    });

    // Back buttons of the options, profile, settings and update pages
    for (QToolButton* b : {u.btnBackOpcje, u.btnBackProfil, u.btnBackUstawienia, u.btnBackAktualizacja})
        b->setDefaultAction(acBack);
    // Sign-in page: its close button ends the program
    u.cbClose->setIcon(ui::extraIcon(QStringLiteral("close"), Qt::white));
    // With WA_DeleteOnClose set, this close ends the window.
    connect(u.cbClose, &QToolButton::clicked, this, &QWidget::close);

    // Options page
    u.tiOpcje->podepnijPolacz(acLogin);
    // A new scale is applied against the design size FHeight and FWidth, then saved.
    connect(u.tiOpcje, &TStronaOpcji::skalaZmieniona, this, [this](double aSkala) {
        UstawSkale(FHeight, FWidth, aSkala);
        zapiszUstawienia();
    });

    // Profile page
    u.imgPUser->setPixmap(ui::ilDark(13).pixmap(64, 64));
    u.btnPUsers->setIcon(ui::ilDark(6));
    u.btnPEdycja->setIcon(ui::ilWhite(4));
    ui::podepnij(u.btnPUsers, acPUsers);
    ui::podepnij(u.btnPEdycja, acPEdycja);

    // Update page
    connect(u.btnUpdate, &QPushButton::clicked, acUpdate, &QAction::trigger);

    connect(u.tcMain, &QStackedWidget::currentChanged, this, [this] { tcMainChange(); });

    // Bottom tab bar: the start page, the screens' tabs (zbudujWejscia), the settings.
    u.tbDStart->setIcon(ui::ilDark(16));
    u.tbDUstawienia->setIcon(ui::ilDark(7));
    for (QToolButton* b : {u.tbDStart, u.tbDUstawienia})
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The start tab has id 0, and the settings tab takes the id after the entries' tabs, which
    // zbudujWejscia has just computed.
    FZakladki->addButton(u.tbDStart, 0);
    FZakladki->addButton(u.tbDUstawienia, FZakladkaUstawien);
    connect(u.tbDStart, &QToolButton::clicked, this, [this] {
        PokazStrone(FUi->tiStart);
        PokazMenuBoczne(false);
    });
    connect(u.tbDUstawienia, &QToolButton::clicked, this, [this] {
        PokazStrone(FUi->tiUstawienia);
        PokazMenuBoczne(false);
    });
}

void TfrmStart::zbudujWejscia() {
    Ui::TfrmStart& u = *FUi;
    FZakladki = new QButtonGroup(this);
    // The tab bar is the box layout holding the settings button. Without it, no entry gets a tab.
    auto* pasek = qobject_cast<QBoxLayout*>(u.tbDUstawienia->parentWidget()->layout());
    int zakladka = 0;
    for (Wejscie& w : FWejscia) {
        const QString nazwa = w.dane.Akcja.mid(2); // "acRejestr" → "Rejestr"
        // Miejsca is a bit set. One entry can have a tile (wsStart), a tab (wsZakladki) and a side
        // menu item (wsMenu) at once.
        if (w.dane.Miejsca & wsStart) {
            // A row of its own: the button in the middle 80 %, as wide as the row allows.
            w.start = new QWidget(u.lbMenu);
            w.start->setObjectName(QStringLiteral("lb") + nazwa);
            auto* wiersz = new QHBoxLayout(w.start);
            wiersz->setContentsMargins(0, 6, 0, 6);
            wiersz->setSpacing(0);
            w.przycisk = new QToolButton(w.start);
            w.przycisk->setObjectName(QStringLiteral("btn") + nazwa);
            w.przycisk->setProperty("role", QStringLiteral("menu"));
            w.przycisk->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            w.przycisk->setDefaultAction(w.akcja);
            w.przycisk->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            // Reached with Tab and opened with Enter as well as Space, like a desktop's buttons.
            w.przycisk->setFocusPolicy(Qt::StrongFocus);
            // The window's eventFilter turns Enter and Return on a tile into a click.
            w.przycisk->installEventFilter(this);
            // Stretches 10, 80 and 10 keep the button in the middle 80 % of the row.
            wiersz->addStretch(10);
            wiersz->addWidget(w.przycisk, 80);
            wiersz->addStretch(10);
            if (w.dane.Liczniki) {
                // The figures under the button, filled once read for the signed-in user.
                auto* kolumna = new QVBoxLayout();
                kolumna->setContentsMargins(0, 0, 0, 0);
                kolumna->setSpacing(2);
                // The button moves from the row into a column with the label under it. Once it is
                // removed, the row holds only its two stretches, and insertLayout at index 1 puts
                // the column between them.
                wiersz->removeWidget(w.przycisk);
                kolumna->addWidget(w.przycisk, 1);
                // One wrapping line of links: it keeps to the row's width however narrow.
                auto* linie = new QLabel(w.start);
                linie->setObjectName(QStringLiteral("lic") + nazwa);
                linie->setWordWrap(true);
                linie->setAlignment(Qt::AlignCenter);
                linie->setTextFormat(Qt::RichText);
                linie->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
                // Room for two lines (again at each scale): the row's height does not follow the
                // wrapping.
                linie->setFixedHeight(2 * linie->fontMetrics().lineSpacing() + 4);
                connect(
                    linie, &QLabel::linkActivated, this,
                    [this, akcja = w.dane.Akcja](const QString& aNazwa) { otworzLicznik(akcja, aNazwa); });
                w.liczniki = linie;
                // The label stays hidden until pokazLiczniki has figures to show for a signed-in
                // user.
                w.liczniki->hide();
                kolumna->addWidget(w.liczniki);
                wiersz->insertLayout(1, kolumna, 80);
            }
        }
        if ((w.dane.Miejsca & wsZakladki) && pasek) {
            w.zakladka = new QToolButton(u.tbDUstawienia->parentWidget());
            w.zakladka->setObjectName(QStringLiteral("tbD") + nazwa);
            // The tab falls back to the entry's title when it has no tab title of its own.
            w.zakladka->setText(w.dane.TytulZakladki.isEmpty() ? w.dane.Tytul : w.dane.TytulZakladki);
            w.zakladka->setCheckable(true);
            w.zakladka->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            w.zakladka->setIcon(ui::ilDark(w.dane.Ikona));
            w.zakladka->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            // Each tab is inserted just before the settings button, so the entries' tabs sit
            // between the start and settings tabs, in entry order.
            pasek->insertWidget(pasek->indexOf(u.tbDUstawienia), w.zakladka);
            // Entry tabs get ids 1 to n in order. For example, three such entries get 1, 2 and 3,
            // and the settings tab then gets 4.
            FZakladki->addButton(w.zakladka, ++zakladka);
            connect(w.zakladka, &QToolButton::clicked, w.akcja, &QAction::trigger);
        }
    }
    FZakladkaUstawien = zakladka + 1;
}

// This lookup and the two below search FWejscia by action name. They return nullptr when no entry
// has that name, or when the entry has no such widget.
QAction* TfrmStart::akcja(const QString& aNazwa) const {
    for (const Wejscie& w : FWejscia)
        if (w.dane.Akcja == aNazwa) return w.akcja;
    return nullptr;
}

QWidget* TfrmStart::wejscieStartu(const QString& aNazwa) const {
    for (const Wejscie& w : FWejscia)
        if (w.dane.Akcja == aNazwa) return w.start;
    return nullptr;
}

QToolButton* TfrmStart::zakladka(const QString& aNazwa) const {
    for (const Wejscie& w : FWejscia)
        if (w.dane.Akcja == aNazwa) return w.zakladka;
    return nullptr;
}

void TfrmStart::zbudujMenuBoczne() {
    QListWidget* list = FUi->lbMenuPom;
    // The screens' entries first (an item carries its action's name), then the window's own.
    for (const Wejscie& w : FWejscia) {
        if (!(w.dane.Miejsca & wsMenu)) continue;
        auto* item = new QListWidgetItem(ui::ilDark(w.dane.Ikona),
                                         w.dane.TytulMenu.isEmpty() ? w.dane.Tytul : w.dane.TytulMenu, list);
        item->setData(Qt::UserRole, w.dane.Akcja);
        item->setSizeHint(QSize(kMenuWidth, kMenuItemHeight));
    }
    const struct {
        const char* name;
        const char* caption;
        int icon;
    } items[] = {
        {"lbiProfil", "Profil", 13}, {"lbiUstawienia", "Ustawienia konta", 7}, {"lbiKoniec", "Zakończ", 5}};
    for (const auto& it : items) {
        auto* item = new QListWidgetItem(ui::ilDark(it.icon), QString::fromUtf8(it.caption), list);
        item->setData(Qt::UserRole, QString::fromLatin1(it.name));
        item->setSizeHint(QSize(kMenuWidth, kMenuItemHeight));
    }
    connect(list, &QListWidget::itemClicked, this, &TfrmStart::lbMenuPomItemClick);

    // The dimmed area beside the open menu closes it when touched.
    FZaslona = new QWidget(FKontener);
    FZaslona->setObjectName(QStringLiteral("mvMainZaslona"));
    FZaslona->setStyleSheet(QStringLiteral("background: rgba(10, 25, 40, 90);"));
    FZaslona->setAttribute(Qt::WA_StyledBackground);
    FZaslona->installEventFilter(this);
    FZaslona->hide();
    // The menu starts hidden. It is raised so that it slides over the pages.
    FUi->mvMain->hide();
    FUi->mvMain->raise();
    FAnimacjaMenu = new QPropertyAnimation(FUi->mvMain, "pos", this);
    FAnimacjaMenu->setDuration(180);
    FAnimacjaMenu->setEasingCurve(QEasingCurve::OutCubic);
    connect(FAnimacjaMenu, &QPropertyAnimation::finished, this, [this] {
        // When the closing slide finishes, the menu is hidden. After an opening slide it stays
        // visible.
        if (!FMenuOtwarte) FUi->mvMain->hide();
    });
    // Every resize of the container re-lays the menu and the cover through eventFilter.
    FKontener->installEventFilter(this);
}

void TfrmStart::ulozMenuBoczne() {
    const QRect area = FUi->Layout1->geometry();
    // Truncated width. For example, at scale 1.5 it is 375, and a closed menu sits at area.x() −
    // 375, just left of the area.
    const int width = int(std::trunc(kMenuWidth * ParamSkala));
    FUi->mvMain->resize(width, area.height());
    FUi->mvMain->move(FMenuOtwarte ? area.x() : area.x() - width, area.y());
    FZaslona->setGeometry(area);
}

void TfrmStart::PokazMenuBoczne(bool aPokaz) {
    // Asking for the state the menu is already in does nothing, so repeated closes do not restart
    // the animation.
    if (aPokaz == FMenuOtwarte) return;
    FMenuOtwarte = aPokaz;
    const QRect area = FUi->Layout1->geometry();
    const int width = int(std::trunc(kMenuWidth * ParamSkala));
    FUi->mvMain->resize(width, area.height());
    FZaslona->setGeometry(area);
    // The cover is shown only while opening. It is raised first and the menu after it, so the menu
    // lies above the cover.
    FZaslona->setVisible(aPokaz);
    FZaslona->raise();
    FUi->mvMain->raise();
    // The menu is shown even when closing, so it can slide out from where it is.
    FUi->mvMain->show();
    FAnimacjaMenu->stop();
    // The animation starts from the menu's current position, so reversing in mid-slide continues
    // from that point rather than jumping.
    FAnimacjaMenu->setStartValue(FUi->mvMain->pos());
    FAnimacjaMenu->setEndValue(QPoint(aPokaz ? area.x() : area.x() - width, area.y()));
    FAnimacjaMenu->start();
}

bool TfrmStart::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* kafel = qobject_cast<QToolButton*>(watched);
        // Only tiles with role "menu" react to Enter. Space is handled by QToolButton itself.
        if (kafel && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
            kafel->property("role").toString() == u"menu") {
            kafel->click();
            // The key is consumed so that it does not reach the window's own key handling.
            return true;
        }
    }
    if (watched == FKontener && event->type() == QEvent::Resize) {
        // A resize is not consumed. The container still handles it as usual.
        ulozMenuBoczne();
    } else if (watched == FZaslona && event->type() == QEvent::MouseButtonPress) {
        PokazMenuBoczne(false);
        // A press on the cover only closes the menu and goes no further.
        return true;
    }
    return TfrmWzorForm::eventFilter(watched, event);
}

void TfrmStart::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        QWidget* page = FUi->tcMain->currentWidget();
        // Escape closes an open side menu before it affects the page.
        if (FMenuOtwarte) {
            PokazMenuBoczne(false);
            return;
        }
        if (page == FUi->tiRejestracja || page == FUi->tiZmianaHasla) { // as their back buttons
            PokazStrone(FUi->tiLogowanie);
            return;
        }
        if (page == FUi->tiOpcje) { // leaves unsaved, as its back button does
            acBack->trigger();
            return;
        }
    }
    TfrmWzorForm::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Showing, pages, scaling

void TfrmStart::showEvent(QShowEvent* event) {
    TfrmWzorForm::showEvent(event);
    // FormShow runs only on the first show. Later shows, such as after a minimize, do not
    // reconnect.
    if (FPokazany) return;
    FPokazany = true;
    FormShow();
}

void TfrmStart::FormShow() {
    // -1 matches no tab id, so every tab is unchecked.
    zaznaczZakladke(-1);
    // The camera's scanner entries are offered where there is a camera; reading a label from a
    // picture always is.
    const bool kamera = jestKamera();
    // Entries needing a camera are hidden before ulozMenu, so hidden tiles get no cell in the
    // grid.
    for (const Wejscie& w : FWejscia) {
        if (!w.dane.ZKamera) continue;
        w.akcja->setVisible(kamera);
        if (w.start) w.start->setVisible(kamera);
    }
    ulozMenu();
    try {
        dmTabela->CzytajParam(*PolaLUZ);
    } catch (const Error& e) {
        // A failure to read the parameters is only shown. The start continues with the values it
        // has.
        FIMobileVXSerwis->Toast(e.message());
    }
    UstawSkale(FHeight, FWidth, ParamSkala);
    PokazStrone(FUi->tiStart);
    FUi->MasterButton->hide();
    FUi->cbClose->show();
    FUi->tcDashboard->setEnabled(false);
    OpenSerwer();
}

void TfrmStart::PokazStrone(QWidget* aStrona) {
    FUi->tcMain->setCurrentWidget(aStrona);
}

void TfrmStart::changeEvent(QEvent* event) {
    TfrmWzorForm::changeEvent(event);
    // Coming back to the window while the start page is shown refreshes its figures.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        FUi->tcMain->currentWidget() == FUi->tiStart)
        odswiezLiczniki();
}

void TfrmStart::odswiezLiczniki() {
    // There are no figures without a signed-in user and a client.
    if (!FZalogowany || !FServerMethodsClient) return;
    if (FZadania->busy(ui::Praca::WczytywanieWyboru)) {
        // While a read runs, a new request is only remembered. The success handler below runs the
        // refresh once more and clears the flag through std::exchange.
        FLicznikiPonownie = true;
        return;
    }
    for (const Wejscie& w : FWejscia) {
        if (!w.dane.Liczniki || !w.liczniki) continue;
        // The context is captured by value and read on the pool, so it reflects the moment the
        // read started.
        const TEkranKontekst k = kontekst();
        FZadania->run(
            ui::Praca::WczytywanieWyboru, [czytaj = w.dane.Liczniki, k] { return czytaj(k); },
            [this, akcja = w.dane.Akcja](const TLiczniki& l) {
                pokazLiczniki(akcja, l);
                if (std::exchange(FLicznikiPonownie, false)) odswiezLiczniki();
            },
            // A figure that cannot be read leaves the caption plain; the screen itself says why.
            [this, akcja = w.dane.Akcja](const QString&) { pokazLiczniki(akcja, {}); });
    }
}

void TfrmStart::czytajPoZalogowaniu() {
    for (const Wejscie& w : FWejscia) {
        if (!w.dane.PoZalogowaniu) continue;
        FZadania->run(
            ui::Praca::Wczytywanie, [czytaj = w.dane.PoZalogowaniu, k = kontekst()] { czytaj(k); }, [] {},
            // Nothing the user asked for failed: the screen keeps its own value and says nothing.
            [](const QString&) {});
    }
}

void TfrmStart::pokazLiczniki(const QString& aAkcja, const TLiczniki& aLiczniki) {
    for (Wejscie& w : FWejscia) {
        if (w.dane.Akcja != aAkcja || !w.liczniki) continue;
        // The figures show only for a signed-in user who has some. Calling with an empty TLiczniki
        // hides them and restores the plain title.
        const bool pokaz = FZalogowany && !aLiczniki.Pozycje.empty();
        w.akcja->setText(FZalogowany && !aLiczniki.Tytul.isEmpty() ? aLiczniki.Tytul : w.dane.Tytul);
        // The shown figures are kept so that otworzLicznik can find a clicked one by name.
        w.pozycje = pokaz ? aLiczniki.Pozycje : std::vector<TLicznik>();
        QStringList linki;
        for (const TLicznik& p : w.pozycje) {
            // Escaped, with spaces made non-breaking, so one figure never wraps inside itself;
            // only the " · " separators can break the line.
            const QString tekst = p.Tekst.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;"));
            // A figure whose screen is not part of the program is shown, but opens nothing.
            linki << (czyEkranDostepny(p.Ekran ? *p.Ekran : *w.dane.Ekran)
                          ? QStringLiteral("<a href=\"%1\">%2</a>").arg(p.Nazwa.toHtmlEscaped(), tekst)
                          : tekst);
        }
        w.liczniki->setText(linki.join(QStringLiteral(" · ")));
        w.liczniki->setVisible(pokaz);
    }
}

void TfrmStart::otworzLicznik(const QString& aAkcja, const QString& aNazwa) {
    for (const Wejscie& w : FWejscia) {
        if (w.dane.Akcja != aAkcja) continue;
        // Only figures still shown are searched. A link whose figure has since been cleared opens
        // nothing.
        for (const TLicznik& p : w.pozycje) {
            if (p.Nazwa != aNazwa) continue;
            TEkranKontekst k = kontekst();
            // A figure may adjust the context (for example, a filter) before its screen opens. It
            // opens its own screen if it names one, or the entry's otherwise.
            if (p.Przygotuj) p.Przygotuj(k);
            otworzEkran(p.Ekran ? *p.Ekran : *w.dane.Ekran, k);
            return;
        }
    }
}

void TfrmStart::zaznaczZakladke(int aIndeks) {
    // An exclusive group cannot be left with no button checked, so exclusivity is off while the
    // states are set.
    FZakladki->setExclusive(false);
    for (QAbstractButton* b : FZakladki->buttons())
        b->setChecked(FZakladki->id(b) == aIndeks);
    FZakladki->setExclusive(true);
}

void TfrmStart::UstawSkale(int aHeight, int aWidth, double aSkala) {
    // Stored first, because ulozMenuBoczne at the end reads ParamSkala.
    ParamSkala = aSkala;
    UstawMinimum(kMinWidth, kMinHeight, aSkala);
    TfrmWzorForm::UstawSkale(aHeight, aWidth, aSkala);
    // Truncated sizes. For example, at scale 1.25 the tile icon is 60 and the row 125.
    const int menuIcon = int(std::trunc(48 * aSkala));
    const int rowHeight = int(std::trunc(100 * aSkala));
    for (const Wejscie& w : FWejscia) {
        if (!w.start) continue;
        w.przycisk->setIconSize(QSize(menuIcon, menuIcon));
        // A row with figures is taller by their two lines, in the font of this scale.
        int linie = 0;
        if (w.liczniki) {
            // The label is polished first, so its font metrics are those of the new scale before
            // its two lines are measured.
            w.liczniki->ensurePolished();
            linie = 2 * w.liczniki->fontMetrics().lineSpacing() + 4;
            w.liczniki->setFixedHeight(linie);
        }
        w.start->setFixedHeight(rowHeight + linie);
    }
    const int tabIcon = int(std::trunc(22 * aSkala));
    for (QAbstractButton* b : FZakladki->buttons())
        b->setIconSize(QSize(tabIcon, tabIcon));
    for (int i = 0; i < FUi->lbMenuPom->count(); ++i)
        FUi->lbMenuPom->item(i)->setSizeHint(QSize(int(kMenuWidth * aSkala), int(kMenuItemHeight * aSkala)));
    FUi->lbMenuPom->setIconSize(QSize(int(26 * aSkala), int(26 * aSkala)));
    for (TCzescStartu* c : FCzesci)
        c->skaluj(aSkala);
    ulozMenuBoczne();
}

void TfrmStart::tcMainChange() {
    QWidget* page = FUi->tcMain->currentWidget();
    if (page == FUi->tiStart) odswiezLiczniki();
    // The profile page is filled again each time it is shown.
    if (page == FUi->tiProfil) wypelnijProfil();
    if (auto* czesc = qobject_cast<TCzescStartu*>(page)) czesc->pokazana();
    // The bottom bar marks the tab of the page shown, and none for a page without a tab.
    zaznaczZakladke(page == FUi->tiStart ? 0 : page == FUi->tiUstawienia ? FZakladkaUstawien : -1);
}

void TfrmStart::powiazAkcje() {
    // Enabled states follow the window's state: signed in or not, and what its tasks are doing.
    auto screens = [this] { return FZalogowany && !FZadania->busy(ui::Praca::Laczenie); };
    // The screens' entries: while signed in, once the screens they open and need are part of the
    // program, for the users each is offered to.
    for (const Wejscie& w : FWejscia)
        FZadania->bindAction(w.akcja, [this, screens, dane = w.dane] {
            // Each predicate is evaluated again by FZadania whenever it updates the actions, so
            // enabled states follow sign-in and running connections.
            return screens() && czyWejscieDostepne(dane, kontekst());
        });
    FZadania->bindAction(acLogin, [this] { return !FZadania->busy(ui::Praca::Laczenie); });
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TfrmStart::acBackExecute() {
    // Back on the update page ends the program. Elsewhere it returns to the stacked widget's first
    // page.
    if (FUi->tcMain->currentWidget() == FUi->tiAktualizacja)
        acZakoncz->trigger();
    else
        FUi->tcMain->setCurrentIndex(0);
}

void TfrmStart::acZakonczExecute() {
    // The pause runs on the pool behind the busy indicator; an error of the close is shown.
    FZadania->run(
        ui::Praca::Inna, [] { QThread::msleep(start::kPauseMs); }, [this] { close(); });
}

TEkranKontekst TfrmStart::kontekst(int aIdRsr) const {
    TEkranKontekst k;
    k.ServerMethodsClient = FServerMethodsClient;
    k.Serwis = FIMobileVXSerwis;
    k.Pola = PolaLUZ;
    k.IdRsr = aIdRsr;
    // The context needs a non-const window, hence the cast.
    k.Okno = const_cast<TfrmStart*>(this);
    // The QPointer makes a save that finishes after the window is gone do nothing.
    k.PoZapisie = [guard = QPointer<TfrmStart>(const_cast<TfrmStart*>(this))] {
        if (guard) guard->UpdateProfil();
    };
    return k;
}

void TfrmStart::acUzytkownicyExecute() {
    otworzEkran(TEkran::Uzytkownicy, kontekst());
}

void TfrmStart::acPEdycjaExecute() {
    otworzEkran(TEkran::EProfil, kontekst());
}

void TfrmStart::acProfilExecute() {
    PokazMenuBoczne(false);
    PokazStrone(FUi->tiProfil);
}

void TfrmStart::acZmianaHaslaExecute() {
    PokazStrone(FUi->tiZmianaHasla);
    // The form is cleared after the page is shown, so it always opens empty.
    FUi->tiZmianaHasla->wyczysc();
}

bool TfrmStart::brakPolaczenia() const {
    return FUi->loBrakPolaczenia->brakPolaczenia();
}

void TfrmStart::acKontaExecute() {
    PokazMenuBoczne(false);
    PokazStrone(FUi->tiUstawienia);
}

void TfrmStart::ulozMenu() {
    auto* siatka = qobject_cast<QGridLayout*>(FUi->lbMenu->layout());
    if (!siatka) return;
    // Groups of entries, each starting on a row of its own, two to a row; one left alone in its
    // row takes the whole row (the scanner captions are the longest).
    QList<QList<QWidget*>> grupy;
    // INT_MIN differs from any Kolejnosc / 100 the first entry can give, and the isEmpty check
    // starts the first group in any case.
    int setka = INT_MIN;
    for (const Wejscie& w : FWejscia) {
        if (!w.start) continue;
        // Entries are grouped by their hundred. For example, orders 110, 120, 130 and 210 make
        // groups {110, 120, 130} and {210}.
        if (w.dane.Kolejnosc / 100 != setka || grupy.isEmpty()) grupy.append(QList<QWidget*>());
        setka = w.dane.Kolejnosc / 100;
        grupy.last() << w.start;
    }
    int wiersz = 0;
    for (const QList<QWidget*>& grupa : grupy) {
        QList<QWidget*> widoczne;
        for (QWidget* w : grupa) {
            siatka->removeWidget(w);
            if (w->isHidden())
                siatka->addWidget(w, 99, 0); // out of the way; hidden widgets take no room
            else
                widoczne << w;
        }
        for (int i = 0; i < widoczne.size(); ++i) {
            // A last tile that starts a row spans both columns. In the example, 110 goes to (0,
            // 0), 120 to (0, 1), 130 alone to (1, 0) spanning 2, and 210 to (2, 0) spanning 2.
            const bool sam = i == widoczne.size() - 1 && i % 2 == 0;
            siatka->addWidget(widoczne[i], wiersz + i / 2, i % 2, 1, sam ? 2 : 1);
        }
        // Rows used are rounded up. Three visible tiles take (3 + 1) / 2 = 2 rows.
        wiersz += (int(widoczne.size()) + 1) / 2;
    }
}

void TfrmStart::lbMenuPomItemClick(QListWidgetItem* aItem) {
    const QString name = aItem->data(Qt::UserRole).toString();
    if (QAction* a = akcja(name)) {
        // An entry's action runs only while enabled. Names that match no entry and no fixed item
        // are ignored.
        if (a->isEnabled()) a->trigger();
    } else if (name == u"lbiProfil")
        acProfilExecute();
    else if (name == u"lbiUstawienia")
        acKontaExecute();
    else if (name == u"lbiKoniec")
        acZakonczExecute();
}

} // namespace vx
