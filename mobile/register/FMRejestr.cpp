/*
 * Drives the register screen. A RecordList over the model's mtRejestr table feeds the list page,
 * and a FieldMapper on the same model fills the view page's labels. ColumnEditPage and
 * EquipmentPages run the edit page and the equipment pages, calling back into this form for its
 * state. Each action's enabled state is a rule bound in FormTasks, re-checked whenever tasks,
 * lists or pages change, and most handlers test that state again before acting. Loads go through
 * Odswiezanie, whose end selects the asked-for column and shows a scanned column waiting in
 * FSlupDoPokazania. FormShow reads the role and starts the first load, and PokazRejestr opens the
 * single form and can jump straight to a column.
 */
#include "mobile/register/FMRejestr.h"

#include "dataset/errors.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/FieldMapper.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/exchange/Eksport.h"
#include "mobile/history/FMHistoria.h"
#include "mobile/history/Historia.h"
#include "mobile/platform/FlowLayout.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/register/ColumnEditPage.h"
#include "mobile/register/EquipmentPages.h"
#include "mobile/register/LabelPrints.h"
#include "mobile/register/RenumberDialog.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/PageLook.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMRejestr.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>
#include <QUrl>

namespace vx {

// PokazRejestr passes this to jednaForma, which yields the form to show.
TfrmRejestr* frmRejestr = nullptr;

namespace {
// Design size given to UstawSkale, height first, as the base for scaling the layout.
constexpr int kDesignWidth = 820;
constexpr int kDesignHeight = 720;

// Names of the list fields the screen reads.
const QString fIdRsr = QStringLiteral("ID_RSR");

} // namespace

// Registers the screen under register with PokazRejestr as its opener, and one entry placed at
// start, in the menu and on the tabs.
VEXIL_EKRAN(register, &PokazRejestr,
            {{.Akcja = QStringLiteral("acRejestr"),
              .Tytul = QStringLiteral("Rejestr słupów"),
              .TytulZakladki = QStringLiteral("Rejestr"),
              .Ikona = 25,
              .Miejsca = wsStart | wsMenu | wsZakladki,
              .Kolejnosc = 10}});

// --- construction -------------------------------------------------------------------------------

TfrmRejestr::TfrmRejestr(QWidget* parent)
    : TfrmWzorFormHead(parent), FUi(uiFormy<Ui::TfrmRejestr>()), FZadania(new ui::FormTasks(this)),
      FIMRejestr(TMRejestr::Create(nullptr)) {
    // The designer widgets go into the base form's body; DetailLabel and MasterButton in the
    // header come from the base class.
    FUi->setupUi(body());
    setObjectName(QStringLiteral("frmRejestr"));
    setWindowTitle(QStringLiteral("Rejestr słupów reklamowych"));
    DetailLabel->setText(QStringLiteral("Rejestr"));

    // The lists: the register grouped by number, a column's equipment, the catalogue pick list.
    FLista = new ui::RecordList(FUi->lvRejestr, FZadania);
    // Rows are identified by ID_RSR, so currentKey, selectKey and the delete action all work in
    // ID_RSR values; rows are grouped under their NUMERID.
    FLista->setKeyField(fIdRsr);
    FLista->setGroupField(QStringLiteral("NUMERID"));
    FLista->setAppearance({QStringLiteral("Nazwa"), {}, {}, {}});
    FLista->setRowHeight(44);
    FLista->setTable(FIMRejestr->mtRejestr());
    FLista->setSearchBox(FUi->edSearch);
    FLista->setSearchFilter(&filtrRejestru);
    // The list's model is shared: the view page's mapper, the count label and most enabled rules
    // read through it.
    FModel = FLista->model();
    // The view page shows the current column: its labels are bound like edit controls.
    FWidok = new ui::FieldMapper(FModel, this);
    // Each label shows one field through its text property; the remarks box below is bound to
    // plainText instead.
    for (const auto& [label, field] :
         {std::pair{FUi->lbvNumerID, "NUMERID"}, std::pair{FUi->lbvMiejscowosc, "MIEJSCOWOSC"},
          std::pair{FUi->lbvUlica, "ULICA"}, std::pair{FUi->lbvTyp, "TYP"},
          std::pair{FUi->lbvZasilanie, "ZASILANIE"}, std::pair{FUi->lbvDataMTZ, "SDataMTZ"},
          std::pair{FUi->lbvGps, "SGps"}})
        FWidok->addMapping(label, QString::fromLatin1(field), "text");
    FWidok->addMapping(FUi->meVUwagi, QStringLiteral("SUwagi"), "plainText");
    // EquipmentPages reads the form only through these callbacks: the viewed column, the edit and
    // idle rules, and a page switch that also refreshes the actions.
    FWyposazenie = new EquipmentPages(this, *FUi, FZadania, FIMRejestr,
                                      {.slup = [this] { return FIdRsrWidok; },
                                       .mozeZmieniac = [this] { return mozeZmieniac(); },
                                       .wolny = [this] { return wolny(); },
                                       .pokaz = [this](QWidget* aStrona) { pokazStrone(aStrona); }});

    // The edit page works with the form's FPolaRSR, which acEdOKExecute fills from it before the
    // save.
    FEdycja = new ColumnEditPage(this, *FUi, FZadania, FIMRejestr, FPolaRSR);

    timSearch = FLista->searchTimer();

    // Actions must exist before they are wired, and both steps use FLista, FModel, FEdycja and
    // FWyposazenie, so they run after those are made.
    zbudujAkcje();
    powiazAkcje();

    // The two actions appear as icons inside the number field; they exist only after zbudujAkcje.
    FUi->edNumerID->addAction(acNumer, QLineEdit::TrailingPosition);
    FUi->edNumerID->addAction(acNumerCzysc, QLineEdit::TrailingPosition);
    for (QFrame* pasek : {FUi->loVStopka, FUi->loLStopka, FUi->loLPStopka})
        ui::zawijanyPasek(pasek);
    ui::listToolBar(FUi->tiLIsta, {.refresh = FUi->cbOdswiez,
                                   .search = FUi->edSearch,
                                   .tools = {FUi->cbSkaner, FUi->cbKodZObrazu},
                                   .add = FUi->cbDodaj});
    ui::editPage(FUi->loEdycjaPola, FUi->btnEdAnuluj, FUi->btnEdOK);
    ui::editPage(FUi->loPozycjaPola, FUi->btnWAnuluj, FUi->btnWOK);
    FUi->tcRejestr->setCurrentWidget(FUi->tiLIsta);

    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
}

TfrmRejestr::~TfrmRejestr() {
    if (FPrzerwij) *FPrzerwij = true; // a renumbering still running stops at its next column
}

void TfrmRejestr::zbudujAkcje() {
    // Colour of the two icons drawn inside the number field.
    const QColor dark(0x1d, 0x3b, 0x53);
    acOdswiez = ui::akcja(this, "acOdswiez", QStringLiteral("Odśwież"), ui::ilDark(15));
    acDodaj = ui::akcja(this, "acDodaj", QStringLiteral("Dodaj słup"), ui::ilDark(11));
    acEdycja = ui::akcja(this, "acEdycja", QStringLiteral("Edycja"), ui::ilWhite(4));
    acView = ui::akcja(this, "acView", QStringLiteral("Pokaż"));
    acEdOK = ui::akcja(this, "acEdOK", QStringLiteral("Zapisz"));
    acEdAnuluj = ui::akcja(this, "acEdAnuluj", QStringLiteral("Anuluj"));
    acNumer = ui::akcja(this, "acNumer", QStringLiteral("Nadaj numer"),
                        ui::extraIcon(QStringLiteral("propose"), dark));
    acNumerCzysc = ui::akcja(this, "acNumerCzysc", QStringLiteral("Wyczyść numer"),
                             ui::extraIcon(QStringLiteral("close"), dark));
    acPrzelicz = ui::akcja(this, "acPrzelicz", QStringLiteral("Przenumeruj"));
    // Added to the form itself, so the shortcut works anywhere in the window; a disabled action
    // does not fire.
    acPrzelicz->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2));
    acPrzelicz->setShortcutContext(Qt::WindowShortcut);
    addAction(acPrzelicz);
    acWydrukQR = ui::akcja(this, "acWydrukQR", QStringLiteral("Kody QR"), ui::ilWhite(9));
    acZdarzenie = ui::akcja(this, "acZdarzenie", QStringLiteral("Zdarzenie"), ui::ilDark(17));
    acDok = ui::akcja(this, "acDok", QStringLiteral("Załączniki"), ui::ilDark(21));
    acSkaner = ui::akcja(this, "acSkaner", QStringLiteral("Skaner QR"), ui::ilDark(24));
    acKodZObrazu = ui::akcja(this, "acKodZObrazu", QStringLiteral("Wczytaj kod z obrazu…"), ui::ilDark(21));
    acUsun = ui::akcja(this, "acUsun", QStringLiteral("Usuń"));
    // Opening a row, the list's refresh, its row menu and deletion all go through these actions,
    // so their enabled rules govern the list too.
    FLista->setOpenAction(acView);
    FLista->setRefreshAction(acOdswiez);
    FLista->addRowAction(acPrzelicz);
    FLista->setDeleteAction(acUsun);
    acMapa = ui::akcja(this, "acMapa", QStringLiteral("Pokaż na mapie"), ui::ilDark(20));
    acEtykiety = ui::akcja(this, "acEtykiety", QStringLiteral("Drukuj etykiety"));
    acEksport = ui::akcja(this, "acEksport", QStringLiteral("Eksport CSV"));
    acEksportXlsx = ui::akcja(this, "acEksportXlsx", QStringLiteral("Eksport XLSX"));
    acImport = ui::akcja(this, "acImport", QStringLiteral("Importuj z pliku…"));
    acMaster = ui::akcja(this, "acMaster", QStringLiteral("Wstecz"));

    // F5 refreshes the list of the page shown.
    auto* f5 = ui::akcja(this, "acF5", QStringLiteral("Odśwież"));
    f5->setShortcut(QKeySequence(Qt::Key_F5));
    f5->setShortcutContext(Qt::WindowShortcut);
    addAction(f5);
    // On the list page F5 goes through acOdswiez and so obeys its rule; on any other page it
    // reloads the equipment.
    connect(f5, &QAction::triggered, this, [this] {
        QWidget* s = strona();
        if (s == FUi->tiLIsta)
            acOdswiez->trigger();
        else
            FWyposazenie->odswiez();
    });

    // The buttons show their action: text, icon, tool tip and enabled state.
    const std::pair<QToolButton*, QAction*> przyciski[] = {
        {FUi->cbOdswiez, acOdswiez},    {FUi->cbDodaj, acDodaj},
        {FUi->cbSkaner, acSkaner},      {FUi->cbKodZObrazu, acKodZObrazu},
        {FUi->btnImport, acImport},     {FUi->btnEtykiety, acEtykiety},
        {FUi->btnWydrukQR, acWydrukQR}, {FUi->btnZdarzenie, acZdarzenie},
        {FUi->btnDok, acDok},           {FUi->btnMapa, acMapa},
        {FUi->btnEdycja, acEdycja},     {FUi->btnEdOK, acEdOK},
        {FUi->btnEdAnuluj, acEdAnuluj}};
    // Each button takes its action's text, icon, tool tip and enabled state.
    for (const auto& [button, action] : przyciski)
        button->setDefaultAction(action);
    // Both export formats share one button through a menu.
    exchange::menuEksportu(FUi->btnEksport, acEksport, acEksportXlsx);
    // The header's back button follows acMaster, which is disabled only while a save runs.
    connect(acMaster, &QAction::enabledChanged, MasterButton, &QWidget::setEnabled);
}

