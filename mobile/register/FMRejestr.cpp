#include "mobile/register/FMRejestr.h"

#include "dataset/errors.h"
#include "exchange/book.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/FieldMapper.h"
#include "mobile/binding/ListDelegate.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/exchange/Eksport.h"
#include "mobile/exchange/ImportDialog.h"
#include "mobile/platform/DateInput.h"
#include "mobile/platform/DecimalInput.h"
#include "mobile/platform/FlowLayout.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/register/Numeracja.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/FieldChecks.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMRejestr.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QLocale>
#include <QProgressDialog>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace vx {

TfrmRejestr* frmRejestr = nullptr;

namespace {
constexpr int kDesignWidth = 820;
constexpr int kDesignHeight = 720;
constexpr int kEquipmentDelayMs = 300;
// The most columns one label sheet takes (the server's limit: a tag holds keys up to 9999).
constexpr int kMaxEtykiet = 10000;

const QString kFiltrCsv = QStringLiteral("Pliki CSV (*.csv)");

// Names of the list fields the screen reads.
const QString fIdRsr = QStringLiteral("ID_RSR");
const QString fIdLwp = QStringLiteral("ID_LWP");
const QString fIdKwp = QStringLiteral("ID_KWP");

// The bar's buttons wrap onto a further row when the window is narrow.
void zawijanyPasek(QFrame* bar) {
    QLayout* old = bar->layout();
    QList<QWidget*> widgets;
    for (int i = 0; i < old->count(); ++i)
        if (QWidget* w = old->itemAt(i)->widget()) widgets << w;
    const QMargins margins = old->contentsMargins();
    const int spacing = old->spacing();
    delete old;
    auto* flow = new ui::FlowLayout(bar, spacing);
    flow->setContentsMargins(margins);
    for (QWidget* w : widgets)
        flow->addWidget(w);
}

QString tenantText() {
    return QString::number(IDInstance);
}

TServerMethodsClient& klient(const IMRejestrPtr& model) {
    TServerMethodsClient* c = model->GetServerMethodsClient();
    if (!c) throw Error(QStringLiteral("Brak połączenia z serwerem"));
    return *c;
}

// What a worker brings back for the edit page of a column.
struct DaneEdycji {
    QString typy, zasilanie;
    TPolaRSR pola;
};

// What a worker brings back for the page of one equipment position.
struct DanePozycji {
    QStringList nazwy, klucze;
    TPolaLWP pola;
};

} // namespace

VEXIL_EKRAN(register, &PokazRejestr,
            {{.Akcja = QStringLiteral("acRejestr"),
              .Tytul = QStringLiteral("Rejestr słupów"),
              .TytulZakladki = QStringLiteral("Rejestr"),
              .Ikona = 25,
              .Miejsca = wsStart | wsMenu | wsZakladki,
              .Kolejnosc = 10}});

// --- construction -------------------------------------------------------------------------------

TfrmRejestr::TfrmRejestr(QWidget* parent)
    : TfrmWzorFormHead(parent), FUi(new Ui::TfrmRejestr), FZadania(new ui::FormTasks(this)),
      FIMRejestr(TMRejestr::Create(nullptr)) {
    FUi->setupUi(body());
    // GPS and quantity boxes read a dot or a comma and a paste whole; a pasted pair fills both GPS.
    ui::poleDziesietne(FUi->nbGPSN, FUi->nbGpsE);
    ui::poleDziesietne(FUi->nbGpsE);
    ui::poleDziesietne(FUi->nbWIlosc);
    ui::poleDaty(FUi->deDataMTZ); // a date typed whole is taken whole
    setObjectName(QStringLiteral("frmRejestr"));
    setWindowTitle(QStringLiteral("Rejestr słupów reklamowych"));
    DetailLabel->setText(QStringLiteral("Rejestr"));

    // The lists: the register grouped by number, a column's equipment, the catalogue pick list.
    FLista = new ui::RecordList(FUi->lvRejestr, FZadania);
    FLista->setKeyField(fIdRsr);
    FLista->setGroupField(QStringLiteral("NUMERID"));
    FLista->setAppearance({QStringLiteral("Nazwa"), {}, {}, {}});
    FLista->setRowHeight(44);
    FLista->setTable(FIMRejestr->mtRejestr());
    FLista->setSearchBox(FUi->edSearch);
    FLista->setSearchFilter(&filtrRejestru);
    FModel = FLista->model();
    // The view page shows the current column: its labels are bound like edit controls.
    FWidok = new ui::FieldMapper(FModel, this);
    for (const auto& [label, field] :
         {std::pair{FUi->lbvNumerID, "NUMERID"}, std::pair{FUi->lbvMiejscowosc, "MIEJSCOWOSC"},
          std::pair{FUi->lbvUlica, "ULICA"}, std::pair{FUi->lbvTyp, "TYP"},
          std::pair{FUi->lbvZasilanie, "ZASILANIE"}, std::pair{FUi->lbvDataMTZ, "SDataMTZ"}})
        FWidok->addMapping(label, QString::fromLatin1(field), "text");
    FWidok->addMapping(FUi->meVUwagi, QStringLiteral("SUwagi"), "plainText");
    FPozModel = lista(FUi->lvPozPodz, fIdLwp, {QStringLiteral("Kartoteka"), {}, QStringLiteral("SIlosc"), {}},
                      48, FIMRejestr->mtPozPodz());
    FKartModel = lista(FUi->lvListaPodz, fIdKwp, {QStringLiteral("Kartoteka"), QStringLiteral("KOD"), {}, {}},
                       52, FIMRejestr->mtListaPodz(), {}, true);

    timSearch = FLista->searchTimer();
    tiPozPodz = new QTimer(this);
    tiPozPodz->setObjectName(QStringLiteral("tiPozPodz"));
    tiPozPodz->setInterval(kEquipmentDelayMs);
    tiPozPodz->setSingleShot(true);

    zbudujAkcje();
    powiazAkcje();

    FUi->deDataMTZ->setSpecialValueText(QStringLiteral(" ")); // the day "no date" shows nothing
    FUi->edNumerID->addAction(acNumer, QLineEdit::TrailingPosition);
    FUi->edNumerID->addAction(acNumerCzysc, QLineEdit::TrailingPosition);
    FUi->cbEdTyp->lineEdit()->setMaxLength(10);
    FUi->cbEdZasilanie->lineEdit()->setMaxLength(10);
    FUi->lvListaPodz->installEventFilter(this);
    for (QFrame* pasek : {FUi->loVStopka, FUi->loLStopka, FUi->loLPStopka})
        zawijanyPasek(pasek);
    FUi->tcRejestr->setCurrentWidget(FUi->tiLIsta);
    pokazWybrane();

    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
}

TfrmRejestr::~TfrmRejestr() {
    if (FPrzerwij) *FPrzerwij = true; // a renumbering still running stops at its next column
    if (frmRejestr == this) frmRejestr = nullptr;
    delete FUi;
}

