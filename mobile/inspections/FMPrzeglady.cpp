/*
 * Shows the inspections screen: a stacked widget that switches between the filtered due list and
 * the schedule page. The horizon, type and town combos form a TFiltrPrzegladow, and RecordList
 * reloads TMPrzeglady's table with it; after each reload the empty label and the town combo are
 * updated. Every action is enabled through a FZadania predicate that is refreshed when the current
 * row or the rows change, and each handler checks isEnabled first, so a key press or a button
 * obeys the same rule. The schedule page loads the intervals, and the digest settings when
 * moznaZmieniacHarmonogram allows. It saves only what changed, then goes back to the list and
 * reloads it.
 */
#include "mobile/inspections/FMPrzeglady.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FlowLayout.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/PageLook.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {

// Cleared by the destructor only while it still points to that form, and passed to jednaForma in
// PokazPrzeglady.
TfrmPrzeglady* frmPrzeglady = nullptr;

namespace {

// Creates a separate model with the context's client for each call; with no Pola the instance ID
// is 0. The week label subtracts the overdue count, e.g. Tydzien 9 and Zalegle 4 show "W ciągu 7
// dni: 5". Tapping a counter sets the context horizon to 0 or 7, values that cbHoryzont holds. The
// events counter opens the Zdarzenia screen with IdRsr reset to 0.
TLiczniki licznikiPrzegladow(const TEkranKontekst& k) {
    const int idInst = k.Pola ? k.Pola->ID_INST : 0;
    const TLicznikiPrzegladow l = TMPrzeglady::Create(k.ServerMethodsClient)->Liczniki(idInst);
    auto horyzont = [](int dni) { return [dni](TEkranKontekst& c) { c.Horyzont = dni; }; };
    return {
        tytulPrzegladow(l.Zalegle),
        {{QStringLiteral("licZalegle"), QStringLiteral("Zaległe: %1").arg(l.Zalegle), {}, horyzont(0)},
         {QStringLiteral("licTydzien"),
          QStringLiteral("W ciągu 7 dni: %1").arg(l.Tydzien - l.Zalegle),
          {},
          horyzont(7)},
         {QStringLiteral("licZdarzenia"), QStringLiteral("Zdarzenia w miesiącu: %1").arg(l.ZdarzeniaMiesiaca),
          TEkran::Zdarzenia, [](TEkranKontekst& c) { c.IdRsr = 0; }}}};
}

} // namespace

VEXIL_EKRAN(inspections, &PokazPrzeglady,
            {{.Akcja = QStringLiteral("acPrzeglady"),
              .Tytul = QStringLiteral("Przeglądy"),
              .TytulMenu = QStringLiteral("Przeglądy okresowe"),
              .Ikona = 17,
              .Miejsca = wsStart | wsMenu,
              .Kolejnosc = 25,
              .Liczniki = &licznikiPrzegladow}});

namespace {
// Design size passed to pokazanie in showEvent.
constexpr int kDesignWidth = 560;
constexpr int kDesignHeight = 640;
constexpr int kMaxOdstep = 3650; // the server's limit of an interval

// Index d goes into the day combo with data d+1, so Monday is 1, as PRZEGLAD_DZIEN expects.
const char* const kDniTygodnia[] = {"Poniedziałek", "Wtorek", "Środa",    "Czwartek",
                                    "Piątek",       "Sobota", "Niedziela"};

// NAZWA is left out because the page does not edit it. The e-mail is compared trimmed, so added
// spaces alone do not count as a change.
bool rozne(const TUstawieniaPrzegladow& a, const TUstawieniaPrzegladow& b) {
    return a.PRZEGLAD_WL != b.PRZEGLAD_WL || a.PRZEGLAD_DZIEN != b.PRZEGLAD_DZIEN ||
           a.PRZEGLAD_GODZ != b.PRZEGLAD_GODZ || trimmed(a.EMAIL_BIURA) != trimmed(b.EMAIL_BIURA);
}

// A button that follows its action: enabled, text and shown as the action is.
QPushButton* przycisk(QWidget* rodzic, const char* nazwa, QAction* akcja) {
    auto* b = new QPushButton(akcja->text(), rodzic);
    b->setObjectName(QString::fromLatin1(nazwa));
    ui::podepnij(b, akcja);
    // Keeps the button in step with later changes to the action: acHarmZapisz is hidden for
    // read-only users, and acHarmAnuluj is renamed "Zamknij".
    QObject::connect(akcja, &QAction::changed, b, [b, akcja] {
        b->setText(akcja->text());
        b->setVisible(akcja->isVisible());
    });
    return b;
}
} // namespace