void TfrmRejestr::powiazAkcje() {
    // Connects an action to a member handler that takes no arguments.
    auto on = [this](QAction* a, void (TfrmRejestr::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    // Asks for no particular column (0).
    connect(acOdswiez, &QAction::triggered, this, [this] { Odswiezanie(0); });
    on(acDodaj, &TfrmRejestr::acDodajExecute);
    on(acEdycja, &TfrmRejestr::acEdycjaExecute);
    on(acView, &TfrmRejestr::acViewExecute);
    on(acEdOK, &TfrmRejestr::acEdOKExecute);
    on(acEdAnuluj, &TfrmRejestr::acEdAnulujExecute);
    on(acNumer, &TfrmRejestr::acNumerExecute);
    // Clearing the number is handled by the edit page alone.
    connect(acNumerCzysc, &QAction::triggered, FEdycja, &ColumnEditPage::czyscNumer);
    on(acPrzelicz, &TfrmRejestr::acPrzeliczExecute);
    on(acWydrukQR, &TfrmRejestr::acWydrukQRExecute);
    connect(acZdarzenie, &QAction::triggered, this, [this] { otworzEkranSlupa(TEkran::Zdarzenia); });
    connect(acDok, &QAction::triggered, this, [this] {
        // The attachments screen decides itself what the user's role may do there.
        if (FIdRsrWidok <= 0) return;
        TEkranKontekst k = kontekst();
        k.Czyje = opisBiezacego();
        PokazZalaczniki(k, FIdRsrWidok, TTypViewPic::tvpRejestr);
    });
    connect(acSkaner, &QAction::triggered, this, [this] { otworzSkaner(false); });
    connect(acKodZObrazu, &QAction::triggered, this, [this] { otworzSkaner(true); });
    on(acUsun, &TfrmRejestr::usunSlup);
    on(acMapa, &TfrmRejestr::acMapaExecute);
    on(acEtykiety, &TfrmRejestr::acEtykietyExecute);
    on(acEksport, &TfrmRejestr::acEksportExecute);
    on(acEksportXlsx, &TfrmRejestr::acEksportXlsxExecute);
    on(acImport, &TfrmRejestr::acImportExecute);

    // What may run when: each rule is checked whenever a task starts or ends, a list changes or
    // the page changes.
    auto row = [this] { return FLista->currentKey() > 0; };
    auto widok = [this] { return FIdRsrWidok > 0 && strona() == FUi->tiView; };
    using ui::Praca;
    // Refresh needs read access, an attached model and no renumbering; Odswiezanie itself refuses
    // to start while this is false.
    FZadania->bindAction(
        acOdswiez, [this] { return FAccess != TAccess::uacDeny && FModel->isAttached() && !FNumeracja; });
    FZadania->bindAction(acDodaj, [this] { return mozeZmieniac() && wolny(); });
    FZadania->bindAction(acEdycja, [this, widok] { return mozeZmieniac() && wolny() && widok(); });
    FZadania->bindAction(acView, [this, row] { return wolny() && row(); });
    // Saving needs an open edit, no save or load running and an attached list model.
    FZadania->bindAction(acEdOK, [this] {
        return FOper != TOper::opNone && !FZadania->busy(Praca::Zapis) &&
               !FZadania->busy(Praca::Wczytywanie) && FModel->isAttached();
    });
    // Cancel and back are blocked only while a save runs, so the user can leave a page during a
    // load.
    FZadania->bindAction(acEdAnuluj, [this] { return !FZadania->busy(Praca::Zapis); });
    FZadania->bindAction(acMaster, [this] { return !FZadania->busy(Praca::Zapis); });
    // Proposing or clearing a number needs an open edit and no task of any kind.
    FZadania->bindAction(acNumer, [this] { return FOper != TOper::opNone && !FZadania->busy(); });
    FZadania->bindAction(acNumerCzysc, [this] { return FOper != TOper::opNone && !FZadania->busy(); });
    // Renumbering works on the listed rows, so it is offered only on the list page with at least
    // one row.
    FZadania->bindAction(acPrzelicz, [this] {
        return mozeZmieniac() && wolny() && FModel->isAttached() && FModel->rowCount() > 0 &&
               strona() == FUi->tiLIsta;
    });
    FZadania->bindAction(acWydrukQR, widok); // stays enabled while a print-out runs
    FZadania->bindAction(acZdarzenie, [widok] { return widok() && czyEkranDostepny(TEkran::Zdarzenia); });
    FZadania->bindAction(acDok, widok);
    // The history button sits in the view page's footer and is given the viewed column's key and a
    // title built from its shown number.
    QAction* acHistoria = dodajHistorie(this, FUi->loVStopkaLayout, QStringLiteral("RSR"), [this] {
        return std::pair(FIdRsrWidok, QStringLiteral("Słup ") + FUi->lbvNumerID->text());
    });
    FZadania->bindAction(acHistoria, widok);
    // The camera's entry is offered only where there is a camera; reading a label from a picture
    // always is.
    auto skaner = [this] { return mozeZmieniac() && wolny() && czyEkranDostepny(TEkran::Skaner); };
    FZadania->bindAction(acSkaner, skaner);
    FZadania->bindAction(acKodZObrazu, skaner);
    // Only the camera entry is hidden; the picture entry stays visible whatever the device.
    acSkaner->setVisible(jestKamera());
    // A scanned column waits for the task that runs; then a fresh list shows it.
    connect(FZadania, &ui::FormTasks::taskEnded, this, [this] {
        if (FSlupDoPokazania > 0 && wolny() && acOdswiez->isEnabled()) Odswiezanie(FSlupDoPokazania);
    });
    FZadania->bindAction(acUsun, [this, row] { return mozeZmieniac() && wolny() && row(); });
    // Coordinates that are both zero count as no position, so the map needs at least one of them
    // to be non-zero.
    FZadania->bindAction(acMapa, [this, widok] {
        if (!widok() || FLista->currentKey() <= 0) return false;
        const RecordView r = FModel->table()->current();
        return r.asFloat(u"NGPS") != 0 || r.asFloat(u"EGPS") != 0;
    });
    // Labels and exports work on the loaded list and are off while a renumbering runs.
    auto lista = [this] { return FModel->isAttached() && FModel->table()->recordCount() > 0 && !FNumeracja; };
    FZadania->bindAction(acEtykiety, lista);
    FZadania->bindAction(acEksport, lista);
    FZadania->bindAction(acEksportXlsx, lista);
    FZadania->bindAction(acImport, [this] { return mozeZmieniac() && wolny() && FModel->isAttached(); });

    // The count label follows each model reset and is blank while the model is detached.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        FUi->labLiczba->setText(FModel->isAttached() ? liczbaSlupow(FModel->table()->recordCount())
                                                     : QString());
    });
    // Several rules depend on the current page, so each page change re-checks them.
    connect(FUi->tcRejestr, &QStackedWidget::currentChanged, FZadania, &ui::FormTasks::refreshActions);
}

