/*
 * Runs the events screen: the constructor builds the list, view, edit and column-picker pages, and
 * ties each action's enabled state to the current page, the access rights and the kinds of task
 * FZadania has running. Otworz sets the target column (FIdRsr), then loads the type names and the
 * events. Adding and editing load a TPolaRZD through the model on a worker, show it in the edit
 * controls, check and collect it, and save it with saveRecord; the list then reloads with the
 * saved event made current. Worker callbacks compare the column they started for with FIdRsr and
 * drop their result when the screen has turned to another column.
 */
#include "mobile/events/FMZdarzenia.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "exchange/book.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/FieldMapper.h"
#include "mobile/binding/ListDelegate.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/exchange/Eksport.h"
#include "mobile/history/FMHistoria.h"
#include "mobile/history/Historia.h"
#include "mobile/platform/DateInput.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/PageLook.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/ScreenOpeners.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMZdarzenia.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <utility>

namespace vx {

TfrmZdarzenia* frmZdarzenia = nullptr;

namespace {
// Passed to UstawSkale at the end of the constructor, height first.
constexpr int kDesignWidth = 520;
constexpr int kDesignHeight = 680;
constexpr int kRowHeight = 70;
constexpr int kRowHeightLR = 44; // the register list's rows

// An event read on a worker for the edit page, with its type's name.
struct Wczytane {
    TPolaRZD pola;
    // Resolved on the worker with NazwaLZD, so the UI callback needs no server call; empty when no
    // type has the key.
    QString typ;
};

} // namespace

VEXIL_EKRAN(events, &PokazZdarzenia,
            {{.Akcja = QStringLiteral("acZdarzenia"), // the events of all columns
              .Tytul = QStringLiteral("Zdarzenia"),
              .Ikona = 17,
              .Miejsca = wsStart | wsMenu,
              .Kolejnosc = 20}});

// FZdarzenia and FLRejestr bind to the model's tables; this works because FIMZdarzenia is declared
// before them in the class and so is set first. The model starts without a server client and gets
// one through klientUstawiony.
TfrmZdarzenia::TfrmZdarzenia(QWidget* parent)
    : TfrmWzorRekordow(parent), FUi(uiFormy<Ui::TfrmZdarzenia>()), FIMZdarzenia(TMZdarzenia::Create(nullptr)),
      FZdarzenia(FIMZdarzenia->mtZdarzenia()), FLRejestr(FIMZdarzenia->mtLRejestr()) {
    FUi->setupUi(body());
    setObjectName(QStringLiteral("frmZdarzenia"));
    // kontekst() is read when the signal fires, so the PoZapisie of the context current at that
    // moment runs; an empty one is skipped.
    connect(this, &TfrmZdarzenia::zapisano, this, [this] {
        if (kontekst().PoZapisie) kontekst().PoZapisie();
    });
    ustawTytul(QStringLiteral("Zdarzenia"));

    // Dodaj, Usun, Zapisz and PokazWidok check their own action's enabled state again, so calling
    // them while the action is disabled does nothing.
    utworzAkcje({.odswiez = [this] { Odswiez(); },
                 .dodaj = [this] { Dodaj(); },
                 .edycja = [this] { Edycja(); },
                 .widok = [this] { PokazWidok(); },
                 .usun = [this] { Usun(); },
                 .zapisz = [this] { Zapisz(); }});
    acWdrRzd = ui::akcja(this, "acWdrRzd", QStringLiteral("Raport"), [this] { Raport(); });
    acDok = ui::akcja(this, "acDok", QStringLiteral("Załączniki"), [this] { Zalaczniki(); });
    acOdswiezLR = ui::akcja(this, "acOdswiezLR", QStringLiteral("Odśwież"), [this] { OdswiezLR(); });
    acWybierzSlup = ui::akcja(this, "acWybierzSlup", QStringLiteral("Wybierz"), [this] { DodajDlaSlupa(); });

    Ui::TfrmZdarzenia& u = *FUi;
    ustawStrony({u.tcZdarzenia, u.tiLIsta, u.tiView, u.tiEdycja, u.meEUwagi, acEdOK, acWstecz});
    acOdswiez->setIcon(ui::ilWhite(15));
    acOdswiezLR->setIcon(ui::ilWhite(15));
    acDodaj->setIcon(ui::ilWhite(11));
    u.btnOdswiez->setDefaultAction(acOdswiez);
    u.btnOdswiezLR->setDefaultAction(acOdswiezLR);
    u.btnDodaj->setDefaultAction(acDodaj);
    for (QToolButton* b : {u.btnOdswiez, u.btnOdswiezLR, u.btnDodaj})
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    u.btnOdswiez->setToolTip(QStringLiteral("Odśwież (F5)"));
    u.btnOdswiezLR->setToolTip(QStringLiteral("Odśwież listę słupów (F5)"));
    u.btnDodaj->setToolTip(QStringLiteral("Dodaj zdarzenie"));
    ui::podepnij(u.btnEdOK, acEdOK);
    ui::podepnij(u.btnEdAnuluj, acEdAnuluj);
    ui::podepnij(u.btnEdycja, acEdycja);
    ui::podepnij(u.btnWdrRzd, acWdrRzd);
    ui::podepnij(u.btnDok, acDok);
    u.btnEdOK->setIcon(ui::ilWhite(1));

    // A date edit that can hold "no date": its minimum, day 0, shows blank.
    u.deEDataOper->setMinimumDate(dayZero());
    u.deEDataOper->setSpecialValueText(QStringLiteral(" "));
    ui::poleDaty(u.deEDataOper); // a date typed whole is taken whole
    // Today shows until PokazPolaRZD puts an event's date in.
    u.deEDataOper->setDate(QDate::currentDate());

    // The expander "Więcej opcji" shows the remarks.
    connect(u.btnWiecej, &QToolButton::toggled, u.loUwagi, &QWidget::setVisible);
    connect(u.cbETypZdarzenia, &QComboBox::currentIndexChanged, this, [this] {
        // While adding, the name follows the type until the user writes one of their own (an
        // emptied name follows again); an existing event keeps its name.
        QLineEdit* nazwa = FUi->edENazwa;
        // The index check keeps a cleared combo (index -1) from writing the bare prefix; picking
        // type X while adding gives the name "Zdarzenie: X".
        if (FOper == TOper::opAppend && FUi->cbETypZdarzenia->currentIndex() >= 0 &&
            (!nazwa->isModified() || nazwa->text().isEmpty()))
            nazwa->setText(kPrefiksNazwy + FUi->cbETypZdarzenia->currentText());
    });

    // The events: name, column below; a date header before each day's events.
    FLista = new ui::RecordList(u.lvZdarzenia, FZadania);
    FLista->setKeyField(QStringLiteral("ID_RZD"));
    FLista->setGroupField(QStringLiteral("DATAOPER")); // its text is SDataOper's
    FLista->setAppearance({QStringLiteral("NAZWA"), QStringLiteral("SNazwaSl"), {}, {}});
    FLista->setRowHeight(kRowHeight);
    FLista->setTable(FZdarzenia);
    FLista->setSearchBox(u.edSearch);
    FLista->setSearchFilter(
        [](const QString& szukany, const MemTable& t) { return szukanie::zdarzenia(t, szukany); });
    FLista->setOpenAction(acView);
    FLista->setRefreshAction(acOdswiez);
    for (QAction* a : {acView, acEdycja, acWdrRzd, acDok})
        FLista->addRowAction(a);
    FLista->setDeleteAction(acUsun);
    ustawListe(FLista);
    // The table getter answers null while the model has no table attached, so the export has
    // nothing to write then.
    const exchange::EksportListy eksport = exchange::dodajEksport(
        this, FZadania, u.btnDodaj, [this] { return FModel->isAttached() ? FModel->table() : nullptr; },
        QStringLiteral("Zdarzenia"), [](const MemTable& t) { return exchange::eventsCsv(t); },
        &exchange::writeEventsWorkbook);
    acEksport = eksport.csv;
    acEksportXlsx = eksport.xlsx;
    // The view page shows the current event: its labels are bound like edit controls.
    FWidok = new ui::FieldMapper(FModel, this);
    FWidok->addMapping(u.lbVTyp, QStringLiteral("ZADANIE"), "text");
    FWidok->addMapping(u.lbVNazwa, QStringLiteral("NAZWA"), "text");
    FWidok->addMapping(u.lbVData, QStringLiteral("SDataOper"), "text");
    FWidok->addMapping(u.meVUwagi, QStringLiteral("SUwagi"), "plainText");

    // The column picker: the columns as the register lists them (and finds them), a header per number.
    FListaLR = new ui::RecordList(u.lvLRejestr, FZadania);
    FListaLR->setKeyField(QStringLiteral("ID_RSR"));
    FListaLR->setGroupField(QStringLiteral("NUMERID"));
    FListaLR->setAppearance({QStringLiteral("Nazwa"), {}, {}, {}});
    FListaLR->setRowHeight(kRowHeightLR);
    FListaLR->setTable(FLRejestr);
    // A separate task kind, so loading the picker neither blocks nor is blocked by the events'
    // refresh (see acOdswiez's and acOdswiezLR's rules below).
    FListaLR->setLoadKind(ui::Praca::WczytywanieWyboru);
    FListaLR->setSearchBox(u.edSearchLR);
    FListaLR->setSearchFilter(&filtrRejestru);
    FListaLR->setOpenAction(acWybierzSlup);
    FListaLR->setRefreshAction(acOdswiezLR);
    FModelLR = FListaLR->model();
    timSearchLR = FListaLR->searchTimer();
    timSearchLR->setObjectName(QStringLiteral("timSearchLR"));
    // Several rules below depend on the page shown, so they are re-evaluated whenever the page
    // changes.
    connect(u.tcZdarzenia, &QStackedWidget::currentChanged, FZadania, &ui::FormTasks::refreshActions);

    // Free means no save, delete or other task is running; a list load does not count, so adding
    // and editing stay possible while the list reloads.
    auto wolny = [this] {
        return !FZadania->busy(ui::Praca::Zapis) && !FZadania->busy(ui::Praca::Inna) &&
               !FZadania->busy(ui::Praca::Usuwanie);
    };
    auto strona = [this](QWidget* page) { return FUi->tcZdarzenia->currentWidget() == page; };
    FZadania->bindAction(
        acOdswiez, [this] { return FAccess != TAccess::uacDeny && !FZadania->busy(ui::Praca::Wczytywanie); });
    FZadania->bindAction(acOdswiezLR, [this] {
        return FAccess != TAccess::uacDeny && !FZadania->busy(ui::Praca::WczytywanieWyboru);
    });
    // Adding and deleting need the list page; editing needs only a current row, so it also works
    // from the view page.
    FZadania->bindAction(acDodaj, [this, wolny] { return mozeEdytowac() && wolny() && naLiscie(); });
    FZadania->bindAction(acEdycja, [this, wolny] { return mozeEdytowac() && wiersz() && wolny(); });
    FZadania->bindAction(acUsun,
                         [this, wolny] { return mozeEdytowac() && wiersz() && wolny() && naLiscie(); });
    FZadania->bindAction(acView, [this] { return wiersz(); });
    // Saving needs an operation set (Dodaj or Edycja set FOper) and the edit page shown.
    FZadania->bindAction(
        acEdOK, [this, wolny, strona] { return FOper != TOper::opNone && strona(FUi->tiEdycja) && wolny(); });
    // Cancel and back are blocked only while a save runs, so the edit page cannot be left before
    // the save's result arrives.
    FZadania->bindAction(acEdAnuluj, [this] { return !FZadania->busy(ui::Praca::Zapis); });
    FZadania->bindAction(acWstecz, [this] { return !FZadania->busy(ui::Praca::Zapis); });
    // Printing is denied only to roles with no access, so read-only users may print; one print
    // runs at a time.
    FZadania->bindAction(acWdrRzd, [this] {
        return FAccess != TAccess::uacDeny && wiersz() && !FZadania->busy(ui::Praca::Wydruk);
    });
    // Attachments follow their own right (FAccessDok, set in zastosujCel), not the events' right.
    FZadania->bindAction(acDok, [this] { return FAccessDok > TAccess::uacReadOnly && wiersz(); });
    QAction* acHistoria = dodajHistorie(this, FUi->loViewStopka, QStringLiteral("RZD"), [this] {
        return std::pair(FLista->currentKey(),
                         QStringLiteral("Zdarzenie ") + FZdarzenia.current().asString(u"NAZWA"));
    });
    FZadania->bindAction(acHistoria, [this] { return wiersz(); });
    // Picking needs the picker page and a current picker row with a positive key.
    FZadania->bindAction(acWybierzSlup, [this, wolny, strona] {
        return mozeEdytowac() && wolny() && strona(FUi->tiLRejestr) && FListaLR->currentKey() > 0;
    });
    // A new event waiting for the screen is retried after each task; noweGdyGotowe returns again
    // while any task still runs, so the request waits until all have ended.
    connect(FZadania, &ui::FormTasks::taskEnded, this, [this] {
        if (FNoweZdarzenie) QTimer::singleShot(0, this, [this] { noweGdyGotowe(); });
    });

    ui::listToolBar(u.tiLIsta, {.refresh = u.btnOdswiez, .search = u.edSearch, .add = u.btnDodaj});
    ui::listToolBar(u.tiLRejestr, {.refresh = u.btnOdswiezLR, .search = u.edSearchLR});
    ui::editPage(u.loEdycja, u.btnEdAnuluj, u.btnEdOK);
    ui::fieldsLeft(u.loView);
    // The empty page shows until Otworz shows the list.
    u.tcZdarzenia->setCurrentWidget(u.tiNone);
    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
}

void TfrmZdarzenia::klientUstawiony(TServerMethodsClient* aClient) {
    // The model was created without a client; every server call it makes goes through the one set
    // here.
    FIMZdarzenia->SetServerMethodsClient(aClient);
}

// --- opening -------------------------------------------------------------------------------------

void TfrmZdarzenia::Otworz(int aIdRsr) {
    // Any negative key becomes 0, meaning all columns: Otworz(-5) lists the same as Otworz(0).
    aIdRsr = qMax(aIdRsr, 0);
    // Opening the column already shown keeps its rows, search texts and page as they are.
    if (FOtwarty && aIdRsr == FIdRsr) return; // the same column: as it is
    // When moznaZmienicCel answers false nothing changes here; the function it is handed opens the
    // same column again.
    if (moznaZmienicCel(QStringLiteral("Przerwać edycję zdarzenia? Wprowadzone zmiany nie zostaną zapisane."),
                        [this, aIdRsr] { Otworz(aIdRsr); }))
        zastosujCel(aIdRsr);
}

void TfrmZdarzenia::zastosujCel(int aIdRsr) {
    FOtwarty = true;
    // A new event pending for the previous column is dropped; PokazZdarzenia asks for its own
    // after Otworz returns.
    FNoweZdarzenie = false;
    FIdRsr = aIdRsr;
    // All columns keep an empty description; a single column without one gets it from its rows
    // after the load (see Odswiez).
    FCzyje = aIdRsr > 0 ? kontekst().Czyje : QString();
    pokazTytul();
    // With no operation set, acEdOK stays disabled until Dodaj or Edycja sets one.
    FOper = TOper::opNone;
    FLista->clearSearch();
    FListaLR->clearSearch();
    FUi->btnWiecej->setChecked(true);
    FUi->loUwagi->setVisible(true);
    PokazStrone(FUi->tiLIsta);

    // Read before the events' access check, so it is set even when that check stops the opening.
    FAccessDok = dostep(wire::ScreenAttachments);
    if (!ustawDostep(wire::ScreenEvents, FModel)) return;
    WczytajTypy(); // types may have come or gone since the screen was shown last
    Odswiez();
}

void TfrmZdarzenia::WczytajTypy() {
    // The worker captures its own copy of the model pointer rather than this, so the model and its
    // tables stay alive until the worker ends.
    IMZdarzeniaPtr model = FIMZdarzenia;
    // A task of kind Inna, which makes wolny false, so adding, editing and saving wait until the
    // types have arrived.
    FZadania->run(
        ui::Praca::Inna,
        [model] {
            QString lista;
            model->PobierzListeLZD(lista);
            return lista;
        },
        [this](const QString& lista) {
            FTypy = ui::liniePola(lista);
            // Blocks currentIndexChanged while the combo is refilled, so the name handler does not
            // overwrite the name of an event on the edit page.
            const QSignalBlocker quiet(FUi->cbETypZdarzenia);
            FUi->cbETypZdarzenia->clear();
            FUi->cbETypZdarzenia->addItems(FTypy);
        });
}

// --- the lists -----------------------------------------------------------------------------------

void TfrmZdarzenia::Odswiez(int aIdRzd) {
    if (FAccess == TAccess::uacDeny) return;
    // A positive key replaces any event still waiting to be selected; 0 keeps the one waiting.
    if (aIdRzd > 0) FDoWybrania = aIdRzd;
    IMZdarzeniaPtr model = FIMZdarzenia;
    MemTable* table = &FZdarzenia;
    // Captured so the callbacks can tell whether the screen still shows the column this load was
    // for.
    const int idRsr = FIdRsr;
    const QString id = QString::number(idRsr);
    // The column key goes to the server as text; 0 asks for the events of all columns.
    FLista->reload([model, table, id] { model->GetDataSet(*table, QString(), id); },
                   [this, idRsr] {
                       // Records whose events the table now holds; the failure callback uses it to
                       // decide whether to keep the rows.
                       FIdRsrWierszy = idRsr;
                       // Example: a screen opened for column 12 with no description gets it from
                       // the first loaded row whose ID_RSR is 12, then shows it in the title.
                       if (FCzyje.isEmpty() && FIdRsr == idRsr && idRsr > 0) {
                           FCzyje = opisSlupa(idRsr); // opened without it (a read tag): the rows name it
                           pokazTytul();
                       }
                       // The waiting key is cleared before it is selected, so a later load does
                       // not select it again.
                       if (FDoWybrania > 0) FLista->selectKey(std::exchange(FDoWybrania, 0));
                       // Each finished load for an outdated column starts one for the current
                       // column, until a load matches FIdRsr.
                       if (FIdRsr != idRsr) Odswiez(); // another column was opened meanwhile
                   },
                   [this, table, idRsr](const QString& message) {
                       // A failed load keeps the rows the list showed, but never another column's under this
                       // one.
                       if (FIdRsrWierszy != idRsr) table->close();
                       ui::toast(message);
                       if (FIdRsr != idRsr) Odswiez();
                   });
}

void TfrmZdarzenia::OdswiezLR() {
    if (FAccess == TAccess::uacDeny) return;
    IMZdarzeniaPtr model = FIMZdarzenia;
    MemTable* table = &FLRejestr;
    // The picker always lists every column of the register, whatever column the screen shows.
    FListaLR->reload([model, table] { model->GetDataSet(*table, QString(), QStringLiteral("0")); });
}

// Answers the opened column's stored description first, then looks through the picker's rows and
// then the events' rows, skipping closed tables and tables without ID_RSR; the first row with the
// key gives the description. A key of 0 or less gives an empty text.
QString TfrmZdarzenia::opisSlupa(int aIdRsr) const {
    if (aIdRsr <= 0) return {};
    if (aIdRsr == FIdRsr && !FCzyje.isEmpty()) return FCzyje;
    for (const MemTable* t : {&FLRejestr, &FZdarzenia}) {
        if (!t->isOpen()) continue;
        const int id = t->fieldIndex(u"ID_RSR");
        if (id < 0) continue;
        for (int i = 0, n = t->recordCount(); i < n; ++i) {
            const RecordView r = t->record(i);
            if (r.value(id).toInt() == aIdRsr)
                return vx::opisSlupa(r.asString(u"NUMERID"), r.asString(u"MIEJSCOWOSC"),
                                     r.asString(u"ULICA"));
        }
    }
    return {};
}

void TfrmZdarzenia::pokazTytul() {
    ustawTytul(tytulDla(QStringLiteral("Zdarzenia"), FCzyje));
}

void TfrmZdarzenia::pokazSlup(int aIdRsr) {
    const QString opis = opisSlupa(aIdRsr);
    // A column found in no loaded row hides the line instead of showing a bare prefix.
    FUi->lbiSlup->setText(opis.isEmpty() ? QString() : QStringLiteral("Słup: ") + opis);
    FUi->lbiSlup->setVisible(!opis.isEmpty());
}

bool TfrmZdarzenia::wiersz() const {
    // The row actions' rules rest on this: a current key above 0 counts as a selected event.
    return FLista->currentKey() > 0;
}

bool TfrmZdarzenia::naLiscie() const {
    return FUi->tcZdarzenia->currentWidget() == FUi->tiLIsta;
}

void TfrmZdarzenia::PokazStrone(QWidget* page) {
    FUi->tcZdarzenia->setCurrentWidget(page);
    if (page == FUi->tiLIsta) FUi->lvZdarzenia->setFocus();
    if (page == FUi->tiEdycja) {
        FUi->edENazwa->setFocus();
        // Only the edit page records its state through zapamietajEdycje.
        zapamietajEdycje(page);
    }
    if (page == FUi->tiLRejestr) FUi->edSearchLR->setFocus();
    // Enabled states depend on the page, so they are evaluated again after each change of page.
    FZadania->refreshActions();
}

// --- adding and editing --------------------------------------------------------------------------

void TfrmZdarzenia::Dodaj() {
    if (!acDodaj->isEnabled()) return;
    // With all columns shown, the event has no column yet: the picker opens, and DodajDlaSlupa
    // starts the event once a column is picked.
    if (FIdRsr <= 0) {
        // All columns: the user first picks the column the event belongs to.
        FListaLR->clearSearch();
        PokazStrone(FUi->tiLRejestr);
        OdswiezLR();
        return;
    }
    nowe(FIdRsr);
}

void TfrmZdarzenia::NoweZdarzenie(int aIdLzd) {
    // The flag is kept until noweGdyGotowe acts on it or zastosujCel clears it.
    FNoweZdarzenie = true;
    FNowyTyp = aIdLzd;
    // After the caller's turn: the list and the types of a column just opened still load.
    QTimer::singleShot(0, this, [this] { noweGdyGotowe(); });
}

void TfrmZdarzenia::noweGdyGotowe() {
    // When this returns early the flag stays set, and the taskEnded handler from the constructor
    // calls this again.
    if (!FNoweZdarzenie || FZadania->busy() || celCzeka()) return; // the task's end comes back (taskEnded)
    FNoweZdarzenie = false;
    // A denied role gets no second message here.
    if (FAccess == TAccess::uacDeny) return; // already told
    if (!mozeEdytowac()) {
        ui::toast(QStringLiteral("Brak uprawnień do dodawania zdarzeń."));
        return;
    }
    // Only a single column starts the event; with all columns, or when acDodaj is disabled (no
    // list page or a task running), the request ends without a message. The wanted type is cleared
    // once used.
    if (FIdRsr > 0 && acDodaj->isEnabled()) nowe(FIdRsr, std::exchange(FNowyTyp, 0));
}

void TfrmZdarzenia::DodajDlaSlupa() {
    if (!acWybierzSlup->isEnabled()) return;
    // The picked column is the picker's current row; FIdRsr stays as it was, so nowe's check
    // compares against the unchanged target.
    const int idRsr = FLRejestr.current().asInteger(u"ID_RSR");
    if (idRsr < 1) return;
    nowe(idRsr);
}

void TfrmZdarzenia::nowe(int aIdRsr, int aIdLzd) {
    IMZdarzeniaPtr model = FIMZdarzenia;
    const int cel = FIdRsr;
    // A type key of 0 or less picks the preset type: nowe(12) starts with type 2, nowe(12, 5) with
    // type 5.
    const int typ = aIdLzd > 0 ? aIdLzd : kPreselectedLZD;
    FZadania->run(
        ui::Praca::Inna,
        [model, typ] {
            Wczytane w;
            model->WczytajRZD(0, w.pola); // leaves mtPolaRZD empty for the append
            model->CzyscPolaRZD(w.pola);
            // Empty when no type has the key; PokazPolaRZD then selects the combo's first line.
            w.typ = model->NazwaLZD(typ);
            return w;
        },
        [this, aIdRsr, cel, typ](Wczytane w) {
            if (cel != FIdRsr) return; // the screen turned to another column meanwhile
            FPolaRZD = w.pola;
            // Set after the loaded fields, so the chosen column, today's date and the type replace
            // the cleared values.
            FPolaRZD.ID_RSR = aIdRsr;
            FPolaRZD.DATAOPER = toDateTime(QDate::currentDate());
            FPolaRZD.ID_LZD = typ;
            // Set before PokazPolaRZD, which builds the name and chooses the combo line by the
            // operation.
            FOper = TOper::opAppend;
            // Clears marks left by an earlier failed check.
            ui::unmarkInput(this, FUi->edENazwa);
            ui::unmarkInput(this, FUi->deEDataOper);
            FUi->lbiNaglowek->setText(QStringLiteral("Nowe zdarzenie"));
            pokazSlup(aIdRsr);
            PokazPolaRZD(w.typ);
            PokazStrone(FUi->tiEdycja);
        });
}

void TfrmZdarzenia::Edycja() {
    const int idRzd = kluczDla(acEdycja);
    if (idRzd < 1) return;
    IMZdarzeniaPtr model = FIMZdarzenia;
    const int cel = FIdRsr;
    // The page opens with the event, never before: a failed load stays where it was.
    FZadania->run(
        ui::Praca::Inna,
        [model, idRzd] {
            Wczytane w;
            model->WczytajRZD(idRzd, w.pola);
            // WczytajRZD leaves the key at 0 when no event has it, so an event deleted meanwhile
            // fails here and the edit page does not open.
            if (w.pola.ID_RZD != idRzd)
                throw Error(QStringLiteral("Zdarzenie %1 już nie istnieje.").arg(idRzd));
            w.typ = model->NazwaLZD(w.pola.ID_LZD);
            return w;
        },
        [this, cel](Wczytane w) {
            if (cel != FIdRsr) return;
            FPolaRZD = w.pola;
            // Set before PokazPolaRZD, which keeps an edited event's type that has left the list.
            FOper = TOper::opEdit;
            ui::unmarkInput(this, FUi->edENazwa);
            ui::unmarkInput(this, FUi->deEDataOper);
            FUi->lbiNaglowek->setText(QStringLiteral("Edycja zdarzenia"));
            // The column comes from the loaded event, which matters when all columns are listed.
            pokazSlup(w.pola.ID_RSR);
            PokazPolaRZD(w.typ);
            PokazStrone(FUi->tiEdycja);
        });
}

void TfrmZdarzenia::PokazPolaRZD(const QString& aNazwaTypu) {
    Ui::TfrmZdarzenia& u = *FUi;
    u.edENazwa->setText(FPolaRZD.NAZWA);
    const QDate dzien = dateOf(FPolaRZD.DATAOPER);
    // A date that is not valid shows as day zero, that is blank.
    u.deEDataOper->setDate(dzien.isValid() ? dzien : dayZero());
    // An empty type name skips the search, leaving -1.
    const int indeks =
        aNazwaTypu.isEmpty() ? -1 : FIMZdarzenia->IndeksNaLiscie(FTypy.join(u'\n'), aNazwaTypu);
    {
        // The signal is blocked so the name handler does not run; an append gets its name set
        // explicitly after the block.
        const QSignalBlocker quiet(u.cbETypZdarzenia);
        // Example: editing an event of type 7 whose name is no longer among FTypy leaves the combo
        // blank; Zapisz then sends no type name and the stored 7 is kept.
        if (indeks >= 0)
            u.cbETypZdarzenia->setCurrentIndex(indeks);
        else if (FOper == TOper::opEdit && FPolaRZD.ID_LZD > 0)
            u.cbETypZdarzenia->setCurrentIndex(-1); // a type gone from the list stays until another is picked
        else
            u.cbETypZdarzenia->setCurrentIndex(u.cbETypZdarzenia->count() > 0 ? 0 : -1);
    }
    // With an empty combo the name is the prefix alone.
    if (FOper == TOper::opAppend) u.edENazwa->setText(kPrefiksNazwy + u.cbETypZdarzenia->currentText());
    u.meEUwagi->setPlainText(ui::poleDoMemo(FPolaRZD.UWAGI));
}

void TfrmZdarzenia::PobierzPolaRZD() {
    Ui::TfrmZdarzenia& u = *FUi;
    // Commits a date typed but not yet confirmed before it is read.
    u.deEDataOper->interpretText();
    FPolaRZD.NAZWA = u.edENazwa->text();
    // The blank minimum is stored as 0.
    FPolaRZD.DATAOPER = u.deEDataOper->date() == dayZero() ? 0 : toDateTime(u.deEDataOper->date());
    FPolaRZD.ID_TUH = 0;
    FPolaRZD.UWAGI = ui::memoDoPola(u.meEUwagi->toPlainText());
}

// Checks every field before answering, marks the name and date fields (not the combo), focuses the
// first field that failed and shows all messages in one toast. Example: an empty name and a blank
// date give two lines, with the focus on the name.
bool TfrmZdarzenia::SprawdzPolaRZD() {
    Ui::TfrmZdarzenia& u = *FUi;
    u.deEDataOper->interpretText();
    ui::unmarkInput(this, u.edENazwa);
    ui::unmarkInput(this, u.deEDataOper);
    QStringList komunikaty;
    QWidget* pierwszy = nullptr;
    auto blad = [&](QWidget* w, const QString& komunikat, bool znacz) {
        komunikaty << komunikat;
        if (znacz) ui::markInput(this, w);
        if (!pierwszy) pierwszy = w;
    };
    // Trimmed, so a name of spaces alone fails.
    if (trimmed(u.edENazwa->text()).isEmpty())
        blad(u.edENazwa, QStringLiteral("Wymagane pole \"Nazwa\""), true);
    if (u.deEDataOper->date() == dayZero())
        blad(u.deEDataOper, QStringLiteral("Wymagane pole \"Data zdarzenia\""), true);
    // Without any type lines nothing can be saved, an edit included.
    if (u.cbETypZdarzenia->count() == 0)
        blad(u.cbETypZdarzenia, QStringLiteral("Brak listy typów zdarzeń: nie można zapisać zdarzenia."),
             false);
    else if (u.cbETypZdarzenia->currentIndex() < 0 && !(FOper == TOper::opEdit && FPolaRZD.ID_LZD > 0))
        blad(u.cbETypZdarzenia, QStringLiteral("Wybierz typ zdarzenia."), false);
    if (komunikaty.isEmpty()) return true;
    pierwszy->setFocus();
    ui::toast(komunikaty.join(u'\n'));
    return false;
}

void TfrmZdarzenia::Zapisz() {
    // The check runs first, so the fields are collected only when all are valid.
    if (!acEdOK->isEnabled() || !SprawdzPolaRZD()) return;
    PobierzPolaRZD();
    IMZdarzeniaPtr model = FIMZdarzenia;
    // Copied, since FOper is reset in the success callback and may change before the worker runs.
    const TOper oper = FOper;
    // No type picked (editing an event whose type left the list): the stored one stays.
    const QString typ =
        FUi->cbETypZdarzenia->currentIndex() >= 0 ? FUi->cbETypZdarzenia->currentText() : QString();
    FZadania->saveRecord(
        FPolaRZD, &TPolaRZD::ID_RZD,
        [model, oper, typ](TPolaRZD& p) {
            if (!typ.isEmpty()) {
                p.ID_LZD = model->IdLZD(typ);
                if (p.ID_LZD == 0)
                    throw Error(QStringLiteral("Nieznany typ zdarzenia \"%1\": odśwież listę i wybierz inny.")
                                    .arg(trimmed(typ)));
            }
            p.ID_RZD = model->ZapiszRZD(oper, p);
        },
        [this](const TPolaRZD& zapisane) {
            // After a save the operation ends, the list shows, it reloads with the saved event
            // current, and the opener is told.
            FOper = TOper::opNone;
            PokazStrone(FUi->tiLIsta);
            Odswiez(zapisane.ID_RZD); // the saved event becomes the current one
            emit zapisano(zapisane.ID_RZD);
        });
}

// --- deleting, viewing, report, attachments ------------------------------------------------------

void TfrmZdarzenia::Usun() {
    if (!acUsun->isEnabled()) return;
    // The name shown in the question; read from the current row before removeCurrent acts on it.
    const QString nazwa = FZdarzenia.current().asString(u"NAZWA");
    FLista->removeCurrent(historia::pytanieDoKosza(QStringLiteral("Czy usunąć zdarzenie \"%1\"?").arg(nazwa),
                                                   QStringLiteral("Zdarzenie")),
                          FIMZdarzenia, &IMobileVXSerwis::UsunRZD, [this](int) { Odswiez(); });
}

void TfrmZdarzenia::PokazWidok() {
    if (!acView->isEnabled()) return;
    // Refills the view labels from the current row before the page shows.
    FWidok->revert();
    PokazStrone(FUi->tiView);
}

void TfrmZdarzenia::Raport() {
    const int idRzd = kluczDla(acWdrRzd);
    if (idRzd < 1) return;
    IMZdarzeniaPtr model = FIMZdarzenia;
    // Read on the UI thread and handed to the worker by value.
    const int idInst = IDInstance;
    FZadania->run(
        ui::Praca::Wydruk,
        [model, idInst, idRzd] {
            QByteArray dane;
            model->PobierzRaportRZD(idInst, idRzd, dane);
            return dane;
        },
        [model](const QByteArray& dane) { model->OtworzRaportRZD(dane); });
}

void TfrmZdarzenia::Zalaczniki() {
    const int idRzd = kluczDla(acDok);
    if (idRzd < 1) return; // an attachment needs an owner
    TEkranKontekst k = kontekst();
    const RecordView r = FZdarzenia.current();
    // Example: an event named "  Awaria " of a column found by opisSlupa gets "Awaria (<that
    // column's description>)"; without a description only the trimmed name.
    k.Czyje = r.asString(u"NAZWA").trimmed();
    if (const QString slup = opisSlupa(r.asInteger(u"ID_RSR")); !slup.isEmpty())
        k.Czyje += QStringLiteral(" (") + slup + u')';
    PokazZalaczniki(k, idRzd, TTypViewPic::tvpZdarzenia);
}

// --- leaving and keys ----------------------------------------------------------------------------

QWidget* TfrmZdarzenia::stronaPowrotu(QWidget* aStrona) {
    // Only the picker goes back to another page of this screen; every other page answers null.
    return aStrona == FUi->tiLRejestr ? FUi->tiLIsta : nullptr;
}

void TfrmZdarzenia::keyPressEvent(QKeyEvent* event) {
    // Escape: the template's, which does what the back button does; F5: the shown list's.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the picker picks through the action, and DodajDlaSlupa checks again that the action
    // is enabled.
    if (enter && strona() == FUi->tiLRejestr) {
        acWybierzSlup->trigger();
        return;
    }
    TfrmWzorRekordow::keyPressEvent(event);
}

void PokazZdarzenia(const TEkranKontekst& aKontekst) {
    const int aIdRsr = aKontekst.IdRsr;
    // The QPointer turns null if the screen is destroyed during the next steps, so both calls
    // below check it.
    QPointer<TfrmZdarzenia> form = jednaForma(frmZdarzenia, aKontekst);
    naWierzch(form);
    przedOtwarciem();
    if (form) form->Otworz(aIdRsr);
    // Only when the screen turned to that column (an edit the user kept leaves it where it was).
    if (form && aKontekst.Nowy && form->IdRsr() == aIdRsr) form->NoweZdarzenie(aKontekst.IdLzd);
}

} // namespace vx