// The actions are created before the pages because the page builders attach them to buttons.
// RecordList needs lvPrzeglady, which zbudujListe creates. The model starts with no client;
// klientUstawiony supplies one.
TfrmPrzeglady::TfrmPrzeglady(QWidget* parent)
    : TfrmWzorFormHead(parent), FZadania(new ui::FormTasks(this)),
      FIMPrzeglady(TMPrzeglady::Create(nullptr)) {
    ustawTytul(QStringLiteral("Przeglądy"));

    acOdswiez = ui::akcja(this, "acOdswiez", QStringLiteral("Odśwież"), [this] { Odswiez(); });
    acWykonano = ui::akcja(this, "acWykonano", QStringLiteral("Wykonano"), [this] { Wykonano(); });
    acOtworzSlup = ui::akcja(this, "acOtworzSlup", QStringLiteral("Otwórz słup"), [this] { OtworzSlup(); });
    acDrukuj = ui::akcja(this, "acDrukuj", QStringLiteral("Drukuj arkusz"), [this] { Drukuj(); });
    acTrasa = ui::akcja(this, "acTrasa", QStringLiteral("Zaplanuj trasę"), [this] { Trasa(); });
    acHarmonogram =
        ui::akcja(this, "acHarmonogram", QStringLiteral("Harmonogram"), [this] { PokazHarmonogram(); });
    acHarmZapisz = ui::akcja(this, "acHarmZapisz", QStringLiteral("Zapisz"), [this] { ZapiszHarmonogram(); });
    // Cancel and Back share MasterButtonClick, which chooses by the page shown.
    acHarmAnuluj = ui::akcja(this, "acHarmAnuluj", QStringLiteral("Anuluj"), [this] { MasterButtonClick(); });
    acWstecz = ui::akcja(this, "acWstecz", QStringLiteral("Wstecz"), [this] { MasterButtonClick(); });
    // The header's MasterButton follows acWstecz, so it is disabled while a save runs.
    connect(acWstecz, &QAction::enabledChanged, MasterButton, &QWidget::setEnabled);

    auto* uklad = new QVBoxLayout(body());
    uklad->setContentsMargins(0, 0, 0, 0);
    tcPrzeglady = new QStackedWidget(body());
    tcPrzeglady->setObjectName(QStringLiteral("tcPrzeglady"));
    uklad->addWidget(tcPrzeglady);
    tiLista = zbudujListe();
    tiHarmonogram = zbudujHarmonogram();
    tcPrzeglady->addWidget(tiLista);
    tcPrzeglady->addWidget(tiHarmonogram);

    // Keying by KLUCZ lets the current row and the checked rows be kept when the table reloads.
    FLista = new ui::RecordList(lvPrzeglady, FZadania);
    FLista->setKeyField(QStringLiteral("KLUCZ"));
    FLista->setGroupField(QStringLiteral("Grupa"));
    FLista->setAppearance({QStringLiteral("Slup"), QStringLiteral("Opis"), QStringLiteral("Stan"), {}});
    FLista->setTable(FIMPrzeglady->mtPrzeglady());
    FLista->setSearchBox(edSearch, btnSzukaj);
    FLista->setSearchFields({QStringLiteral("NUMERID"), QStringLiteral("MIEJSCOWOSC"),
                             QStringLiteral("ULICA"), QStringLiteral("ZADANIE")});
    FLista->setOpenAction(acWykonano);
    FLista->setRefreshAction(acOdswiez);
    FLista->addRowAction(acWykonano);
    FLista->addRowAction(acOtworzSlup);
    FModel = FLista->model();
    FModel->setCheckable(true); // the rows chosen for the worksheet or the route
    connect(FLista, &ui::RecordList::reloaded, this, [this] {
        lbPusta->setVisible(FModel->rowCount() == 0);
        uzupelnijMiejscowosci();
    });

    // Both predicates also require the list page, so row and list actions switch off while the
    // schedule page is shown.
    const auto wiersz = [this] {
        return FLista->currentKey() > 0 && tcPrzeglady->currentWidget() == tiLista;
    };
    const auto sa = [this] { return FModel->rowCount() > 0 && tcPrzeglady->currentWidget() == tiLista; };
    // Refresh needs access other than deny, a client, and no schedule load in progress.
    FZadania->bindAction(acOdswiez, [this] {
        return FAccess != TAccess::uacDeny && FServerMethodsClient && !FZadania->busy(ui::Praca::Wczytywanie);
    });
    // Marking a row done needs at least edit access to events and an available Zdarzenia screen.
    FZadania->bindAction(acWykonano, [=, this] {
        return wiersz() && FAccessZd >= TAccess::uacEdit && czyEkranDostepny(TEkran::Zdarzenia);
    });
    FZadania->bindAction(acOtworzSlup, [=] { return wiersz() && czyEkranDostepny(TEkran::Rejestr); });
    FZadania->bindAction(acDrukuj, [=, this] { return sa() && !FZadania->busy(ui::Praca::Wydruk); });
    FZadania->bindAction(acTrasa, [=] { return sa() && czyEkranDostepny(TEkran::Mapa); });
    FZadania->bindAction(acHarmonogram, [this] {
        return FAccess != TAccess::uacDeny && tcPrzeglady->currentWidget() == tiLista &&
               !FZadania->busy(ui::Praca::Zapis);
    });
    // FHarmonogram is filled only by loading the schedule page and is cleared when leaving it, so
    // Save is off anywhere else.
    FZadania->bindAction(acHarmZapisz, [this] {
        return moznaZmieniacHarmonogram() && !FHarmonogram.isEmpty() && !FZadania->busy(ui::Praca::Zapis) &&
               !FZadania->busy(ui::Praca::Wczytywanie);
    });
    FZadania->bindAction(acHarmAnuluj, [this] { return !FZadania->busy(ui::Praca::Zapis); });
    FZadania->bindAction(acWstecz, [this] { return !FZadania->busy(ui::Praca::Zapis); });
    // The predicates read the current row and the row count, so these changes re-evaluate them.
    connect(FLista, &ui::RecordList::currentChanged, FZadania, &ui::FormTasks::refreshActions);
    connect(FModel, &QAbstractItemModel::modelReset, FZadania, &ui::FormTasks::refreshActions);
    connect(FModel, &QAbstractItemModel::rowsRemoved, FZadania, &ui::FormTasks::refreshActions);
    connect(FModel, &QAbstractItemModel::rowsInserted, FZadania, &ui::FormTasks::refreshActions);

    // A changed filter is a new question to the server.
    for (QComboBox* cb : {cbHoryzont, cbTyp, cbMiejscowosc})
        connect(cb, &QComboBox::activated, this, [this] { Odswiez(); });
    // Shows the list page first.
    tcPrzeglady->setCurrentWidget(tiLista);
}