// The model gets the same server client as the form.
void TfrmRejestr::klientUstawiony(TServerMethodsClient* aClient) {
    FIMRejestr->SetServerMethodsClient(aClient);
}

ui::TableModel* TfrmRejestr::listaPozycji() const {
    return FWyposazenie->listaPozycji();
}

ui::TableModel* TfrmRejestr::listaKart() const {
    return FWyposazenie->listaKart();
}

bool TfrmRejestr::mozeZmieniac() const {
    // Only edit and admin roles may add, change, delete, import, scan or renumber.
    return FAccess == TAccess::uacEdit || FAccess == TAccess::uacAdmin;
}

bool TfrmRejestr::wolny() const {
    using ui::Praca;
    // Only loads, saves, deletions and a renumbering make the form busy; other tasks, such as a
    // print-out, do not.
    return !FZadania->busy(Praca::Wczytywanie) && !FZadania->busy(Praca::Zapis) &&
           !FZadania->busy(Praca::Usuwanie) && !FNumeracja;
}

QWidget* TfrmRejestr::strona() const {
    return FUi->tcRejestr->currentWidget();
}

void TfrmRejestr::pokazStrone(QWidget* aStrona) {
    FUi->tcRejestr->setCurrentWidget(aStrona);
    // Entering the edit page is recorded through zapamietajEdycje; every switch re-checks the
    // actions because many rules read the page.
    if (aStrona == FUi->tiEdycja) zapamietajEdycje(aStrona);
    FZadania->refreshActions();
}

