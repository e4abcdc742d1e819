/*
 * The equipment catalogue screen has three pages: a list over the mtPodzespoly table, a view page
 * bound to its current row through FieldMapper, and an edit page for one card with a unit picker.
 * Refresh loads the list on a worker and, the first time, the model's pick list, which is what
 * enables Add and Edit. Add and Edit load the card on a worker and open the edit page. OK copies
 * the widgets into FPolaKWP, turns a picked code into a unit key and saves on a worker, then
 * returns to the list and reloads it. Worker jobs capture the model and table by shared pointer
 * and read no form member; their results reach the form through the completion callbacks.
 */
#include "mobile/catalogue/FMPodzespoly.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "exchange/book.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/FieldMapper.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/exchange/Eksport.h"
#include "mobile/history/FMHistoria.h"
#include "mobile/history/Historia.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/FieldChecks.h"
#include "mobile/screenkit/PageLook.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMPodzespoly.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace vx {

// The one open catalogue form, filled and reused by jednaForma in PokazPodzespoly.
TfrmPodzespoly* frmPodzespoly = nullptr;

// Registers PokazPodzespoly as the opener of the catalogue screen, with its action name, titles,
// icon, the places its entry appears and its order.
VEXIL_EKRAN(catalogue, &PokazPodzespoly,
            {{.Akcja = QStringLiteral("acPodzespoly"),
              .Tytul = QStringLiteral("Wyposażenie"),
              .TytulMenu = QStringLiteral("Kartoteka wyposażenia"),
              .Ikona = 14,
              .Miejsca = wsStart | wsMenu | wsZakladki,
              .Kolejnosc = 30}});

namespace {
constexpr int kDesignWidth = 520;
constexpr int kDesignHeight = 640;

// What a picker item stands for (its data): no unit, a unit to look up by its code, or a unit
// known by its key (the card's own unit when the pick list lacks it).
constexpr int kBrakJm = 0;
// Listed units carry no key: a code becomes a key only when the card is saved, so building the
// picker asks the server nothing.
constexpr int kKodJm = -1;
const QString kTekstBrakJm = QStringLiteral("(brak)");

} // namespace