TfrmPrzeglady::~TfrmPrzeglady() {
    if (frmPrzeglady == this) frmPrzeglady = nullptr;
}

QWidget* TfrmPrzeglady::zbudujListe() {
    auto* strona = new QWidget(tcPrzeglady);
    strona->setObjectName(QStringLiteral("tiLista"));
    auto* uklad = new QVBoxLayout(strona);
    uklad->setContentsMargins(8, 8, 8, 8);

    auto* filtry = new QWidget(strona);
    auto* przeplyw = new ui::FlowLayout(filtry, 6);
    przeplyw->setContentsMargins(0, 0, 0, 0);
    cbHoryzont = new QComboBox(filtry);
    cbHoryzont->setObjectName(QStringLiteral("cbHoryzont"));
    cbHoryzont->addItem(QStringLiteral("Zaległe"), 0);
    cbHoryzont->addItem(QStringLiteral("W ciągu 7 dni"), 7);
    cbHoryzont->addItem(QStringLiteral("W ciągu 30 dni"), 30);
    cbHoryzont->addItem(QStringLiteral("Wszystkie"), -1);
    // Index 2 is the 30-day item, matching TFiltrPrzegladow's default horizon of 30.
    cbHoryzont->setCurrentIndex(2);
    cbTyp = new QComboBox(filtry);
    cbTyp->setObjectName(QStringLiteral("cbTyp"));
    // Only "every type" (data 0) exists at first; Odswiez adds the scheduled types after its first
    // load.
    cbTyp->addItem(QStringLiteral("Wszystkie typy"), 0);
    cbMiejscowosc = new QComboBox(filtry);
    cbMiejscowosc->setObjectName(QStringLiteral("cbMiejscowosc"));
    // Empty data means every town; uzupelnijMiejscowosci adds towns as they appear in loaded rows.
    cbMiejscowosc->addItem(QStringLiteral("Wszystkie miejscowości"), QString());
    cbMiejscowosc->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (QComboBox* cb : {cbHoryzont, cbTyp, cbMiejscowosc})
        przeplyw->addWidget(cb);
    uklad->addWidget(filtry);

    auto* szukaj = new QHBoxLayout();
    edSearch = new QLineEdit(strona);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(QStringLiteral("Szukaj (numer, adres, typ)"));
    edSearch->setClearButtonEnabled(true);
    btnSzukaj = new QToolButton(strona);
    btnSzukaj->setObjectName(QStringLiteral("btnSzukaj"));
    btnSzukaj->setText(QStringLiteral("Szukaj"));
    szukaj->addWidget(edSearch, 1);
    szukaj->addWidget(btnSzukaj);
    uklad->addLayout(szukaj);

    lvPrzeglady = new QListView(strona);
    lvPrzeglady->setObjectName(QStringLiteral("lvPrzeglady"));
    uklad->addWidget(lvPrzeglady, 1);
    lbPusta = new QLabel(QStringLiteral("Brak przeglądów w wybranym okresie."), strona);
    lbPusta->setObjectName(QStringLiteral("lbPusta"));
    lbPusta->setAlignment(Qt::AlignCenter);
    lbPusta->hide();
    uklad->addWidget(lbPusta);

    auto* odswiez = new QToolButton(strona);
    odswiez->setObjectName(QStringLiteral("btnOdswiez"));
    odswiez->setDefaultAction(acOdswiez);
    ui::listToolBar(strona, {.refresh = odswiez,
                             .search = edSearch,
                             .searchNow = btnSzukaj,
                             .tools = {ui::barTool(strona, "btnWykonano", acWykonano, 23),
                                       ui::barTool(strona, "btnOtworzSlup", acOtworzSlup, 25),
                                       ui::barTool(strona, "btnDrukuj", acDrukuj, 9),
                                       ui::barTool(strona, "btnTrasa", acTrasa, 20),
                                       ui::barTool(strona, "btnHarmonogram", acHarmonogram, 17)}});
    filtry->setContentsMargins(8, 6, 8, 6);
    return strona;
}