// --- showing, keys, the back button -----------------------------------------------------------

void TfrmRejestr::showEvent(QShowEvent* event) {
    TfrmWzorFormHead::showEvent(event);
    // Only a show the program asks for resets and reloads the screen; a spontaneous one sent by
    // the window system does not.
    if (!event->spontaneous()) FormShow();
}

void TfrmRejestr::FormShow() {
    // Whatever was left open from the last showing is cleared before the role is read.
    FEdycja->wyczysc();
    FWyposazenie->wyczysc();
    FAccess = TfrmWzorFormHead::dostep(wire::ScreenRegister);
    acPrzelicz->setVisible(mozeZmieniac()); // in the list's menu only for whom it would number
    // Must come before Odswiezanie, which checks acOdswiez's enabled state: with the new role the
    // refresh rule is current.
    FZadania->refreshActions();
    if (FAccess == TAccess::uacDeny) {
        // Without access the screen stays empty; every rule that reads the role stays off.
        FIMRejestr->Toast(QStringLiteral("Brak uprawnień do modułu"));
        return;
    }
    Odswiezanie(0);
}

void TfrmRejestr::keyPressEvent(QKeyEvent* event) {
    QWidget* s = strona();
    // Escape goes through the back logic; Enter saves on the edit page and lets the equipment
    // pages confirm theirs elsewhere.
    switch (event->key()) {
    case Qt::Key_Escape:
        if (acMaster->isEnabled()) MasterButtonClick();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (s == FUi->tiEdycja)
            acEdOK->trigger();
        else
            FWyposazenie->zatwierdz(s);
        return;
    default:
        TfrmWzorFormHead::keyPressEvent(event);
    }
}