// The model starts without a server client; klientUstawiony hands it one later.
TfrmPodzespoly::TfrmPodzespoly(QWidget* parent)
    : TfrmWzorRekordow(parent), FUi(uiFormy<Ui::TfrmPodzespoly>()),
      FIMPodzespoly(TMPodzespoly::Create(nullptr)),
      FPodzespoly(std::make_shared<MemTable>(QStringLiteral("mtPodzespoly"))) {
    FUi->setupUi(body());
    setWindowTitle(QStringLiteral("Lista wyposażenia "));
    DetailLabel->setText(QStringLiteral("Wyposażenie"));
    FPodzespoly->setFieldDefs(layoutListaKWP());

    // Rows are keyed by ID_KWP and show the calculated Kartoteka text, the code and the unit;
    // search covers name and code.
    FLista = new ui::RecordList(FUi->lvPodzespoly, FZadania);
    FLista->setKeyField(QStringLiteral("ID_KWP"));
    FLista->setAppearance({QStringLiteral("Kartoteka"), QStringLiteral("KOD"), QStringLiteral("JM"), {}});
    FLista->setTable(*FPodzespoly);
    FLista->setSearchBox(FUi->edSearch, FUi->btnSzukaj);
    FLista->setSearchFields({QStringLiteral("NAZWA"), QStringLiteral("KOD")});
    ustawListe(FLista);
    FMapper = new ui::FieldMapper(FModel, this);
    FMapper->addMapping(FUi->edVNazwa, QStringLiteral("NAZWA"), "text");
    FMapper->addMapping(FUi->edVKod, QStringLiteral("KOD"), "text");
    FMapper->addMapping(FUi->edVJm, QStringLiteral("JM"), "text");
    FMapper->addMapping(FUi->meVUwagi, QStringLiteral("SUwagi"));

    FUi->edNazwa->setMaxLength(kDlugoscNazwyKWP);
    FUi->edKod->setMaxLength(kDlugoscKoduKWP);

    utworzAkcje({.odswiez = [this] { acOdswiezExecute(); },
                 .dodaj = [this] { acDodajExecute(); },
                 .edycja = [this] { acEdycjaExecute(); },
                 .widok = [this] { acViewExecute(); },
                 .usun = [this] { acUsunExecute(); },
                 .zapisz = [this] { acEdOKExecute(); },
                 .tytulWidoku = QStringLiteral("Podgląd")});
    // Opens the attachments of the current card, named by its trimmed NAZWA; with no row selected
    // the key is 0 or less and nothing happens.
    acDok = ui::akcja(this, "acDok", QStringLiteral("Dokumenty"), [this] {
        const int klucz = FLista->currentKey();
        if (klucz <= 0) return;
        TEkranKontekst k = kontekst();
        k.Czyje = FPodzespoly->current().asString(u"NAZWA").trimmed();
        PokazZalaczniki(k, klucz, TTypViewPic::tvpPodzespoly);
    });
    FLista->setOpenAction(acView);
    FLista->setRefreshAction(acOdswiez);
    FLista->setDeleteAction(acUsun);
    ustawStrony(
        {FUi->tcPodzespoly, FUi->tiLIsta, FUi->tiView, FUi->tiEdycja, FUi->meEdUwagi, acEdOK, acWstecz});

    ui::podepnij(FUi->btnOdswiez, acOdswiez);
    ui::podepnij(FUi->btnDodaj, acDodaj);
    ui::podepnij(FUi->btnEdycja, acEdycja);
    ui::podepnij(FUi->btnEdOK, acEdOK);
    ui::podepnij(FUi->btnEdAnuluj, acEdAnuluj);
    ui::podepnij(FUi->btnDok, acDok);
    // The export actions get the list table only while the model is attached to one, and null
    // otherwise.
    const exchange::EksportListy eksport = exchange::dodajEksport(
        this, FZadania, FUi->btnDodaj, [this] { return FModel->isAttached() ? FModel->table() : nullptr; },
        QStringLiteral("Kartoteka wyposażenia"), [](const MemTable& t) { return exchange::catalogueCsv(t); },
        &exchange::writeCatalogueWorkbook);
    acEksport = eksport.csv;
    acEksportXlsx = eksport.xlsx;
    FUi->btnEdOK->setIcon(ui::ilWhite(1));
    FUi->btnEdycja->setIcon(ui::ilWhite(4));

    connect(FUi->btnWiecej, &QToolButton::toggled, this, [this](bool on) {
        FUi->loWiecej->setVisible(on);
        FUi->btnWiecej->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });

    const auto wolny = [this] { return !FZadania->busy(); };
    const auto wiersz = [this] { return FLista->currentKey() > 0; };
    // Refresh needs access, a client and no load already running.
    FZadania->bindAction(acOdswiez, [this] {
        return FAccess != TAccess::uacDeny && FServerMethodsClient && !FZadania->busy(ui::Praca::Wczytywanie);
    });
    // Adding and editing need the unit pick list, which the first load reads.
    FZadania->bindAction(acDodaj, [=, this] { return mozeEdytowac() && FJednostkiWczytane && wolny(); });
    FZadania->bindAction(acEdycja,
                         [=, this] { return mozeEdytowac() && FJednostkiWczytane && wiersz() && wolny(); });
    FZadania->bindAction(acUsun, [=, this] { return mozeEdytowac() && wiersz() && wolny(); });
    FZadania->bindAction(acView, [=] { return wiersz(); });
    FZadania->bindAction(acDok, [=, this] { return FAccessDok >= TAccess::uacEdit && wiersz(); });
    QAction* acHistoria = dodajHistorie(this, FUi->loVPrzyciski, QStringLiteral("KWP"), [this] {
        return std::pair(FLista->currentKey(), QStringLiteral("Karta ") + FUi->edVNazwa->text());
    });
    FZadania->bindAction(acHistoria, [=] { return wiersz(); });
    // OK needs an open operation, and OK, cancel and back are all held while a save runs, so the
    // edit page cannot be left mid-save.
    FZadania->bindAction(acEdOK,
                         [this] { return FOper != TOper::opNone && !FZadania->busy(ui::Praca::Zapis); });
    FZadania->bindAction(acEdAnuluj, [this] { return !FZadania->busy(ui::Praca::Zapis); });
    FZadania->bindAction(acWstecz, [this] { return !FZadania->busy(ui::Praca::Zapis); });

    ui::listToolBar(FUi->tiLIsta, {.refresh = FUi->btnOdswiez,
                                   .search = FUi->edSearch,
                                   .searchNow = FUi->btnSzukaj,
                                   .add = FUi->btnDodaj});
    ui::editPage(FUi->loEdycja, FUi->btnEdAnuluj, FUi->btnEdOK);
    ui::fieldsLeft(FUi->loView);
    FUi->tcPodzespoly->setCurrentWidget(FUi->tiLIsta);
}