ui::TableModel* TfrmRejestr::lista(QListView* aWidok, const QString& aKlucz,
                                   const ui::ListAppearance& aWyglad, int aWysokosc, MemTable& aTabela,
                                   const QString& aGrupa, bool aZaznaczanie) {
    auto* model = new ui::TableModel(this);
    model->setKeyField(aKlucz);
    model->setGroupField(aGrupa);
    model->setCheckable(aZaznaczanie);
    model->setAppearance(aWyglad);
    auto* delegate = new ui::ListDelegate(this);
    delegate->setRowHeight(aWysokosc, ParamSkala);
    ui::prepareListView(aWidok, model, delegate);
    model->attach(aTabela);
    return model;
}

void TfrmRejestr::zbudujAkcje() {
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
    acPrzelicz->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2));
    acPrzelicz->setShortcutContext(Qt::WindowShortcut);
    addAction(acPrzelicz);
    acWydrukQR = ui::akcja(this, "acWydrukQR", QStringLiteral("Kody QR"), ui::ilWhite(9));
    acZdarzenie = ui::akcja(this, "acZdarzenie", QStringLiteral("Zdarzenie"), ui::ilDark(17));
    acDok = ui::akcja(this, "acDok", QStringLiteral("Załączniki"), ui::ilDark(21));
    acSkaner = ui::akcja(this, "acSkaner", QStringLiteral("Skaner QR"), ui::ilDark(24));
    acKodZObrazu = ui::akcja(this, "acKodZObrazu", QStringLiteral("Wczytaj kod z obrazu…"), ui::ilDark(21));
    acUsun = ui::akcja(this, "acUsun", QStringLiteral("Usuń"));
    FLista->setOpenAction(acView);
    FLista->setRefreshAction(acOdswiez);
    FLista->setDeleteAction(acUsun);
    acMapa = ui::akcja(this, "acMapa", QStringLiteral("Pokaż na mapie"), ui::ilDark(20));
    acEtykiety = ui::akcja(this, "acEtykiety", QStringLiteral("Drukuj etykiety"));
    acEksport = ui::akcja(this, "acEksport", QStringLiteral("Eksport CSV"));
    acEksportXlsx = ui::akcja(this, "acEksportXlsx", QStringLiteral("Eksport XLSX"));
    acImport = ui::akcja(this, "acImport", QStringLiteral("Importuj z pliku…"));
    acMaster = ui::akcja(this, "acMaster", QStringLiteral("Wstecz"));

    acWOdswiez = ui::akcja(this, "acWOdswiez", QStringLiteral("Odśwież wyposażenie"), ui::ilDark(15));
    acPozDodaj = ui::akcja(this, "acPozDodaj", QStringLiteral("Dodaj pozycję"), ui::ilDark(11));
    acPozDodajWiele =
        ui::akcja(this, "acPozDodajWiele", QStringLiteral("Dodaj z listy kart"), ui::ilDark(25));
    acPozEdycja = ui::akcja(this, "acPozEdycja", QStringLiteral("Edytuj pozycję"), ui::ilDark(4));
    acPozUsun = ui::akcja(this, "acPozUsun", QStringLiteral("Usuń"));
    acPozUsun->setShortcut(QKeySequence::Delete);
    acPozUsun->setShortcutContext(Qt::WidgetShortcut);
    FUi->lvPozPodz->addAction(acPozUsun);
    FUi->lvPozPodz->setContextMenuPolicy(Qt::ActionsContextMenu);
    acWOK = ui::akcja(this, "acWOK", QStringLiteral("Zapisz"));
    acWAnuluj = ui::akcja(this, "acWAnuluj", QStringLiteral("Anuluj"), [this] { pokazStrone(FUi->tiView); });
    acLPOdswiez = ui::akcja(this, "acLPOdswiez", QStringLiteral("Odśwież listę kart"), ui::ilDark(15));
    acLPOK = ui::akcja(this, "acLPOK", QStringLiteral("Zapisz"));

    // F5 refreshes the list of the page shown.
    auto* f5 = ui::akcja(this, "acF5", QStringLiteral("Odśwież"));
    f5->setShortcut(QKeySequence(Qt::Key_F5));
    f5->setShortcutContext(Qt::WindowShortcut);
    addAction(f5);
    connect(f5, &QAction::triggered, this, [this] {
        QWidget* s = strona();
        if (s == FUi->tiLIsta)
            acOdswiez->trigger();
        else if (s == FUi->tiView)
            acWOdswiez->trigger();
        else if (s == FUi->tiListaPodz)
            acLPOdswiez->trigger();
    });

    // The buttons show their action: text, icon, tool tip and enabled state.
    const std::pair<QToolButton*, QAction*> przyciski[] = {{FUi->cbOdswiez, acOdswiez},
                                                           {FUi->cbDodaj, acDodaj},
                                                           {FUi->cbSkaner, acSkaner},
                                                           {FUi->cbKodZObrazu, acKodZObrazu},
                                                           {FUi->btnImport, acImport},
                                                           {FUi->btnEtykiety, acEtykiety},
                                                           {FUi->btnWydrukQR, acWydrukQR},
                                                           {FUi->btnZdarzenie, acZdarzenie},
                                                           {FUi->btnDok, acDok},
                                                           {FUi->btnMapa, acMapa},
                                                           {FUi->btnEdycja, acEdycja},
                                                           {FUi->btnEdOK, acEdOK},
                                                           {FUi->btnEdAnuluj, acEdAnuluj},
                                                           {FUi->cbWOdswiez, acWOdswiez},
                                                           {FUi->cbPozDodaj, acPozDodaj},
                                                           {FUi->cbPozDodajWiele, acPozDodajWiele},
                                                           {FUi->cbPozEdycja, acPozEdycja},
                                                           {FUi->btnWOK, acWOK},
                                                           {FUi->btnWAnuluj, acWAnuluj},
                                                           {FUi->cbLPOdswiez, acLPOdswiez},
                                                           {FUi->btnLPOK, acLPOK},
                                                           {FUi->btnLPAnuluj, acWAnuluj}};
    for (const auto& [button, action] : przyciski)
        button->setDefaultAction(action);
    exchange::menuEksportu(FUi->btnEksport, acEksport, acEksportXlsx);
    FUi->cbBrakDaty->setIcon(ui::extraIcon(QStringLiteral("close"), dark));
    connect(acMaster, &QAction::enabledChanged, MasterButton, &QWidget::setEnabled);
}