void TfrmRejestr::MasterButtonClick() {
    if (!acMaster->isEnabled()) return;
    // Back moves one level up: view to list, equipment pages to view. On the edit page it closes
    // when no edit is open and otherwise asks before cancelling; from the list it closes the form.
    QWidget* s = strona();
    if (s == FUi->tiView) {
        pokazStrone(FUi->tiLIsta);
    } else if (s == FUi->tiEdycja) {
        if (FOper == TOper::opNone)
            close();
        else if (czyPorzucicEdycje())
            acEdAnulujExecute();
    } else if (s == FUi->tiWyposazenie || s == FUi->tiListaPodz) {
        pokazStrone(FUi->tiView);
    } else {
        close();
    }
}

// --- the list and its search ----------------------------------------------------------------------

int TfrmRejestr::biezacyIdRsr() const {
    return FLista->currentKey();
}

QString TfrmRejestr::opisBiezacego() const {
    // Empty unless the current list row is still the viewed column, so another window's title
    // never names a different column.
    if (FIdRsrWidok <= 0 || biezacyIdRsr() != FIdRsrWidok) return {};
    const RecordView r = FIMRejestr->mtRejestr().current();
    return opisSlupa(r.asString(u"NUMERID"), r.asString(u"MIEJSCOWOSC"), r.asString(u"ULICA"));
}