// Actions are rechecked at once, since refresh depends on having a client.
void TfrmPodzespoly::klientUstawiony(TServerMethodsClient* aClient) {
    FIMPodzespoly->SetServerMethodsClient(aClient);
    FZadania->refreshActions();
}

void TfrmPodzespoly::showEvent(QShowEvent* event) {
    TfrmWzorRekordow::showEvent(event);
    if (pokazanie(event, kDesignHeight, kDesignWidth)) FormShow();
}

// The More section starts collapsed on each show; attachment access is read first, and the list
// loads only when ustawDostep answers true for the catalogue.
void TfrmPodzespoly::FormShow() {
    FUi->btnWiecej->setChecked(false);
    FUi->loWiecej->setVisible(false);
    FAccessDok = dostep(wire::ScreenAttachments);
    if (ustawDostep(wire::ScreenCatalogue)) acOdswiezExecute();
}

void TfrmPodzespoly::PokazStrone(QWidget* aStrona) {
    FUi->tcPodzespoly->setCurrentWidget(aStrona);
    if (aStrona == FUi->tiLIsta) FUi->lvPodzespoly->setFocus();
    if (aStrona == FUi->tiEdycja) zapamietajEdycje(aStrona);
    FZadania->refreshActions();
}

// A disabled refresh is ignored unless the list is already loading, in which case the call still
// goes on to reload. Whether to read the pick list is fixed before the job starts: only a model
// that has not read it fetches it. Only that load stores the list in FJednostki and sets
// FJednostkiWczytane, which enables Add and Edit; later refreshes return an empty list, which is
// ignored.
void TfrmPodzespoly::acOdswiezExecute() {
    if (!FLista->loading() && !acOdswiez->isEnabled()) return;
    std::shared_ptr<TMPodzespoly> model = FIMPodzespoly;
    std::shared_ptr<MemTable> tabela = FPodzespoly;
    const bool jednostki = !model->JednostkiWczytane();
    FLista->reload(
        [model, tabela, jednostki] {
            model->GetDataSet(*tabela, {}, {});
            return jednostki ? model->JednostkiMiary() : QStringList();
        },
        [this, jednostki](const QStringList& kody) {
            if (jednostki) {
                FJednostki = kody;
                FJednostkiWczytane = true;
            }
            FZadania->refreshActions();
        });
}

// FOper must be set before PokazPolaKWP, which uses it to give a new card the first listed unit.
void TfrmPodzespoly::PokazEdycje(TOper aOper, const TPolaKWP& aPola, const QString& aKodJm) {
    FIMPodzespoly->KasujAlert(this, FUi->edNazwa);
    FUi->lbiNaglowek->setText(aOper == TOper::opAppend ? QStringLiteral("Nowa kartoteka wyposażenia")
                                                       : QStringLiteral("Edycja kartoteki wyposażenia"));
    FOper = aOper;
    FPolaKWP = aPola;
    PokazPolaKWP(FPolaKWP, aKodJm);
    PokazStrone(FUi->tiEdycja);
    FUi->edNazwa->setFocus();
}