// The interval group's QFormLayout starts empty; PokazHarmonogram rebuilds its rows on each load.
QWidget* TfrmPrzeglady::zbudujHarmonogram() {
    auto* strona = new QWidget(tcPrzeglady);
    strona->setObjectName(QStringLiteral("tiHarmonogram"));
    auto* uklad = new QVBoxLayout(strona);
    uklad->setContentsMargins(8, 8, 8, 8);
    auto* naglowek = new QLabel(QStringLiteral("Harmonogram przeglądów"), strona);
    naglowek->setObjectName(QStringLiteral("lbiNaglowek"));
    QFont tytul = naglowek->font();
    tytul.setBold(true);
    tytul.setPointSizeF(tytul.pointSizeF() * 1.25);
    naglowek->setFont(tytul);
    uklad->addWidget(naglowek);
    lbTylkoOdczyt =
        new QLabel(QStringLiteral("Harmonogram zmienia właściciel lub administrator firmy."), strona);
    lbTylkoOdczyt->setObjectName(QStringLiteral("lbTylkoOdczyt"));
    lbTylkoOdczyt->setWordWrap(true);
    uklad->addWidget(lbTylkoOdczyt);

    auto* przewijanie = new QScrollArea(strona);
    przewijanie->setWidgetResizable(true);
    przewijanie->setFrameShape(QFrame::NoFrame);
    przewijanie->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the rows wrap instead
    auto* tresc = new QWidget(przewijanie);
    auto* trescUklad = new QVBoxLayout(tresc);
    auto* odstepy = new QGroupBox(QStringLiteral("Co ile dni (0: brak)"), tresc);
    FPolaHarmonogramu = odstepy;
    (new QFormLayout(odstepy))->setRowWrapPolicy(QFormLayout::WrapLongRows);
    trescUklad->addWidget(odstepy);

    auto* zestawienie = new QGroupBox(QStringLiteral("Cotygodniowe zestawienie e-mail"), tresc);
    gbZestawienie = zestawienie;
    gbZestawienie->setObjectName(QStringLiteral("gbZestawienie"));
    auto* pola = new QFormLayout(zestawienie);
    pola->setRowWrapPolicy(QFormLayout::WrapLongRows);
    swPrzegladWl = new QCheckBox(QStringLiteral("Wysyłaj zestawienie"), zestawienie);
    swPrzegladWl->setObjectName(QStringLiteral("swPrzegladWl"));
    cbPrzegladDzien = new QComboBox(zestawienie);
    cbPrzegladDzien->setObjectName(QStringLiteral("cbPrzegladDzien"));
    for (int d = 0; d < 7; ++d)
        cbPrzegladDzien->addItem(QString::fromUtf8(kDniTygodnia[d]), d + 1);
    sbPrzegladGodz = new QSpinBox(zestawienie);
    sbPrzegladGodz->setObjectName(QStringLiteral("sbPrzegladGodz"));
    // Hours 0–23 display as "7:00".
    sbPrzegladGodz->setRange(0, 23);
    sbPrzegladGodz->setSuffix(QStringLiteral(":00"));
    edEmailBiura = new QLineEdit(zestawienie);
    edEmailBiura->setObjectName(QStringLiteral("edEmailBiura"));
    edEmailBiura->setMaxLength(254);
    edEmailBiura->setPlaceholderText(QStringLiteral("biuro@firma.pl (opcjonalnie)"));
    pola->addRow(swPrzegladWl);
    pola->addRow(QStringLiteral("Dzień"), cbPrzegladDzien);
    pola->addRow(QStringLiteral("Godzina"), sbPrzegladGodz);
    pola->addRow(QStringLiteral("Adres biura"), edEmailBiura);
    // The day and hour can be edited only while the digest is switched on.
    connect(swPrzegladWl, &QCheckBox::toggled, this, [this](bool on) {
        cbPrzegladDzien->setEnabled(on);
        sbPrzegladGodz->setEnabled(on);
    });
    // Enter in the e-mail field saves through the action, so its enabled rule applies.
    connect(edEmailBiura, &QLineEdit::returnPressed, acHarmZapisz, &QAction::trigger);
    trescUklad->addWidget(zestawienie);
    trescUklad->addStretch(1);
    przewijanie->setWidget(tresc);
    uklad->addWidget(przewijanie, 1);

    auto* przyciski = new QHBoxLayout();
    QPushButton* anuluj = przycisk(strona, "btnHarmAnuluj", acHarmAnuluj);
    QPushButton* zapisz = przycisk(strona, "btnHarmZapisz", acHarmZapisz);
    przyciski->addWidget(anuluj);
    przyciski->addWidget(zapisz);
    uklad->addLayout(przyciski);
    ui::cancelBesideOk(anuluj, zapisz);
    return strona;
}