void TfrmRejestr::Odswiezanie(int aIdRsr) {
    if (!acOdswiez->isEnabled()) return; // a load is running, or nothing may be read
    // The loader captures the model and the table, not the form, because it runs on a worker.
    MemTable* t = &FIMRejestr->mtRejestr();
    IMRejestrPtr model = FIMRejestr;
    auto koniec = [this, aIdRsr] {
        // A column scanned while the load ran is the one to stand on, as if it had been asked for.
        const int cel = FSlupDoPokazania > 0 ? FSlupDoPokazania : aIdRsr;
        // Example: column 57 was just saved while the search hides it; selectKey(57) fails, the
        // search is cleared and the second selectKey lands on 57.
        if (cel > 0 && !FLista->selectKey(cel) && FLista->searching()) {
            // The column asked for (just saved, or scanned) does not match the search: the search
            // gives way to it.
            FLista->clearSearch();
            FLista->selectKey(cel);
        }
        // The current row is centred in view after the reload.
        if (const int i = FModel->currentRow(); i >= 0)
            FUi->lvRejestr->scrollTo(FModel->index(i), QAbstractItemView::PositionAtCenter);
        // The view page's labels and rules are brought up to the freshly loaded row.
        if (strona() == FUi->tiView) PokazWidok();
        pokazOczekujacySlup();
    };
    // A failed load still runs the completion step, so the selection and a waiting column are
    // dealt with before the message appears.
    FLista->reload([model, t] { model->GetDataSet(*t, {}, {}); }, koniec,
                   [this, koniec](const QString& message) {
                       koniec();
                       FIMRejestr->Toast(message);
                   });
}

QList<int> TfrmRejestr::kluczeListy() const {
    QList<int> keys;
    // Returns the key of every record of the list's table in table order, or nothing while the
    // model is detached.
    if (!FModel->isAttached()) return keys;
    const MemTable& t = *FModel->table();
    const int id = t.fieldIndex(fIdRsr);
    const int n = t.recordCount();
    keys.reserve(n);
    for (int i = 0; i < n; ++i)
        keys << t.record(i).value(id).toInt();
    return keys;
}

void TfrmRejestr::usunSlup() {
    if (!acUsun->isEnabled()) return;
    const RecordView r = FModel->table()->current();
    // The question names the column by its number and name; after the deletion the list is
    // reloaded.
    const QString opis = trimmed(r.asString(u"NUMERID") + u' ' + r.asString(u"Nazwa"));
    FLista->removeCurrent(
        historia::pytanieDoKosza(QStringLiteral("Czy usunąć słup %1?").arg(opis), QStringLiteral("Słup")),
        FIMRejestr, &IMobileVXSerwis::UsunRSR, [this](int) { Odswiezanie(0); });
}

// --- the view page ----------------------------------------------------------------------------------

void TfrmRejestr::acViewExecute() {
    if (!acView->isEnabled()) return;
    // The viewed column is fixed here; later list moves do not change it.
    FIdRsrWidok = biezacyIdRsr();
    if (FIdRsrWidok <= 0) return;
    // The last column's positions go; while their load still runs, the model is detached and the
    // load's end fills the table (the view page reloads it for its column).
    FWyposazenie->zamknijPozycje();
    PokazWidok();
    pokazStrone(FUi->tiView);
    const int h = FUi->tcRejestr->height();
    // Splits the height evenly; for 601 pixels the top gets 300 and the bottom 301.
    FUi->spView->setSizes({h / 2, h - h / 2});
    // The equipment is loaded after a pause, so the page appears first.
    FWyposazenie->wczytajPoChwili();
}