// Loading key 0 leaves the model's card table empty and ready for an append. The record is then
// cleared, and a failure shows as a toast.
void TfrmPodzespoly::acDodajExecute() {
    if (!acDodaj->isEnabled()) return;
    std::shared_ptr<TMPodzespoly> model = FIMPodzespoly;
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model] {
            TPolaKWP pola;
            model->WczytajKWP(0, pola);
            model->CzyscPolaKWP(pola);
            return pola;
        },
        [this](const TPolaKWP& pola) { PokazEdycje(TOper::opAppend, pola, {}); },
        [this](const QString& message) { FIMPodzespoly->Toast(message); });
}

// The card and its unit code are read on the worker (mode 0 gives the trimmed code); a card with
// no unit gets an empty code.
void TfrmPodzespoly::acEdycjaExecute() {
    const int klucz = kluczDla(acEdycja);
    if (klucz < 1) return;
    std::shared_ptr<TMPodzespoly> model = FIMPodzespoly;
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model, klucz] {
            TPolaKWP pola;
            model->WczytajKWP(klucz, pola);
            QString kod;
            if (pola.ID_JM != 0) model->OpisJM(pola.ID_JM, 0, kod);
            return std::make_pair(pola, kod);
        },
        [this](const std::pair<TPolaKWP, QString>& wynik) {
            if (wynik.first.ID_KWP == 0) {
                // Deleted by someone else since the list was read.
                FIMPodzespoly->Toast(QStringLiteral("Nie znaleziono kartoteki wyposażenia"));
                acOdswiezExecute();
                return;
            }
            PokazEdycje(TOper::opEdit, wynik.first, wynik.second);
        },
        [this](const QString& message) { FIMPodzespoly->Toast(message); });
}

// revert refills the view widgets from the current list row before the page is shown.
void TfrmPodzespoly::acViewExecute() {
    if (!acView->isEnabled()) return;
    FMapper->revert();
    PokazStrone(FUi->tiView);
}

// Picker item 0 is "(brak)" with data 0, and items 1..n are the pick-list codes with data -1, so
// list index i is picker index i+1. For example, the list ["kg", "szt"] with card code "szt" gives
// index 1 and picker item 2. A unit not on the list is added at the end with its key as data,
// shown by its trimmed code or, with no code, as "(jednostka 7)" for key 7.
void TfrmPodzespoly::PokazPolaKWP(const TPolaKWP& aPola, const QString& aKodJm) {
    FUi->edNazwa->setText(aPola.NAZWA);
    FUi->edKod->setText(aPola.KOD);

    QComboBox* cb = FUi->cbEdJm;
    cb->clear();
    cb->addItem(kTekstBrakJm, kBrakJm);
    for (const QString& kod : FJednostki)
        cb->addItem(kod, kKodJm);
    int wybor = 0;
    if (aPola.ID_JM != 0) {
        const int i = FIMPodzespoly->IndeksNaLiscie(FJednostki.join(QStringLiteral("\r\n")), aKodJm);
        if (i >= 0 && !trimmed(aKodJm).isEmpty()) {
            wybor = i + 1;
        } else {
            // The card's unit is not on the pick list read for this opening: it stays offered, so
            // saving the card without touching the picker keeps its unit.
            const QString tekst = trimmed(aKodJm);
            cb->addItem(tekst.isEmpty() ? QStringLiteral("(jednostka %1)").arg(aPola.ID_JM) : tekst,
                        aPola.ID_JM);
            wybor = cb->count() - 1;
        }
    } else if (FOper == TOper::opAppend && !FJednostki.isEmpty()) {
        wybor = 1; // a new card starts with the first unit of the list
    }
    cb->setCurrentIndex(wybor);

    // AKT counts as active when it parses to a nonzero integer; blank or non-numeric text is
    // inactive.
    FUi->swEdAkt->setChecked(strToIntDef(trimmed(aPola.AKT), 0) != 0);
    FUi->meEdUwagi->setPlainText(ui::poleDoMemo(aPola.UWAGI));
}