// acOdswiez depends on the client, so the actions are re-evaluated once the client is set.
void TfrmPrzeglady::klientUstawiony(TServerMethodsClient* aClient) {
    FIMPrzeglady->SetServerMethodsClient(aClient);
    FZadania->refreshActions();
}

// Only the combo's values 0, 7, 30 and -1 are found; any other value leaves the selection as it
// is. Nothing is reloaded here.
void TfrmPrzeglady::ustawHoryzont(int aHoryzont) {
    const int i = cbHoryzont->findData(aHoryzont);
    if (i >= 0) cbHoryzont->setCurrentIndex(i);
}

TFiltrPrzegladow TfrmPrzeglady::filtr() const {
    TFiltrPrzegladow f;
    f.Horyzont = cbHoryzont->currentData().toInt();
    f.IdLzd = cbTyp->currentData().toInt();
    f.Miejscowosc = cbMiejscowosc->currentData().toString();
    return f;
}

// The access check and the first load run only when pokazanie reports true.
void TfrmPrzeglady::showEvent(QShowEvent* event) {
    TfrmWzorFormHead::showEvent(event);
    if (pokazanie(event, kDesignHeight, kDesignWidth)) FormShow();
}

// Access rights are read again on each such showing. Deny shows a message and loads nothing.
void TfrmPrzeglady::FormShow() {
    FAccess = dostep(wire::ScreenRegister);
    FAccessZd = dostep(wire::ScreenEvents);
    FAccessHarm = dostep(wire::ScreenGeneral);
    FZadania->refreshActions();
    if (FAccess == TAccess::uacDeny) {
        ui::toast(QStringLiteral("Brak uprawnień do modułu"));
        return;
    }
    Odswiez();
}

// Proceeds only if the list is loading or refresh is enabled. The model, instance and filter are
// copied into the work step, so it does not read widgets. The type list is fetched with the rows
// only until a load succeeds; after that, only types with an interval above 0 are added to cbTyp.
void TfrmPrzeglady::Odswiez() {
    if (!FLista->loading() && !acOdswiez->isEnabled()) return;
    TMPrzegladyPtr model = FIMPrzeglady;
    const int idInst = IDInstance;
    const TFiltrPrzegladow f = filtr();
    const bool typy = !FTypyWczytane;
    FLista->reload(
        [model, idInst, f, typy] {
            model->WczytajPrzeglady(idInst, f);
            return typy ? model->Harmonogram(idInst) : QList<TPozycjaHarmonogramu>();
        },
        [this, typy](const QList<TPozycjaHarmonogramu>& harmonogram) {
            if (!typy) return;
            FTypyWczytane = true;
            for (const TPozycjaHarmonogramu& p : harmonogram)
                if (p.DNI > 0) cbTyp->addItem(p.NAZWA, p.ID_LZD);
        });
}