void TfrmRejestr::powiazAkcje() {
    auto on = [this](QAction* a, void (TfrmRejestr::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    connect(acOdswiez, &QAction::triggered, this, [this] { Odswiezanie(0); });
    on(acDodaj, &TfrmRejestr::acDodajExecute);
    on(acEdycja, &TfrmRejestr::acEdycjaExecute);
    on(acView, &TfrmRejestr::acViewExecute);
    on(acEdOK, &TfrmRejestr::acEdOKExecute);
    on(acEdAnuluj, &TfrmRejestr::acEdAnulujExecute);
    on(acNumer, &TfrmRejestr::acNumerExecute);
    connect(acNumerCzysc, &QAction::triggered, this, [this] {
        FUi->edNumerID->clear();
        FPolaRSR.NUM = 0; // the next number button draws a new number
    });
    on(acPrzelicz, &TfrmRejestr::acPrzeliczExecute);
    on(acWydrukQR, &TfrmRejestr::acWydrukQRExecute);
    connect(acZdarzenie, &QAction::triggered, this, [this] { otworzEkranSlupa(TEkran::Zdarzenia); });
    connect(acDok, &QAction::triggered, this, [this] {
        // The attachments screen decides itself what the user's role may do there.
        if (FIdRsrWidok > 0) PokazZalaczniki(kontekst(), FIdRsrWidok, TTypViewPic::tvpRejestr);
    });
    connect(acSkaner, &QAction::triggered, this, [this] { otworzSkaner(false); });
    connect(acKodZObrazu, &QAction::triggered, this, [this] { otworzSkaner(true); });
    on(acUsun, &TfrmRejestr::usunSlup);
    on(acMapa, &TfrmRejestr::acMapaExecute);
    on(acEtykiety, &TfrmRejestr::acEtykietyExecute);
    on(acEksport, &TfrmRejestr::acEksportExecute);
    on(acEksportXlsx, &TfrmRejestr::acEksportXlsxExecute);
    on(acImport, &TfrmRejestr::acImportExecute);
    on(acWOdswiez, &TfrmRejestr::acWOdswiezExecute);
    on(acPozDodaj, &TfrmRejestr::acPozDodajExecute);
    on(acPozEdycja, &TfrmRejestr::acPozEdycjaExecute);
    on(acPozDodajWiele, &TfrmRejestr::acPozDodajWieleExecute);
    on(acPozUsun, &TfrmRejestr::usunPozycje);
    on(acWOK, &TfrmRejestr::acWOKExecute);
    on(acLPOdswiez, &TfrmRejestr::acLPOdswiezExecute);
    on(acLPOK, &TfrmRejestr::acLPOKExecute);

    connect(tiPozPodz, &QTimer::timeout, this, [this] {
        tiPozPodz->stop();
        acWOdswiez->trigger();
    });
    connect(FUi->edLPSearch, &QLineEdit::textChanged, this, [this] { edLPSearchChange(); });
    connect(FUi->lvPozPodz, &QListView::activated, acPozEdycja, &QAction::trigger);
    connect(FUi->cbBrakDaty, &QToolButton::clicked, this,
            [this] { FUi->deDataMTZ->setDate(FUi->deDataMTZ->minimumDate()); });
    connect(FUi->cbWiecej, &QToolButton::toggled, this, [this](bool open) {
        FUi->loWiecej->setVisible(open);
        FUi->cbWiecej->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    connect(FUi->cbWWiecej, &QToolButton::toggled, this, [this](bool open) {
        FUi->loWWiecej->setVisible(open);
        FUi->cbWWiecej->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    FUi->loWiecej->setVisible(false);
    FUi->loWWiecej->setVisible(false);

    // What may run when: each rule is checked whenever a task starts or ends, a list changes or
    // the page changes.
    auto row = [this] { return FLista->currentKey() > 0; };
    auto widok = [this] { return FIdRsrWidok > 0 && strona() == FUi->tiView; };
    using ui::Praca;
    FZadania->bindAction(
        acOdswiez, [this] { return FAccess != TAccess::uacDeny && FModel->isAttached() && !FNumeracja; });
    FZadania->bindAction(acDodaj, [this] { return mozeZmieniac() && wolny(); });
    FZadania->bindAction(acEdycja, [this, widok] { return mozeZmieniac() && wolny() && widok(); });
    FZadania->bindAction(acView, [this, row] { return wolny() && row(); });
    FZadania->bindAction(acEdOK, [this] {
        return FOper != TOper::opNone && !FZadania->busy(Praca::Zapis) &&
               !FZadania->busy(Praca::Wczytywanie) && FModel->isAttached();
    });
    FZadania->bindAction(acEdAnuluj, [this] { return !FZadania->busy(Praca::Zapis); });
    FZadania->bindAction(acMaster, [this] { return !FZadania->busy(Praca::Zapis); });
    FZadania->bindAction(acNumer, [this] { return FOper != TOper::opNone && !FZadania->busy(); });
    FZadania->bindAction(acNumerCzysc, [this] { return FOper != TOper::opNone && !FZadania->busy(); });
    FZadania->bindAction(acPrzelicz, [this] {
        return mozeZmieniac() && wolny() && FModel->isAttached() && FModel->rowCount() > 0 &&
               strona() == FUi->tiLIsta;
    });
    FZadania->bindAction(acWydrukQR, widok); // stays enabled while a print-out runs
    FZadania->bindAction(acZdarzenie, [widok] { return widok() && czyEkranDostepny(TEkran::Zdarzenia); });
    FZadania->bindAction(acDok, widok);
    // The camera's entry is offered only where there is a camera; reading a label from a picture
    // always is.
    auto skaner = [this] { return mozeZmieniac() && wolny() && czyEkranDostepny(TEkran::Skaner); };
    FZadania->bindAction(acSkaner, skaner);
    FZadania->bindAction(acKodZObrazu, skaner);
    acSkaner->setVisible(jestKamera());
    // A scanned column waits for the task that runs; then a fresh list shows it.
    connect(FZadania, &ui::FormTasks::taskEnded, this, [this] {
        if (FSlupDoPokazania > 0 && wolny() && acOdswiez->isEnabled()) Odswiezanie(FSlupDoPokazania);
    });
    FZadania->bindAction(acUsun, [this, row] { return mozeZmieniac() && wolny() && row(); });
    FZadania->bindAction(acMapa, [this, widok] {
        if (!widok() || FLista->currentKey() <= 0) return false;
        const RecordView r = FModel->table()->current();
        return r.asFloat(u"NGPS") != 0 || r.asFloat(u"EGPS") != 0;
    });
    auto lista = [this] { return FModel->isAttached() && FModel->table()->recordCount() > 0 && !FNumeracja; };
    FZadania->bindAction(acEtykiety, lista);
    FZadania->bindAction(acEksport, lista);
    FZadania->bindAction(acEksportXlsx, lista);
    FZadania->bindAction(acImport, [this] { return mozeZmieniac() && wolny() && FModel->isAttached(); });
    FZadania->bindAction(acWOdswiez, [this] { return FPozModel->isAttached() && FIdRsrWidok > 0; });
    auto wyposazenie = [this] { return mozeZmieniac() && wolny() && FIdRsrWidok > 0; };
    FZadania->bindAction(acPozDodaj, wyposazenie);
    FZadania->bindAction(acPozDodajWiele, wyposazenie);
    auto pozycja = [this, wyposazenie] { return wyposazenie() && FPozModel->currentRow() >= 0; };
    FZadania->bindAction(acPozEdycja, pozycja);
    FZadania->bindAction(acPozUsun, pozycja);
    FZadania->bindAction(acWOK, [this] {
        return FWOper != TOper::opNone && !FZadania->busy(Praca::Zapis) &&
               !FZadania->busy(Praca::Wczytywanie);
    });
    FZadania->bindAction(acWAnuluj, [this] { return !FZadania->busy(Praca::Zapis); });
    FZadania->bindAction(acLPOdswiez, [this] { return FKartModel->isAttached() && mozeZmieniac(); });
    FZadania->bindAction(acLPOK, [this] {
        return FKartModel->isAttached() && mozeZmieniac() && !FZadania->busy(Praca::Zapis);
    });

    for (ui::TableModel* m : {FPozModel, FKartModel}) {
        connect(m, &ui::TableModel::attachedChanged, FZadania, &ui::FormTasks::refreshActions);
        connect(m, &ui::TableModel::currentRecordChanged, FZadania, &ui::FormTasks::refreshActions);
        connect(m, &QAbstractItemModel::modelReset, FZadania, &ui::FormTasks::refreshActions);
    }
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        FUi->labLiczba->setText(FModel->isAttached() ? liczbaSlupow(FModel->table()->recordCount())
                                                     : QString());
    });
    connect(FKartModel, &ui::TableModel::checksChanged, this, [this] { pokazWybrane(); });
    connect(FUi->tcRejestr, &QStackedWidget::currentChanged, FZadania, &ui::FormTasks::refreshActions);
}

void TfrmRejestr::setServerMethodsClient(TServerMethodsClient* aClient) {
    FServerMethodsClient = aClient;
    FIMRejestr->SetServerMethodsClient(aClient);
}

bool TfrmRejestr::mozeZmieniac() const {
    return FAccess == TAccess::uacEdit || FAccess == TAccess::uacAdmin;
}

bool TfrmRejestr::wolny() const {
    using ui::Praca;
    return !FZadania->busy(Praca::Wczytywanie) && !FZadania->busy(Praca::Zapis) &&
           !FZadania->busy(Praca::Usuwanie) && !FNumeracja;
}

QWidget* TfrmRejestr::strona() const {
    return FUi->tcRejestr->currentWidget();
}

void TfrmRejestr::pokazStrone(QWidget* aStrona) {
    FUi->tcRejestr->setCurrentWidget(aStrona);
    FZadania->refreshActions();
}

// --- showing, keys, the back button -----------------------------------------------------------

void TfrmRejestr::showEvent(QShowEvent* event) {
    TfrmWzorFormHead::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmRejestr::FormShow() {
    FUi->cbWiecej->setChecked(false);
    FUi->cbWWiecej->setChecked(false);
    FUi->cbEdTyp->clearEditText();
    FUi->cbEdZasilanie->clearEditText();
    FAccess = TfrmWzorFormHead::dostep(wire::ScreenRegister);
    FZadania->refreshActions();
    if (FAccess == TAccess::uacDeny) {
        FIMRejestr->Toast(QStringLiteral("Brak uprawnień do modułu"));
        return;
    }
    Odswiezanie(0);
}

void TfrmRejestr::keyPressEvent(QKeyEvent* event) {
    QWidget* s = strona();
    switch (event->key()) {
    case Qt::Key_Escape:
        if (acMaster->isEnabled()) MasterButtonClick();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (s == FUi->tiEdycja)
            acEdOK->trigger();
        else if (s == FUi->tiWyposazenie)
            acWOK->trigger();
        else if (s == FUi->tiListaPodz)
            acLPOK->trigger();
        return;
    default:
        TfrmWzorFormHead::keyPressEvent(event);
    }
}

bool TfrmRejestr::eventFilter(QObject* watched, QEvent* event) {
    // The pick list: Space toggles the check of the current card and moves on to the next one.
    if (watched == FUi->lvListaPodz && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        const QModelIndex i = FUi->lvListaPodz->currentIndex();
        if (i.isValid()) {
            const bool on = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            FKartModel->setData(i, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            const QModelIndex next = FKartModel->index(i.row() + 1, 0);
            if (next.isValid()) FUi->lvListaPodz->setCurrentIndex(next);
        }
        return true;
    }
    return TfrmWzorFormHead::eventFilter(watched, event);
}

void TfrmRejestr::MasterButtonClick() {
    if (!acMaster->isEnabled()) return;
    QWidget* s = strona();
    if (s == FUi->tiView) {
        pokazStrone(FUi->tiLIsta);
    } else if (s == FUi->tiEdycja) {
        if (FOper == TOper::opNone)
            close();
        else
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

void TfrmRejestr::zaznaczBiezacy(QListView* aLista, ui::TableModel* aModel) {
    const QModelIndex i = aModel->index(aModel->currentRow(), 0);
    aLista->setCurrentIndex(i);
    if (i.isValid()) aLista->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void TfrmRejestr::Odswiezanie(int aIdRsr) {
    if (!acOdswiez->isEnabled()) return; // a load is running, or nothing may be read
    MemTable* t = &FIMRejestr->mtRejestr();
    IMRejestrPtr model = FIMRejestr;
    auto koniec = [this, aIdRsr] {
        // A column scanned while the load ran is the one to stand on, as if it had been asked for.
        const int cel = FSlupDoPokazania > 0 ? FSlupDoPokazania : aIdRsr;
        if (cel > 0 && !FLista->selectKey(cel) && FLista->searching()) {
            // The column asked for (just saved, or scanned) does not match the search: the search
            // gives way to it.
            FLista->clearSearch();
            FLista->selectKey(cel);
        }
        if (const int i = FModel->currentRow(); i >= 0)
            FUi->lvRejestr->scrollTo(FModel->index(i), QAbstractItemView::PositionAtCenter);
        if (strona() == FUi->tiView) PokazWidok();
        pokazOczekujacySlup();
    };
    FLista->reload([model, t] { model->GetDataSet(*t, {}, {}); }, koniec,
                   [this, koniec](const QString& message) {
                       koniec();
                       FIMRejestr->Toast(message);
                   });
}

void TfrmRejestr::przeladuj(ui::TableModel* aModel, std::function<void()> aPraca,
                            std::function<void()> aKoniec) {
    aModel->detach();
    FZadania->run(ui::Praca::Wczytywanie, std::move(aPraca), aKoniec,
                  [this, aKoniec](const QString& message) {
                      aKoniec();
                      FIMRejestr->Toast(message);
                  });
}

QList<int> TfrmRejestr::kluczeListy() const {
    QList<int> keys;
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
    const QString opis = trimmed(r.asString(u"NUMERID") + u' ' + r.asString(u"Nazwa"));
    IMRejestrPtr model = FIMRejestr;
    const int tenant = IDInstance;
    FLista->removeCurrent(
        QStringLiteral("Czy usunąć słup %1?").arg(opis),
        [model, tenant](int id) {
            QString error;
            return model->UsunRSR(tenant, id, error);
        },
        [this](int) { Odswiezanie(0); });
}

void TfrmRejestr::usun(const QString& aPytanie, std::function<bool()> aUsun, std::function<void()> aPotem) {
    if (!ui::ask(aPytanie, true)) return;
    // A refusal's message was shown by the service's delete; the item stays.
    FZadania->run(ui::Praca::Usuwanie, std::move(aUsun), [aPotem](bool usuniety) {
        if (usuniety) aPotem();
    });
}

// --- the view page ----------------------------------------------------------------------------------

void TfrmRejestr::acViewExecute() {
    if (!acView->isEnabled()) return;
    FIdRsrWidok = biezacyIdRsr();
    if (FIdRsrWidok <= 0) return;
    // The last column's positions go; while their load still runs, the model is detached and the
    // load's end fills the table (the view page reloads it for its column).
    if (FPozModel->isAttached()) FPozModel->table()->close();
    PokazWidok();
    pokazStrone(FUi->tiView);
    const int h = FUi->tcRejestr->height();
    FUi->spView->setSizes({h / 2, h - h / 2});
    tiPozPodz->start();
}

void TfrmRejestr::PokazWidok() {
    FWidok->revert(); // the labels follow the current column by themselves; this makes sure now
    FZadania->refreshActions();
}

void TfrmRejestr::acMapaExecute() {
    if (!acMapa->isEnabled()) return;
    const RecordView r = FModel->table()->current();
    const QString lat = QString::number(r.asFloat(u"NGPS"), 'f', 6);
    const QString lon = QString::number(r.asFloat(u"EGPS"), 'f', 6);
    const QUrl url(
        QStringLiteral("https://www.openstreetmap.org/?mlat=%1&mlon=%2#map=17/%1/%2").arg(lat, lon));
    if (!QDesktopServices::openUrl(url))
        FIMRejestr->Toast(
            QStringLiteral("Nie można otworzyć przeglądarki internetowej: %1").arg(url.toString()));
}

void TfrmRejestr::otworzSkaner(bool aZObrazu) {
    if (!(aZObrazu ? acKodZObrazu : acSkaner)->isEnabled()) return;
    TEkranKontekst k = kontekst();
    k.ServerMethodsClient = FServerMethodsClient;
    k.IdRsr = 0;
    k.Nowy = false;
    k.RodzajSkanu.reset(); // a read column is shown here
    k.ZObrazu = aZObrazu;
    otworzEkran(TEkran::Skaner, k);
}

void TfrmRejestr::PokazSlup(int aIdRsr, int aIdLwp) {
    if (aIdRsr <= 0 || FAccess == TAccess::uacDeny) return;
    QWidget* s = strona();
    const bool edycja = (s == FUi->tiEdycja && FOper != TOper::opNone) ||
                        (s == FUi->tiWyposazenie && FWOper != TOper::opNone) || s == FUi->tiListaPodz;
    if (edycja && !ui::ask(QStringLiteral("Przerwać edycję? Wprowadzone zmiany nie zostaną zapisane."), true))
        return;
    FSlupDoPokazania = aIdRsr;
    FPozycjaDoPokazania = aIdLwp;
    // A fresh list (the column may be new); a task that runs first ends before (taskEnded).
    if (wolny() && acOdswiez->isEnabled()) Odswiezanie(aIdRsr);
}

void TfrmRejestr::pokazOczekujacySlup() {
    const int id = std::exchange(FSlupDoPokazania, 0);
    if (id <= 0 || !FModel->isAttached()) return;
    if (biezacyIdRsr() != id) {
        ui::toast(QStringLiteral("Brak słupa o kluczu %1 w rejestrze.").arg(id));
        return;
    }
    FOper = FWOper = TOper::opNone; // an edit left after the question
    pokazStrone(FUi->tiLIsta);
    acViewExecute();
}

void TfrmRejestr::otworzEkranSlupa(TEkran aEkran) {
    if (FIdRsrWidok <= 0) return;
    TEkranKontekst k = kontekst();
    k.ServerMethodsClient = FServerMethodsClient;
    k.IdRsr = FIdRsrWidok;
    otworzEkran(aEkran, k);
}

// --- the edit page ----------------------------------------------------------------------------------

void TfrmRejestr::acDodajExecute() {
    if (!acDodaj->isEnabled()) return;
    przygotujEdycje(TOper::opAppend, 0);
}

void TfrmRejestr::acEdycjaExecute() {
    if (!acEdycja->isEnabled()) return;
    przygotujEdycje(TOper::opEdit, FIdRsrWidok);
}

void TfrmRejestr::przygotujEdycje(TOper aOper, int aIdRsr) {
    for (QWidget* w : {static_cast<QWidget*>(FUi->edNumerID), static_cast<QWidget*>(FUi->edMiejscowosc),
                       static_cast<QWidget*>(FUi->edUlica)})
        FIMRejestr->KasujAlert(this, w);
    IMRejestrPtr model = FIMRejestr;
    const QString tenant = tenantText();
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model, tenant, aIdRsr] {
            DaneEdycji d;
            d.typy = klient(model).ListaTyp(tenant);
            d.zasilanie = klient(model).ListaZasilanie(tenant);
            model->WczytajRSR(aIdRsr, d.pola);
            if (aIdRsr > 0 && d.pola.ID_RSR != aIdRsr)
                throw Error(QStringLiteral("Słupa nie ma już w rejestrze"));
            return d;
        },
        [this, aOper](DaneEdycji d) {
            for (auto [combo, text] :
                 {std::pair{FUi->cbEdTyp, d.typy}, std::pair{FUi->cbEdZasilanie, d.zasilanie}}) {
                combo->clear();
                combo->addItems(ui::liniePola(text));
            }
            FOper = aOper;
            if (aOper == TOper::opAppend) {
                FIMRejestr->CzyscPolaRSR(d.pola);
                d.pola.DATAMTZ = toDateTime(QDate::currentDate());
                FIdRsrWidok = 0; // no column is viewed while a new one is made
                if (FPozModel->isAttached()) FPozModel->table()->close();
            }
            FPolaRSR = d.pola;
            FUi->lbiNaglowek->setText(aOper == TOper::opAppend
                                          ? QStringLiteral("Nowy wpis rejestru")
                                          : QStringLiteral("Edycja rejestru słupów reklamowych"));
            PokazPolaRSR(FPolaRSR);
            pokazStrone(FUi->tiEdycja);
            FUi->edNumerID->setFocus();
        });
}

void TfrmRejestr::PokazPolaRSR(const TPolaRSR& aPola) {
    FUi->edNumerID->setText(aPola.NUMERID);
    FUi->edMiejscowosc->setText(aPola.MIEJSCOWOSC);
    FUi->edUlica->setText(aPola.ULICA);
    FUi->cbEdTyp->setEditText(aPola.TYP);
    FUi->cbEdZasilanie->setEditText(aPola.ZASILANIE);
    FUi->nbGPSN->setValue(aPola.NGPS);
    FUi->nbGpsE->setValue(aPola.EGPS);
    const QDate data = aPola.DATAMTZ == 0 ? QDate() : dateOf(aPola.DATAMTZ);
    FUi->deDataMTZ->setDate(data.isValid() ? data : FUi->deDataMTZ->minimumDate());
    FUi->swEdAkt->setChecked(strToIntDef(aPola.AKT, 0) != 0);
    FUi->meEdUwagi->setPlainText(ui::poleDoMemo(aPola.UWAGI));
}

void TfrmRejestr::PobierzPolaRSR(TPolaRSR& aPola) {
    // A position or date still being typed counts: "Zapisz" takes no focus from its field.
    for (QAbstractSpinBox* pole :
         {static_cast<QAbstractSpinBox*>(FUi->nbGPSN), static_cast<QAbstractSpinBox*>(FUi->nbGpsE),
          static_cast<QAbstractSpinBox*>(FUi->deDataMTZ)})
        pole->interpretText();
    aPola.NUMERID = FUi->edNumerID->text();
    aPola.MIEJSCOWOSC = FUi->edMiejscowosc->text();
    aPola.ULICA = FUi->edUlica->text();
    aPola.TYP = FUi->cbEdTyp->currentText();
    aPola.ZASILANIE = FUi->cbEdZasilanie->currentText();
    aPola.NGPS = FUi->nbGPSN->value();
    aPola.EGPS = FUi->nbGpsE->value();
    const QDate data = FUi->deDataMTZ->date();
    aPola.DATAMTZ = data == FUi->deDataMTZ->minimumDate() ? 0 : toDateTime(data);
    aPola.AKT = FUi->swEdAkt->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    aPola.ID_TUH = 0;
    aPola.UWAGI = ui::memoDoPola(FUi->meEdUwagi->toPlainText());
}

bool TfrmRejestr::SprawdzPolaRSR() {
    return ui::FieldChecks(this)
        .check(FUi->edNumerID, !trimmed(FUi->edNumerID->text()).isEmpty(),
               QStringLiteral("Brak zdefiniowanej \"NumeruID\""))
        .check(FUi->edMiejscowosc, !trimmed(FUi->edMiejscowosc->text()).isEmpty(),
               QStringLiteral("Brak zdefiniowanej \"Miejscowości\""))
        .check(FUi->edUlica, !trimmed(FUi->edUlica->text()).isEmpty(),
               QStringLiteral("Brak zdefiniowanej \"Ulicy\""))
        .done();
}

void TfrmRejestr::acEdOKExecute() {
    if (!acEdOK->isEnabled() || !SprawdzPolaRSR()) return;
    PobierzPolaRSR(FPolaRSR);
    IMRejestrPtr model = FIMRejestr;
    const TOper oper = FOper;
    FZadania->saveRecord(
        FPolaRSR, &TPolaRSR::ID_RSR, [model, oper](TPolaRSR& p) { model->ZapiszRSR(oper, p); },
        [this](const TPolaRSR& zapisany) {
            const int idRsr = zapisany.ID_RSR;
            FPolaRSR.ID_RSR = idRsr;
            FOper = TOper::opNone;
            FIdRsrWidok = idRsr;
            pokazStrone(FUi->tiView);
            // The list stands on the column saved, a new one included.
            Odswiezanie(idRsr);
            tiPozPodz->start();
        });
}

void TfrmRejestr::acEdAnulujExecute() {
    if (!acEdAnuluj->isEnabled()) return;
    const TOper oper = FOper;
    FOper = TOper::opNone; // a later view loads the equipment of the column it shows
    pokazStrone(oper == TOper::opEdit ? FUi->tiView : FUi->tiLIsta);
}

void TfrmRejestr::acNumerExecute() {
    if (!acNumer->isEnabled()) return;
    const QDate data = FUi->deDataMTZ->date();
    if (data.year() == 1899) {
        FIMRejestr->Toast(QStringLiteral("Brak zdefiniowanej daty montażu."));
        return;
    }
    const int rok = data.year();
    int numer = strToIntDef(FUi->edNumerID->text(), 0);
    if (numer == 0) numer = FPolaRSR.NUM;
    if (numer != 0) {
        FPolaRSR.NUM = numer;
        FUi->edNumerID->setText(FIMRejestr->NumerRSR(numer, rok));
        return;
    }
    IMRejestrPtr model = FIMRejestr;
    const QString tenant = tenantText();
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model, tenant, rok] { return strToInt(klient(model).NumNext(tenant, QString::number(rok))); },
        [this, rok](int nowy) {
            FPolaRSR.NUM = nowy;
            FUi->edNumerID->setText(FIMRejestr->NumerRSR(nowy, rok));
        });
}

void TfrmRejestr::acPrzeliczExecute() {
    if (!acPrzelicz->isEnabled()) return;
    const QList<int> keys = kluczeListy();
    if (keys.isEmpty() || !ui::ask(QStringLiteral("Przenumerować %1?").arg(liczbaSlupow(keys.size()))))
        return;

    FNumeracja = true;
    auto przerwij = std::make_shared<std::atomic<bool>>(false);
    FPrzerwij = przerwij;
    FPostep = new QProgressDialog(QStringLiteral("Numerowanie słupów…"), QStringLiteral("Przerwij"), 0,
                                  int(keys.size()), this);
    FPostep->setObjectName(QStringLiteral("dlgNumeracja"));
    FPostep->setWindowTitle(QStringLiteral("Numerowanie słupów"));
    FPostep->setWindowModality(Qt::WindowModal);
    FPostep->setAutoClose(false);
    FPostep->setAutoReset(false);
    FPostep->setMinimumDuration(0);
    connect(FPostep, &QProgressDialog::canceled, this, [przerwij] { *przerwij = true; });
    FPostep->setValue(0);
    FPostep->show();

    const QPointer<QObject> postep(FPostep);
    IMRejestrPtr model = FIMRejestr;
    const int krok = std::max<int>(1, int(keys.size()) / 100);
    auto koniec = [this] {
        if (FPostep) FPostep->deleteLater();
        FPostep = nullptr;
        FPrzerwij.reset();
        FNumeracja = false;
        FZadania->refreshActions();
        Odswiezanie(0);
    };
    FZadania->run(
        ui::Praca::Zapis,
        [model, keys, przerwij, postep, krok] {
            auto slup = [model](int id) {
                TPolaRSR p;
                model->WczytajRSR(id, p);
                return p.ID_RSR == id && model->PrzenumerujRSR(p);
            };
            return przenumeruj(
                keys, slup, *przerwij,
                [postep](int gotowe) {
                    ui::postToUi(postep, [postep, gotowe] {
                        if (auto* d = qobject_cast<QProgressDialog*>(postep.data())) d->setValue(gotowe);
                    });
                },
                krok);
        },
        [this, koniec](const WynikNumeracji& w) {
            koniec();
            if (!w.bledy.isEmpty())
                FIMRejestr->Toast(
                    QStringLiteral("Nie przenumerowano %1:\n%2")
                        .arg(liczbaSlupow(int(w.bledy.size())), w.bledy.mid(0, 10).join(u'\n')));
        },
        [this, koniec](const QString& message) {
            koniec();
            FIMRejestr->Toast(message);
        });
}

// --- print-outs and the export ---------------------------------------------------------------------

void TfrmRejestr::acWydrukQRExecute() {
    if (!acWydrukQR->isEnabled()) return;
    IMRejestrPtr model = FIMRejestr;
    const int tenant = IDInstance;
    const int id = FIdRsrWidok;
    drukuj([model, tenant, id](QByteArray& pdf) { model->PobierzWydrukQR(tenant, id, pdf); });
}

void TfrmRejestr::drukuj(std::function<void(QByteArray&)> aPobierz) {
    // The print-out action stays enabled while one runs: a second one simply follows.
    FZadania->run(
        ui::Praca::Inna,
        [aPobierz] {
            QByteArray pdf;
            aPobierz(pdf);
            return pdf;
        },
        [this](const QByteArray& pdf) { FIMRejestr->OtworzWydrukQR(pdf); });
}

void TfrmRejestr::acEtykietyExecute() {
    if (!acEtykiety->isEnabled()) return;
    const QList<int> keys = kluczeListy();
    if (keys.isEmpty()) return;
    if (keys.size() > kMaxEtykiet) {
        FIMRejestr->Toast(
            QStringLiteral("Etykiety można wydrukować najwyżej dla %1 słupów naraz (na liście jest %2): "
                           "zawęź listę wyszukiwaniem")
                .arg(kMaxEtykiet)
                .arg(keys.size()));
        return;
    }
    IMRejestrPtr model = FIMRejestr;
    const int tenant = IDInstance;
    drukuj([model, tenant, keys](QByteArray& pdf) { model->PobierzEtykietyQR(tenant, keys, pdf); });
}

void TfrmRejestr::acEksportExecute() {
    if (!acEksport->isEnabled()) return;
    std::shared_ptr<MemTable> lista = exchange::kopiaListy(*FModel->table());
    const QString ile = liczbaSlupow(lista->recordCount());
    exchange::eksportuj(
        FZadania, exchange::Format::Csv, QStringLiteral("Rejestr słupów"),
        [lista](const QString& path) { exchange::zapiszPlik(path, rejestrCsv(*lista)); },
        [ile](const QString& path) { return QStringLiteral("Zapisano %1 do pliku %2").arg(ile, path); });
}

void TfrmRejestr::acEksportXlsxExecute() {
    if (!acEksportXlsx->isEnabled()) return;
    std::shared_ptr<MemTable> lista = exchange::kopiaListy(*FModel->table());
    const QString ile = liczbaSlupow(lista->recordCount());
    IMRejestrPtr model = FIMRejestr;
    const QString tenant = tenantText();
    exchange::eksportuj(
        FZadania, exchange::Format::Xlsx, QStringLiteral("Rejestr słupów"),
        [lista, model, tenant](const QString& path) {
            // The equipment of the columns listed, the sheet beside theirs.
            MemTable wszystko(QStringLiteral("mtWyposazenie"));
            if (TFDJSONDataSetsPtr b = klient(model).GetWyposazenie(tenant))
                model->UpdateDataSet(b.get(), wszystko);
            QSet<int> slupy;
            const int id = lista->fieldIndex(fIdRsr);
            for (int i = 0; i < lista->recordCount(); ++i)
                slupy.insert(lista->record(i).value(id).toInt());
            const int rsr = wszystko.fieldIndex(fIdRsr);
            if (wszystko.isOpen() && rsr >= 0)
                wszystko.setFilter(
                    [slupy, rsr](const RecordView& r) { return slupy.contains(r.value(rsr).toInt()); });
            wszystko.setFiltered(wszystko.isOpen() && rsr >= 0);
            exchange::writeRegisterWorkbook(path, *lista, wszystko);
        },
        [ile](const QString& path) {
            return QStringLiteral("Zapisano %1 z wyposażeniem do pliku %2").arg(ile, path);
        });
}

void TfrmRejestr::acImportExecute() {
    if (!acImport->isEnabled()) return;
    auto* d = new exchange::ImportDialog(FServerMethodsClient, IDInstance, this);
    connect(d, &exchange::ImportDialog::zaimportowano, this, [this](const QList<int>& klucze) {
        exchange::zaznaczPoWczytaniu(FLista, klucze);
        Odswiezanie(klucze.value(0));
    });
    d->setWindowModality(Qt::WindowModal);
    d->show();
}

// --- equipment ---------------------------------------------------------------------------------------

void TfrmRejestr::acWOdswiezExecute() {
    if (!acWOdswiez->isEnabled()) return;
    MemTable* t = &FIMRejestr->mtPozPodz();
    const int wskazana = std::exchange(FPozycjaDoPokazania, 0);
    const int klucz = wskazana > 0                   ? wskazana
                      : FPozModel->currentRow() >= 0 ? t->current().asInteger(fIdLwp)
                                                     : 0;
    IMRejestrPtr model = FIMRejestr;
    const int tenant = IDInstance;
    const int idRsr = FIdRsrWidok; // always the column the view page shows
    auto koniec = [this, t, klucz] {
        if (t->isOpen() && klucz > 0) t->locate(fIdLwp, klucz);
        FPozModel->attach(*t);
        zaznaczBiezacy(FUi->lvPozPodz, FPozModel);
    };
    przeladuj(
        FPozModel, [model, t, tenant, idRsr] { model->PobierzPozPodz(*t, tenant, idRsr); }, koniec);
}

void TfrmRejestr::acPozDodajExecute() {
    if (!acPozDodaj->isEnabled()) return;
    przygotujPozycje(TOper::opAppend, 0);
}

void TfrmRejestr::acPozEdycjaExecute() {
    if (!acPozEdycja->isEnabled() || FPozModel->currentRow() < 0) return;
    przygotujPozycje(TOper::opEdit, FPozModel->table()->current().asInteger(fIdLwp));
}

void TfrmRejestr::przygotujPozycje(TOper aOper, int aIdLwp) {
    FIMRejestr->KasujAlert(this, FUi->cbWKartoteka);
    FIMRejestr->KasujAlert(this, FUi->nbWIlosc);
    IMRejestrPtr model = FIMRejestr;
    const QString tenant = tenantText();
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model, tenant, aIdLwp] {
            DanePozycji d;
            d.nazwy = ui::liniePola(klient(model).ListaKWP(tenant, QStringLiteral("NAZWA")));
            d.klucze = ui::liniePola(klient(model).ListaKWP(tenant, QStringLiteral("ID_KWP")));
            if (d.nazwy.size() != d.klucze.size())
                throw Error(QStringLiteral("Lista kart wyposażenia zmieniła się w trakcie wczytywania: "
                                           "spróbuj ponownie"));
            model->WczytajLWP(aIdLwp, d.pola);
            if (aIdLwp > 0 && d.pola.ID_LWP != aIdLwp)
                throw Error(QStringLiteral("Pozycji wyposażenia nie ma już na słupie"));
            return d;
        },
        [this, aOper](DanePozycji d) {
            FWOper = aOper;
            if (aOper == TOper::opAppend) {
                FIMRejestr->CzyscPolaLWP(d.pola);
                d.pola.ID_INST = IDInstance;
                d.pola.ID_RSR = FIdRsrWidok;
                d.pola.ILOSC = 1;
            }
            FPolaLWP = d.pola;
            FListaIdKwp = d.klucze;
            FUi->lbWNaglowek->setText(aOper == TOper::opAppend
                                          ? QStringLiteral("Nowa pozycja wyposażenia")
                                          : QStringLiteral("Edycja pozycji wyposażenia"));
            PokazPolaLWP(FPolaLWP, d.nazwy);
            pokazStrone(FUi->tiWyposazenie);
            FUi->cbWKartoteka->setFocus();
        });
}

void TfrmRejestr::PokazPolaLWP(const TPolaLWP& aPola, const QStringList& aNazwy) {
    FUi->cbWKartoteka->clear();
    FUi->cbWKartoteka->addItems(aNazwy);
    FUi->cbWKartoteka->setCurrentIndex(FListaIdKwp.indexOf(QString::number(aPola.ID_KWP)));
    FUi->edWSn->setText(aPola.NS);
    FUi->nbWIlosc->setValue(aPola.ILOSC);
    FUi->meWUwagi->setPlainText(ui::poleDoMemo(aPola.UWAGI));
}

void TfrmRejestr::PobierzPolaLWP(TPolaLWP& aPola) {
    const int i = FUi->cbWKartoteka->currentIndex();
    aPola.ID_KWP = i >= 0 ? strToIntDef(FListaIdKwp.value(i), 0) : 0;
    aPola.ILOSC = FUi->nbWIlosc->value();
    aPola.NS = FUi->edWSn->text();
    aPola.UWAGI = ui::memoDoPola(FUi->meWUwagi->toPlainText());
}

bool TfrmRejestr::SprawdzPolaLWP() {
    return ui::FieldChecks(this)
        .check(FUi->cbWKartoteka, FUi->cbWKartoteka->currentIndex() >= 0,
               QStringLiteral("Brak zdefiniowanej kartoteki wyposażenia"))
        .check(FUi->nbWIlosc, FUi->nbWIlosc->value() > 0, QStringLiteral("Ilość musi być większa od zera"))
        .done();
}

void TfrmRejestr::acWOKExecute() {
    if (!acWOK->isEnabled()) return;
    FUi->nbWIlosc->interpretText(); // a value still being typed counts
    if (!SprawdzPolaLWP()) return;
    PobierzPolaLWP(FPolaLWP);
    IMRejestrPtr model = FIMRejestr;
    const TOper oper = FWOper;
    FZadania->saveRecord(
        FPolaLWP, &TPolaLWP::ID_LWP, [model, oper](TPolaLWP& p) { model->ZapiszLWP(oper, p); },
        [this](const TPolaLWP& zapisana) {
            FPolaLWP.ID_LWP = zapisana.ID_LWP;
            FWOper = TOper::opNone;
            pokazStrone(FUi->tiView);
            acWOdswiez->trigger();
        });
}

void TfrmRejestr::acPozDodajWieleExecute() {
    if (!acPozDodajWiele->isEnabled()) return;
    FWOper = TOper::opAppend;
    {
        const QSignalBlocker blokada(FUi->edLPSearch);
        FUi->edLPSearch->clear();
    }
    edLPSearchChange();
    pokazStrone(FUi->tiListaPodz);
    acLPOdswiez->trigger();
    FUi->lvListaPodz->setFocus();
}

void TfrmRejestr::acLPOdswiezExecute() {
    if (!acLPOdswiez->isEnabled()) return;
    MemTable* t = &FIMRejestr->mtListaPodz();
    IMRejestrPtr model = FIMRejestr;
    auto koniec = [this, t] {
        FKartModel->clearChecks(); // a reload starts with nothing checked
        FKartModel->attach(*t);
        edLPSearchChange();
        zaznaczBiezacy(FUi->lvListaPodz, FKartModel);
    };
    przeladuj(
        FKartModel, [model, t] { model->GetDataSet(*t, {}, {}); }, koniec);
}

void TfrmRejestr::edLPSearchChange() {
    if (!FKartModel->isAttached() || !FKartModel->table()->isOpen()) return;
    const QString tekst = FUi->edLPSearch->text().trimmed();
    if (tekst.isEmpty()) {
        FKartModel->setFiltered(false);
    } else {
        const MemTable& t = *FKartModel->table();
        const int nazwa = t.fieldIndex(u"NAZWA"), kod = t.fieldIndex(u"KOD");
        FKartModel->setFilter([tekst, nazwa, kod](const RecordView& r) {
            return r.value(nazwa).toString().contains(tekst, Qt::CaseInsensitive) ||
                   r.value(kod).toString().contains(tekst, Qt::CaseInsensitive);
        });
        FKartModel->setFiltered(true);
    }
    zaznaczBiezacy(FUi->lvListaPodz, FKartModel);
}

void TfrmRejestr::pokazWybrane() {
    const qsizetype n = FKartModel->checkedKeys().size();
    FUi->labLPWybrane->setText(n == 0 ? QStringLiteral("Nic nie zaznaczono")
                                      : QStringLiteral("Zaznaczono: %1").arg(n));
}

void TfrmRejestr::acLPOKExecute() {
    if (!acLPOK->isEnabled()) return;
    // Checked cards in the order of the catalogue, the ones a search hides included.
    const MemTable& t = *FKartModel->table();
    QString lista;
    if (t.isOpen()) {
        const int kwp = t.fieldIndex(fIdKwp);
        for (const MemTable::Slot& s : t.rawRows()) {
            if (s.state == RowState::Deleted) continue;
            const int key = t.view(s.data).value(kwp).toInt();
            if (FKartModel->isChecked(key)) lista += QString::number(key) + kKoniecLinii;
        }
    }
    if (lista.isEmpty()) {
        FIMRejestr->Toast(QStringLiteral("Brak wybranych pozycji kartoteki."));
        return;
    }
    IMRejestrPtr model = FIMRejestr;
    const int idRsr = FIdRsrWidok;
    FZadania->run(
        ui::Praca::Zapis, [model, lista, idRsr] { return model->DodajPozycjeLWP(lista, idRsr); },
        [this](int) {
            FWOper = TOper::opNone;
            pokazStrone(FUi->tiView);
            acWOdswiez->trigger();
        });
}

void TfrmRejestr::usunPozycje() {
    if (!acPozUsun->isEnabled() || FPozModel->currentRow() < 0) return;
    const RecordView r = FPozModel->table()->current();
    const int id = r.asInteger(fIdLwp);
    if (id < 1) return;
    IMRejestrPtr model = FIMRejestr;
    const int tenant = IDInstance;
    usun(
        QStringLiteral("Czy usunąć pozycję wyposażenia %1?").arg(r.asString(u"Kartoteka")),
        [model, tenant, id] {
            QString error;
            return model->UsunLWP(tenant, id, error);
        },
        [this] { acWOdswiez->trigger(); });
}

// --- opening --------------------------------------------------------------------------------------

void PokazRejestr(const TEkranKontekst& aKontekst) {
    QCoreApplication::processEvents();
    if (!frmRejestr) {
        frmRejestr = new TfrmRejestr(nullptr);
        if (aKontekst.Okno)
            QObject::connect(aKontekst.Okno, &QObject::destroyed, frmRejestr, &QWidget::close);
    }
    frmRejestr->setKontekst(aKontekst);
    frmRejestr->setServerMethodsClient(aKontekst.ServerMethodsClient);
    QCoreApplication::processEvents();
    if (!frmRejestr->isVisible()) frmRejestr->form().tcRejestr->setCurrentWidget(frmRejestr->form().tiLIsta);
    frmRejestr->show();
    frmRejestr->raise();
    frmRejestr->activateWindow();
    if (aKontekst.IdRsr > 0) frmRejestr->PokazSlup(aKontekst.IdRsr, aKontekst.IdLwp);
}

} // namespace vx