bool TfrmPodzespoly::SprawdzPolaKWP() {
    return ui::FieldChecks(this)
        .check(FUi->edNazwa, !trimmed(FUi->edNazwa->text()).isEmpty(),
               QStringLiteral("Wymagane pole \"Nazwa\""))
        .done();
}

// ID_TUH is always written as 0, and AKT as "1" or "0". A listed code leaves ID_JM at 0 and hands
// back the code for lookup at save time; any other item data, or no selection, is the key itself,
// with 0 meaning no unit.
void TfrmPodzespoly::PobierzPolaKWP(TPolaKWP& aPola, QString& aKodJm) {
    aPola.NAZWA = FUi->edNazwa->text();
    aPola.KOD = FUi->edKod->text();
    aPola.AKT = FUi->swEdAkt->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    aPola.ID_TUH = 0;
    aPola.UWAGI = ui::memoDoPola(FUi->meEdUwagi->toPlainText());
    aKodJm.clear();
    const int i = FUi->cbEdJm->currentIndex();
    const int dane = i < 0 ? kBrakJm : FUi->cbEdJm->itemData(i).toInt();
    if (dane == kKodJm) {
        aPola.ID_JM = 0;
        aKodJm = FUi->cbEdJm->itemText(i);
    } else {
        aPola.ID_JM = dane; // no unit (also with an empty pick list), or the card's own unit
    }
}

// The operation is copied so the job never reads FOper. On the worker a picked code becomes a key
// before anything is sent, and a code the server does not know fails the save with its name. On
// success the form keeps the saved record, closes the operation, returns to the list and reloads
// it.
void TfrmPodzespoly::acEdOKExecute() {
    if (!acEdOK->isEnabled() || !SprawdzPolaKWP()) return;
    QString kodJm;
    PobierzPolaKWP(FPolaKWP, kodJm);
    const TOper oper = FOper;
    std::shared_ptr<TMPodzespoly> model = FIMPodzespoly;
    FZadania->saveRecord(
        FPolaKWP, &TPolaKWP::ID_KWP,
        [model, oper, kodJm](TPolaKWP& pola) {
            if (!kodJm.isEmpty()) {
                pola.ID_JM = model->IdJM(kodJm);
                if (pola.ID_JM == 0)
                    throw Error(QStringLiteral("Nie znaleziono jednostki miary \"%1\"").arg(trimmed(kodJm)));
            }
            model->ZapiszKWP(oper, pola);
        },
        [this](const TPolaKWP& zapisane) {
            FPolaKWP = zapisane;
            FOper = TOper::opNone;
            PokazStrone(FUi->tiLIsta);
            acOdswiezExecute();
        });
}

// Asks with the current row's display text through pytanieDoKosza, deletes through the model's
// UsunKWP and reloads the list afterwards.
void TfrmPodzespoly::acUsunExecute() {
    if (!acUsun->isEnabled()) return;
    const QString nazwa = FModel->index(FModel->currentRow()).data(ui::TextRole).toString();
    FLista->removeCurrent(
        historia::pytanieDoKosza(QStringLiteral("Czy usunąć kartotekę wyposażenia \"%1\"?").arg(nazwa),
                                 QStringLiteral("Kartoteka")),
        FIMPodzespoly, &IMobileVXSerwis::UsunKWP, [this](int) { acOdswiezExecute(); });
}

// jednaForma reuses the form kept in frmPodzespoly; przedOtwarciem runs even when no form comes
// back, and an opened form always starts on its list page.
void PokazPodzespoly(const TEkranKontekst& aKontekst) {
    QPointer<TfrmPodzespoly> form = jednaForma(frmPodzespoly, aKontekst);
    przedOtwarciem();
    if (!form) return;
    form->form().tcPodzespoly->setCurrentWidget(form->form().tiLIsta);
    naWierzch(form);
}

} // namespace vx