// Existing towns stay in the combo and new ones are merged in. With "Kraków" listed and "Bochnia"
// loaded, the rebuilt items are Bochnia, Kraków. The choice is restored by its data, or falls back
// to "every town" if it is gone. Signals are blocked during the rebuild. A missing MIEJSCOWOSC
// role leaves the combo untouched.
void TfrmPrzeglady::uzupelnijMiejscowosci() {
    // The towns met so far stay offered: a list filtered by one town still lets another be picked.
    const int rola = FModel->fieldRole(u"MIEJSCOWOSC");
    if (rola < 0) return;
    QStringList nowe;
    for (int r = 0; r < FModel->rowCount(); ++r) {
        const QString m = trimmed(FModel->index(r).data(rola).toString());
        if (!m.isEmpty() && cbMiejscowosc->findData(m) < 0 && !nowe.contains(m)) nowe << m;
    }
    if (nowe.isEmpty()) return;
    QStringList wszystkie = nowe;
    // Index 0 is the "every town" item and is kept.
    for (int i = 1; i < cbMiejscowosc->count(); ++i)
        wszystkie << cbMiejscowosc->itemData(i).toString();
    wszystkie.sort(Qt::CaseInsensitive);
    const QString wybrana = cbMiejscowosc->currentData().toString();
    const QSignalBlocker cicho(cbMiejscowosc);
    while (cbMiejscowosc->count() > 1)
        cbMiejscowosc->removeItem(1);
    for (const QString& m : wszystkie)
        cbMiejscowosc->addItem(m, m);
    cbMiejscowosc->setCurrentIndex(qMax(0, cbMiejscowosc->findData(wybrana)));
}

// No current row gives key 0 and so the pair (0, 0).
QPair<int, int> TfrmPrzeglady::biezacy() const {
    return FIMPrzeglady->klucze()->para(FLista->currentKey());
}

// Returns the checked keys in row order; with none checked, it returns every row in the model,
// which is what the search leaves visible.
QList<int> TfrmPrzeglady::wybraneKlucze() const {
    QList<int> klucze;
    for (int r = 0; r < FModel->rowCount(); ++r) {
        const int k = FModel->index(r).data(ui::KeyRole).toInt();
        if (k > 0 && FModel->isChecked(k)) klucze << k;
    }
    if (!klucze.isEmpty()) return klucze;
    for (int r = 0; r < FModel->rowCount(); ++r)
        if (const int k = FModel->index(r).data(ui::KeyRole).toInt(); k > 0) klucze << k;
    return klucze;
}

// Opens a new event for the current row's column and type. The QPointer makes the after-save
// refresh do nothing if this form is gone.
void TfrmPrzeglady::Wykonano() {
    if (!acWykonano->isEnabled()) return;
    const QPair<int, int> p = biezacy();
    if (p.first < 1) return;
    TEkranKontekst k = kontekst();
    k.IdRsr = p.first;
    k.IdLzd = p.second;
    k.Nowy = true;
    // Once the event is saved the row is no longer due: the list asks the server again.
    k.PoZapisie = [ekran = QPointer<TfrmPrzeglady>(this)] {
        if (ekran) ekran->Odswiez();
    };
    otworzEkran(TEkran::Zdarzenia, k);
}

void TfrmPrzeglady::OtworzSlup() {
    if (!acOtworzSlup->isEnabled()) return;
    const QPair<int, int> p = biezacy();
    if (p.first < 1) return;
    TEkranKontekst k = kontekst();
    k.IdRsr = p.first;
    otworzEkran(TEkran::Rejestr, k);
}

void TfrmPrzeglady::Drukuj() {
    if (!acDrukuj->isEnabled()) return;
    TMPrzegladyPtr model = FIMPrzeglady;
    const int idInst = IDInstance;
    const TFiltrPrzegladow f = filtr();
    // Nothing chosen and no search typed: the server prints the filtered list itself.
    QList<int> klucze = wybraneKlucze();
    // With search text but nothing checked, the keys of the visible rows are sent; with neither,
    // an empty key list is sent alongside the filter.
    if (FModel->checkedKeys().isEmpty() && !FLista->searching()) klucze.clear();
    FZadania->run(
        ui::Praca::Wydruk, [model, idInst, klucze, f] { return model->Arkusz(idInst, klucze, f); },
        [](const QByteArray& pdf) { TOpenPDF::Open(ui::savePrintOut(pdf)); });
}