void TfrmRejestr::PokazWidok() {
    FWidok->revert(); // the labels follow the current column by themselves; this makes sure now
    FZadania->refreshActions();
}

void TfrmRejestr::acMapaExecute() {
    if (!acMapa->isEnabled()) return;
    // The program's map, centred on the column; its popup still reaches the system's map.
    if (czyEkranDostepny(TEkran::Mapa)) return otworzEkranSlupa(TEkran::Mapa);
    // Without the map screen, a browser link marks the column at zoom 17 with six-decimal
    // coordinates.
    const RecordView r = FModel->table()->current();
    const QString lat = QString::number(r.asFloat(u"NGPS"), 'f', 6);
    const QString lon = QString::number(r.asFloat(u"EGPS"), 'f', 6);
    const QUrl url(
        QStringLiteral("https://www.openstreetmap.org/?mlat=%1&mlon=%2#map=17/%1/%2").arg(lat, lon));
    // When no browser opens, the address is shown so it can be copied.
    if (!QDesktopServices::openUrl(url))
        FIMRejestr->Toast(
            QStringLiteral("Nie można otworzyć przeglądarki internetowej: %1").arg(url.toString()));
}

void TfrmRejestr::otworzSkaner(bool aZObrazu) {
    // Each entry obeys its own action's rule.
    if (!(aZObrazu ? acKodZObrazu : acSkaner)->isEnabled()) return;
    TEkranKontekst k = kontekst();
    k.ServerMethodsClient = FServerMethodsClient;
    // The scanner starts with no column and no new record; the reset kind makes it return the
    // column it reads here.
    k.IdRsr = 0;
    k.Nowy = false;
    k.RodzajSkanu.reset(); // a read column is shown here
    k.ZObrazu = aZObrazu;
    otworzEkran(TEkran::Skaner, k);
}

void TfrmRejestr::PokazSlup(int aIdRsr, int aIdLwp) {
    // Without access, or without a valid key, nothing happens.
    if (aIdRsr <= 0 || FAccess == TAccess::uacDeny) return;
    QWidget* s = strona();
    // Leaving an open column edit, or an edit in the equipment pages, needs the user's consent.
    const bool edycja = (s == FUi->tiEdycja && FOper != TOper::opNone) || FWyposazenie->edytuje();
    if (edycja && !ui::ask(QStringLiteral("Przerwać edycję? Wprowadzone zmiany nie zostaną zapisane."), true))
        return;
    // Kept for the completion of the reload, or for taskEnded when a task runs now.
    FSlupDoPokazania = aIdRsr;
    // The equipment row to select once the column's positions are loaded.
    FWyposazenie->wskazPozycje(aIdLwp);
    // A fresh list (the column may be new); a task that runs first ends before (taskEnded).
    if (wolny() && acOdswiez->isEnabled()) Odswiezanie(aIdRsr);
}

void TfrmRejestr::pokazOczekujacySlup() {
    // Taken and cleared at once, so a waiting column is shown at most once.
    const int id = std::exchange(FSlupDoPokazania, 0);
    if (id <= 0 || !FModel->isAttached()) return;
    // After the load the list stands on the column only if it is present, so a mismatch means the
    // register lacks it.
    if (biezacyIdRsr() != id) {
        ui::toast(QStringLiteral("Brak słupa o kluczu %1 w rejestrze.").arg(id));
        return;
    }
    FOper = TOper::opNone; // an edit left after the question
    FWyposazenie->porzuc();
    pokazStrone(FUi->tiLIsta);
    // Opens the view through the normal path, which needs an idle form and a current row.
    acViewExecute();
}

void TfrmRejestr::otworzEkranSlupa(TEkran aEkran) {
    // Other screens open only for a viewed column; the context carries its key and description.
    if (FIdRsrWidok <= 0) return;
    TEkranKontekst k = kontekst();
    k.ServerMethodsClient = FServerMethodsClient;
    k.IdRsr = FIdRsrWidok;
    k.Czyje = opisBiezacego();
    otworzEkran(aEkran, k);
}

// --- the edit page ----------------------------------------------------------------------------------

void TfrmRejestr::acDodajExecute() {
    if (!acDodaj->isEnabled()) return;
    // A new column starts with key 0.
    przygotujEdycje(TOper::opAppend, 0);
}

void TfrmRejestr::acEdycjaExecute() {
    if (!acEdycja->isEnabled()) return;
    przygotujEdycje(TOper::opEdit, FIdRsrWidok);
}