// Each column is sent to the map once, in row order, even when several of its types are due.
void TfrmPrzeglady::Trasa() {
    if (!acTrasa->isEnabled()) return;
    TEkranKontekst k = kontekst();
    k.Slupy.clear();
    QSet<int> byly;
    for (int klucz : wybraneKlucze()) {
        const int idRsr = FIMPrzeglady->klucze()->para(klucz).first;
        if (idRsr > 0 && !byly.contains(idRsr)) {
            byly.insert(idRsr);
            k.Slupy.push_back(idRsr);
        }
    }
    otworzEkran(TEkran::Mapa, k);
}

// --- the schedule page ---------------------------------------------------------------------------

void TfrmPrzeglady::PokazHarmonogram() {
    // Settings are requested only when moznaZmieniacHarmonogram allows it at the start. The result
    // step fills the page and then switches to it; an error shows a message and the list stays.
    if (!acHarmonogram->isEnabled()) return;
    TMPrzegladyPtr model = FIMPrzeglady;
    const int idInst = IDInstance;
    const bool ustawienia = moznaZmieniacHarmonogram();
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model, idInst, ustawienia] {
            return std::make_pair(model->Harmonogram(idInst),
                                  ustawienia ? std::optional(model->Ustawienia(idInst)) : std::nullopt);
        },
        [this](const std::pair<QList<TPozycjaHarmonogramu>, std::optional<TUstawieniaPrzegladow>>& w) {
            FHarmonogram = w.first;
            auto* pola = static_cast<QFormLayout*>(FPolaHarmonogramu->layout());
            while (pola->rowCount() > 0)
                pola->removeRow(0);
            sbDni.clear();
            const bool zmiany = moznaZmieniacHarmonogram();
            // One spin box per type, in the same order as FHarmonogram; zmianyHarmonogramu pairs
            // them by index.
            for (const TPozycjaHarmonogramu& p : FHarmonogram) {
                auto* sb = new QSpinBox(FPolaHarmonogramu);
                sb->setObjectName(QStringLiteral("sbDni%1").arg(p.ID_LZD));
                sb->setRange(0, kMaxOdstep);
                sb->setSuffix(QStringLiteral(" dni"));
                // At the range minimum, 0, the box shows "brak".
                sb->setSpecialValueText(QStringLiteral("brak"));
                sb->setValue(p.DNI);
                sb->setReadOnly(!zmiany);
                sb->setButtonSymbols(zmiany ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
                sb->setFocusPolicy(zmiany ? Qt::StrongFocus : Qt::NoFocus);
                pola->addRow(p.NAZWA, sb);
                sbDni << sb;
            }
            FUstawieniaWczytane = w.second.has_value();
            if (w.second) {
                FUstawienia = *w.second;
                swPrzegladWl->setChecked(FUstawienia.PRZEGLAD_WL);
                // The clamp maps days 1–7 to indices 0–6; a stored 0 shows Monday and a 9 shows
                // Sunday.
                cbPrzegladDzien->setCurrentIndex(qBound(0, FUstawienia.PRZEGLAD_DZIEN - 1, 6));
                sbPrzegladGodz->setValue(FUstawienia.PRZEGLAD_GODZ);
                edEmailBiura->setText(FUstawienia.EMAIL_BIURA);
                cbPrzegladDzien->setEnabled(FUstawienia.PRZEGLAD_WL);
                sbPrzegladGodz->setEnabled(FUstawienia.PRZEGLAD_WL);
            }
            gbZestawienie->setVisible(FUstawieniaWczytane);
            lbTylkoOdczyt->setVisible(!zmiany);
            acHarmZapisz->setVisible(zmiany);
            acHarmAnuluj->setText(zmiany ? QStringLiteral("Anuluj") : QStringLiteral("Zamknij"));
            PokazStrone(tiHarmonogram);
            if (!sbDni.isEmpty() && zmiany) sbDni.first()->setFocus();
        },
        [](const QString& message) { ui::toast(message); });
}

// interpretText applies text still being typed before its value is compared. Only intervals that
// differ from the loaded ones are returned.
QList<TPozycjaHarmonogramu> TfrmPrzeglady::zmianyHarmonogramu() const {
    QList<TPozycjaHarmonogramu> zmiany;
    for (int i = 0; i < FHarmonogram.size() && i < sbDni.size(); ++i) {
        sbDni[i]->interpretText();
        if (sbDni[i]->value() != FHarmonogram[i].DNI) {
            TPozycjaHarmonogramu p = FHarmonogram[i];
            p.DNI = sbDni[i]->value();
            zmiany << p;
        }
    }
    return zmiany;
}

TUstawieniaPrzegladow TfrmPrzeglady::ustawieniaZeStrony() const {
    // Starting from the loaded copy keeps NAZWA as it was read.
    TUstawieniaPrzegladow u = FUstawienia; // the firm's name goes back as it was read
    u.PRZEGLAD_WL = swPrzegladWl->isChecked();
    u.PRZEGLAD_DZIEN = cbPrzegladDzien->currentData().toInt();
    u.PRZEGLAD_GODZ = sbPrzegladGodz->value();
    u.EMAIL_BIURA = trimmed(edEmailBiura->text());
    return u;
}

// Read-only users never have changes, so leaving the page does not ask them.
bool TfrmPrzeglady::harmonogramZmieniony() const {
    if (!moznaZmieniacHarmonogram()) return false;
    if (!zmianyHarmonogramu().isEmpty()) return true;
    return FUstawieniaWczytane && rozne(ustawieniaZeStrony(), FUstawienia);
}

void TfrmPrzeglady::ZapiszHarmonogram() {
    if (!acHarmZapisz->isEnabled()) return;
    TMPrzegladyPtr model = FIMPrzeglady;
    const int idInst = IDInstance;
    const QList<TPozycjaHarmonogramu> zmiany = zmianyHarmonogramu();
    std::optional<TUstawieniaPrzegladow> ustawienia;
    // Settings are sent only when they differ from the loaded ones.
    if (FUstawieniaWczytane && rozne(ustawieniaZeStrony(), FUstawienia)) ustawienia = ustawieniaZeStrony();
    FZadania->run(
        ui::Praca::Zapis,
        [model, idInst, zmiany, ustawienia] {
            // If the schedule throws, the settings are not sent.
            model->ZapiszHarmonogram(idInst, zmiany);
            if (ustawienia) model->ZapiszUstawienia(idInst, *ustawienia);
            return true;
        },
        [this](bool) {
            // What was saved is what the page holds now; the list follows the new intervals.
            FHarmonogram.clear();
            // Intervals decide which types are scheduled, so the type combo is emptied back to
            // "every type" and the next Odswiez fetches the types again.
            FTypyWczytane = false;
            {
                const QSignalBlocker cicho(cbTyp);
                while (cbTyp->count() > 1)
                    cbTyp->removeItem(1);
            }
            PokazStrone(tiLista);
            ui::toast(QStringLiteral("Zapisano harmonogram przeglądów."));
            Odswiez();
        },
        // The page keeps what was typed; the server's reason is shown.
        [](const QString& message) { ui::toast(message); });
}

// Re-evaluates the actions, since several of them depend on the page shown.
void TfrmPrzeglady::PokazStrone(QWidget* aStrona) {
    tcPrzeglady->setCurrentWidget(aStrona);
    if (aStrona == tiLista) lvPrzeglady->setFocus();
    FZadania->refreshActions();
}

// On the schedule page it asks before discarding changes. Clearing FHarmonogram turns Save off. On
// the list page it closes the form.
void TfrmPrzeglady::MasterButtonClick() {
    if (!acWstecz->isEnabled()) return;
    if (tcPrzeglady->currentWidget() == tiHarmonogram) {
        if (harmonogramZmieniony() &&
            !ui::ask(QStringLiteral("Przerwać edycję harmonogramu? Wprowadzone zmiany nie zostaną zapisane."),
                     true))
            return;
        FHarmonogram.clear();
        PokazStrone(tiLista);
        return;
    }
    close();
}

void TfrmPrzeglady::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the schedule page triggers Save, which returns at once when Save is disabled.
    if (enter && tcPrzeglady->currentWidget() == tiHarmonogram) {
        acHarmZapisz->trigger();
        return;
    }
    TfrmWzorFormHead::keyPressEvent(event);
}

// A negative horizon in the context leaves the combo as it is. An already visible form is
// refreshed here; otherwise the first showing loads through FormShow.
void PokazPrzeglady(const TEkranKontekst& aKontekst) {
    QPointer<TfrmPrzeglady> form = jednaForma(frmPrzeglady, aKontekst);
    const bool otwarty = form->isVisible();
    if (aKontekst.Horyzont >= 0) form->ustawHoryzont(aKontekst.Horyzont);
    naWierzch(form);
    // Open already: the showing loads nothing, so a horizon asked for is loaded here.
    if (otwarty && form) form->Odswiez();
}

} // namespace vx