void TfrmRejestr::przygotujEdycje(TOper aOper, int aIdRsr) {
    // FOper and the page change only inside the callback, once the edit page's data is in.
    FEdycja->wczytaj(aOper, aIdRsr, [this, aOper] {
        FOper = aOper;
        if (aOper == TOper::opAppend) {
            FIdRsrWidok = 0; // no column is viewed while a new one is made
            FWyposazenie->zamknijPozycje();
        }
        pokazStrone(FUi->tiEdycja);
    });
}

void TfrmRejestr::acEdOKExecute() {
    // The edit page validates its fields first; nothing is saved when they fail.
    if (!acEdOK->isEnabled() || !FEdycja->sprawdz()) return;
    FEdycja->pobierz(FPolaRSR);
    IMRejestrPtr model = FIMRejestr;
    // Copied now because the save runs on a worker and FOper is reset when it ends.
    const TOper oper = FOper;
    // The save fills ID_RSR through the member pointer, so the done callback gets the saved key,
    // new columns included.
    FZadania->saveRecord(
        FPolaRSR, &TPolaRSR::ID_RSR, [model, oper](TPolaRSR& p) { model->ZapiszRSR(oper, p); },
        [this](const TPolaRSR& zapisany) {
            const int idRsr = zapisany.ID_RSR;
            FPolaRSR.ID_RSR = idRsr;
            FOper = TOper::opNone;
            FIdRsrWidok = idRsr;
            // After a save the view page shows the saved column, and the list and equipment are
            // reloaded for it.
            pokazStrone(FUi->tiView);
            // The list stands on the column saved, a new one included.
            Odswiezanie(idRsr);
            FWyposazenie->wczytajPoChwili();
        });
}

void TfrmRejestr::acEdAnulujExecute() {
    if (!acEdAnuluj->isEnabled()) return;
    // Cancelling an edit returns to the view, cancelling an append to the list.
    const TOper oper = FOper;
    FOper = TOper::opNone; // a later view loads the equipment of the column it shows
    pokazStrone(oper == TOper::opEdit ? FUi->tiView : FUi->tiLIsta);
}

void TfrmRejestr::acNumerExecute() {
    if (acNumer->isEnabled()) FEdycja->proponujNumer();
}

void TfrmRejestr::acPrzeliczExecute() {
    if (!acPrzelicz->isEnabled()) return;
    const QList<int> keys = kluczeListy();
    // Example: with 12 listed rows the question names 12 columns through liczbaSlupow; no rows
    // means no question.
    if (keys.isEmpty() || !ui::ask(QStringLiteral("Przenumerować %1?").arg(liczbaSlupow(keys.size()))))
        return;

    // While set, refresh, labels, exports and every rule using wolny stay off.
    FNumeracja = true;
    // A fresh cancel flag for each run; the destructor sets it.
    FPrzerwij = std::make_shared<std::atomic<bool>>(false);
    // When the run ends the flag and dialog go, the rules are re-checked and the list reloads.
    FPostep = przenumerujZPostepem(this, FZadania, FIMRejestr, keys, FPrzerwij, [this] {
        FPostep = nullptr;
        FPrzerwij.reset();
        FNumeracja = false;
        FZadania->refreshActions();
        Odswiezanie(0);
    });
}

// --- print-outs and the export ---------------------------------------------------------------------

void TfrmRejestr::acWydrukQRExecute() {
    // Prints the QR label of the viewed column.
    if (acWydrukQR->isEnabled()) drukujEtykieteQR(FZadania, FIMRejestr, FIdRsrWidok);
}

void TfrmRejestr::acEtykietyExecute() {
    // Prints labels for every key in the list's table.
    if (acEtykiety->isEnabled()) drukujEtykiety(FZadania, FIMRejestr, kluczeListy());
}

// --- opening --------------------------------------------------------------------------------------

void PokazRejestr(const TEkranKontekst& aKontekst) {
    // jednaForma yields the single register form; a null result means nothing is shown.
    QPointer<TfrmRejestr> form = jednaForma(frmRejestr, aKontekst);
    przedOtwarciem();
    if (!form) return;
    // A hidden form always starts on the list page; a visible one keeps its page.
    if (!form->isVisible()) form->form().tcRejestr->setCurrentWidget(form->form().tiLIsta);
    naWierzch(form);
    // A context with a column, such as a scanned label, jumps to its view page.
    if (aKontekst.IdRsr > 0) form->PokazSlup(aKontekst.IdRsr, aKontekst.IdLwp);
}

} // namespace vx
