#include "mobile/events/FMZdarzenia.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/ListDelegate.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/DateInput.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"
#include "mobile/register/FMRejestr.h"
#include "mobile/start/ScreenOpeners.h"
#include "mobile/start/VexilLook.h"
#include "ui_FMZdarzenia.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace vx {

TfrmZdarzenia* frmZdarzenia = nullptr;

namespace {
constexpr int kDesignWidth = 520;
constexpr int kDesignHeight = 680;
constexpr int kRowHeight = 70;
constexpr int kRowHeightLR = 44; // the register list's rows
constexpr int kSearchPauseMs = 1000;
constexpr int kObiektZdarzenia = 2; // the events screen in the role table
constexpr int kObiektZalaczniki = 3;

// An event read on a worker for the edit page, with its type's name.
struct Wczytane {
    TPolaRZD pola;
    QString typ;
};

void otworzZdarzenia(const TEkranKontekst& k) {
    PokazZdarzenia(k.ServerMethodsClient, k.IdRsr, k.Nowy);
}

} // namespace

VEXIL_EKRAN(events, TEkran::Zdarzenia, &otworzZdarzenia);

TfrmZdarzenia::TfrmZdarzenia(QWidget* parent)
    : TfrmWzorFormHead(parent), FUi(new Ui::TfrmZdarzenia), FZadania(new ui::FormTasks(this)),
      FModel(new ui::TableModel(this)), FDelegate(new ui::ListDelegate(this)),
      FModelLR(new ui::TableModel(this)), FDelegateLR(new ui::ListDelegate(this)),
      timSearch(new QTimer(this)), timSearchLR(new QTimer(this)), FIMZdarzenia(TMZdarzenia::Create(nullptr)),
      FZdarzenia(FIMZdarzenia->mtZdarzenia()), FLRejestr(FIMZdarzenia->mtLRejestr()) {
    FUi->setupUi(body());
    setObjectName(QStringLiteral("frmZdarzenia"));
    setWindowTitle(QStringLiteral("Zdarzenia"));
    DetailLabel->setText(QStringLiteral("Zdarzenia"));

    auto make = [this](QAction*& a, const char* name, const QString& text) {
        a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        addAction(a);
    };
    make(acOdswiez, "acOdswiez", QStringLiteral("Odśwież"));
    make(acDodaj, "acDodaj", QStringLiteral("Dodaj"));
    make(acEdycja, "acEdycja", QStringLiteral("Edycja"));
    make(acView, "acView", QStringLiteral("Pokaż"));
    make(acUsun, "acUsun", QStringLiteral("Usuń"));
    make(acEdOK, "acEdOK", QStringLiteral("Zapisz"));
    make(acEdAnuluj, "acEdAnuluj", QStringLiteral("Anuluj"));
    make(acWdrRzd, "acWdrRzd", QStringLiteral("Raport"));
    make(acDok, "acDok", QStringLiteral("Załączniki"));
    make(acOdswiezLR, "acOdswiezLR", QStringLiteral("Odśwież"));
    make(acWybierzSlup, "acWybierzSlup", QStringLiteral("Wybierz"));
    make(acWstecz, "acWstecz", QStringLiteral("Wstecz"));

    connect(acOdswiez, &QAction::triggered, this, [this] { Odswiez(); });
    connect(acOdswiezLR, &QAction::triggered, this, [this] { OdswiezLR(); });
    connect(acDodaj, &QAction::triggered, this, [this] { Dodaj(); });
    connect(acEdycja, &QAction::triggered, this, [this] { Edycja(); });
    connect(acView, &QAction::triggered, this, [this] { PokazWidok(); });
    connect(acUsun, &QAction::triggered, this, [this] { Usun(); });
    connect(acEdOK, &QAction::triggered, this, [this] { Zapisz(); });
    connect(acEdAnuluj, &QAction::triggered, this, [this] {
        FOper = TOper::opNone;
        PokazStrone(FUi->tiLIsta);
    });
    connect(acWdrRzd, &QAction::triggered, this, [this] { Raport(); });
    connect(acDok, &QAction::triggered, this, [this] { Zalaczniki(); });
    connect(acWybierzSlup, &QAction::triggered, this, [this] { DodajDlaSlupa(); });
    connect(acWstecz, &QAction::enabledChanged, MasterButton, &QWidget::setEnabled);

    Ui::TfrmZdarzenia& u = *FUi;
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
    u.deEDataOper->setDate(QDate::currentDate());

    // The expander "Więcej opcji" shows the remarks.
    connect(u.btnWiecej, &QToolButton::toggled, u.loUwagi, &QWidget::setVisible);
    connect(u.cbETypZdarzenia, &QComboBox::currentIndexChanged, this, [this] {
        // While adding, the name follows the type until the user writes one of their own (an
        // emptied name follows again); an existing event keeps its name.
        QLineEdit* nazwa = FUi->edENazwa;
        if (FOper == TOper::opAppend && FUi->cbETypZdarzenia->currentIndex() >= 0 &&
            (!nazwa->isModified() || nazwa->text().isEmpty()))
            nazwa->setText(kPrefiksNazwy + FUi->cbETypZdarzenia->currentText());
    });

    // The events: name, column below; a date header before each day's events.
    FModel->setKeyField(QStringLiteral("ID_RZD"));
    FModel->setGroupField(QStringLiteral("DATAOPER")); // its text is SDataOper's
    FModel->setAppearance({QStringLiteral("NAZWA"), QStringLiteral("SNazwaSl"), {}, {}});
    FDelegate->setRowHeight(kRowHeight, ParamSkala);
    ui::prepareListView(u.lvZdarzenia, FModel, FDelegate);
    connect(u.lvZdarzenia, &QListView::activated, this, [this] { acView->trigger(); });
    connect(u.lvZdarzenia, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = FUi->lvZdarzenia->indexAt(at);
        if (!index.isValid() || FModel->tableRow(index) < 0) return;
        FUi->lvZdarzenia->setCurrentIndex(index);
        QMenu menu(this);
        menu.addAction(acView);
        menu.addAction(acEdycja);
        menu.addAction(acWdrRzd);
        menu.addAction(acDok);
        menu.addSeparator();
        menu.addAction(acUsun);
        menu.exec(FUi->lvZdarzenia->viewport()->mapToGlobal(at));
    });
    // Delete acts on the list only, not on text being edited elsewhere.
    u.lvZdarzenia->installEventFilter(this);

    // The column picker: the columns as the register lists them, a header per number.
    FModelLR->setKeyField(QStringLiteral("ID_RSR"));
    FModelLR->setGroupField(QStringLiteral("NUMERID"));
    FModelLR->setAppearance({QStringLiteral("Nazwa"), {}, {}, {}});
    FDelegateLR->setRowHeight(kRowHeightLR, ParamSkala);
    ui::prepareListView(u.lvLRejestr, FModelLR, FDelegateLR);
    connect(u.lvLRejestr, &QListView::activated, this, [this] { acWybierzSlup->trigger(); });

    for (ui::TableModel* m : {FModel, FModelLR})
        connect(m, &ui::TableModel::currentRecordChanged, FZadania, &ui::FormTasks::refreshActions);
    connect(u.tcZdarzenia, &QStackedWidget::currentChanged, FZadania, &ui::FormTasks::refreshActions);

    // Search: the whole list shows while typing; the filter follows a second after the last key.
    for (auto [timer, edit, apply] :
         {std::tuple{timSearch, u.edSearch, &TfrmZdarzenia::ZastosujFiltr},
          std::tuple{timSearchLR, u.edSearchLR, &TfrmZdarzenia::ZastosujFiltrLR}}) {
        timer->setSingleShot(true);
        timer->setInterval(kSearchPauseMs);
        connect(timer, &QTimer::timeout, this, [this, apply = apply] { (this->*apply)(); });
        ui::TableModel* m = timer == timSearch ? FModel : FModelLR;
        connect(edit, &QLineEdit::textChanged, this, [this, timer = timer, m](const QString& text) {
            const int pamietany = m->isAttached() && m->currentRow() >= 0
                                      ? m->data(m->index(m->currentRow()), ui::KeyRole).toInt()
                                      : 0;
            m->setFiltered(false);
            if (m == FModel) wybierzBiezacy(pamietany);
            if (text.isEmpty())
                timer->stop();
            else
                timer->start();
            FZadania->refreshActions();
        });
    }
    timSearch->setObjectName(QStringLiteral("timSearch"));
    timSearchLR->setObjectName(QStringLiteral("timSearchLR"));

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
    FZadania->bindAction(acDodaj, [this, wolny] { return mozeEdytowac() && wolny() && naLiscie(); });
    FZadania->bindAction(acEdycja, [this, wolny] { return mozeEdytowac() && wiersz() && wolny(); });
    FZadania->bindAction(acUsun,
                         [this, wolny] { return mozeEdytowac() && wiersz() && wolny() && naLiscie(); });
    FZadania->bindAction(acView, [this] { return wiersz(); });
    FZadania->bindAction(
        acEdOK, [this, wolny, strona] { return FOper != TOper::opNone && strona(FUi->tiEdycja) && wolny(); });
    FZadania->bindAction(acEdAnuluj, [this] { return !FZadania->busy(ui::Praca::Zapis); });
    FZadania->bindAction(acWstecz, [this] { return !FZadania->busy(ui::Praca::Zapis); });
    FZadania->bindAction(acWdrRzd, [this] {
        return FAccess != TAccess::uacDeny && wiersz() && !FZadania->busy(ui::Praca::Wydruk);
    });
    FZadania->bindAction(acDok, [this] { return FAccessDok > TAccess::uacReadOnly && wiersz(); });
    FZadania->bindAction(acWybierzSlup, [this, wolny, strona] {
        return mozeEdytowac() && wolny() && strona(FUi->tiLRejestr) && FModelLR->isAttached() &&
               FModelLR->currentRow() >= 0;
    });
    // A save that ended lets a column in that waited for it.
    connect(FZadania, &ui::FormTasks::taskEnded, this, [this](ui::Praca kind) {
        if (FNoweZdarzenie) QTimer::singleShot(0, this, [this] { noweGdyGotowe(); });
        if (kind != ui::Praca::Zapis || !FCel) return;
        const int cel = *FCel;
        FCel.reset();
        Otworz(cel);
    });

    u.tcZdarzenia->setCurrentWidget(u.tiNone);
    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
}

TfrmZdarzenia::~TfrmZdarzenia() {
    if (frmZdarzenia == this) frmZdarzenia = nullptr;
    FModel->detach();
    FModelLR->detach();
    delete FUi;
}

void TfrmZdarzenia::setServerMethodsClient(TServerMethodsClient* aClient) {
    FServerMethodsClient = aClient;
    FIMZdarzenia->SetServerMethodsClient(aClient);
}

// --- opening -------------------------------------------------------------------------------------

void TfrmZdarzenia::Otworz(int aIdRsr) {
    aIdRsr = qMax(aIdRsr, 0);
    QWidget* page = FUi->tcZdarzenia->currentWidget();
    if (FOtwarty && aIdRsr == FIdRsr) return; // the same column: as it is
    if (FZadania->busy(ui::Praca::Zapis)) {
        FCel = aIdRsr;
        return;
    }
    if (FOtwarty && page == FUi->tiEdycja && FOper != TOper::opNone &&
        !ui::ask(QStringLiteral("Przerwać edycję zdarzenia? Wprowadzone zmiany nie zostaną zapisane."), true))
        return;
    zastosujCel(aIdRsr);
}

void TfrmZdarzenia::zastosujCel(int aIdRsr) {
    FOtwarty = true;
    FNoweZdarzenie = false;
    FIdRsr = aIdRsr;
    FOper = TOper::opNone;
    for (auto [edit, timer] :
         {std::pair{FUi->edSearch, timSearch}, std::pair{FUi->edSearchLR, timSearchLR}}) {
        const QSignalBlocker quiet(edit);
        edit->clear();
        timer->stop();
    }
    FUi->btnWiecej->setChecked(true);
    FUi->loUwagi->setVisible(true);
    PokazStrone(FUi->tiLIsta);

    const int grupa = PolaLUZ ? PolaLUZ->GRUPA : -1;
    const bool rola = grupa >= 0 && grupa <= 3;
    FAccess = rola ? FIMZdarzenia->Uprawnienia(grupa, kObiektZdarzenia) : TAccess::uacDeny;
    FAccessDok = rola ? FIMZdarzenia->Uprawnienia(grupa, kObiektZalaczniki) : TAccess::uacDeny;
    FZadania->refreshActions();
    if (FAccess == TAccess::uacDeny) {
        FModel->detach();
        ui::toast(QStringLiteral("Brak uprawnień do modułu"));
        return;
    }
    WczytajTypy(); // types may have come or gone since the screen was shown last
    Odswiez();
}

void TfrmZdarzenia::WczytajTypy() {
    IMZdarzeniaPtr model = FIMZdarzenia;
    FZadania->run(
        ui::Praca::Inna,
        [model] {
            QString lista;
            model->PobierzListeLZD(lista);
            return lista;
        },
        [this](const QString& lista) {
            FTypy = liniePola(lista);
            const QSignalBlocker quiet(FUi->cbETypZdarzenia);
            FUi->cbETypZdarzenia->clear();
            FUi->cbETypZdarzenia->addItems(FTypy);
        });
}

// --- the lists -----------------------------------------------------------------------------------

void TfrmZdarzenia::Odswiez(int aIdRzd) {
    if (FAccess == TAccess::uacDeny) return;
    if (aIdRzd > 0) FDoWybrania = aIdRzd;
    if (FZadania->busy(ui::Praca::Wczytywanie)) {
        FPonownie = true; // the load that runs is for what was chosen before: one more follows it
        return;
    }
    FPonownie = false;
    const int pamietany = FDoWybrania > 0 ? FDoWybrania : biezacyId();
    FDoWybrania = 0;
    IMZdarzeniaPtr model = FIMZdarzenia;
    MemTable* table = &FZdarzenia;
    table->setFiltered(false); // the filter reads the form's state: never on the worker
    FModel->detach();
    FWczytanyIdRsr = FIdRsr;
    const int idRsr = FIdRsr;
    const QString id = QString::number(FIdRsr);
    auto koniec = [this, table, pamietany] {
        FModel->attach(*table);
        ZastosujFiltr();
        wybierzBiezacy(pamietany);
        if (FPonownie || FWczytanyIdRsr != FIdRsr) Odswiez();
    };
    FZadania->run(
        ui::Praca::Wczytywanie, [model, table, id] { model->GetDataSet(*table, QString(), id); },
        [this, koniec, idRsr] {
            FIdRsrWierszy = idRsr;
            koniec();
        },
        [this, table, koniec, idRsr](const QString& message) {
            // A failed load keeps the rows the list showed, but never another column's under this one.
            if (FIdRsrWierszy != idRsr) table->close();
            koniec();
            ui::toast(message);
        });
}

void TfrmZdarzenia::OdswiezLR() {
    if (FAccess == TAccess::uacDeny || FZadania->busy(ui::Praca::WczytywanieWyboru)) return;
    IMZdarzeniaPtr model = FIMZdarzenia;
    MemTable* table = &FLRejestr;
    const int pamietany =
        FModelLR->isAttached() && FModelLR->currentRow() >= 0 ? FLRejestr.current().asInteger(u"ID_RSR") : 0;
    table->setFiltered(false);
    FModelLR->detach();
    auto koniec = [this, table, pamietany] {
        FModelLR->attach(*table);
        ZastosujFiltrLR();
        if (table->isOpen() && pamietany > 0 && table->locate(u"ID_RSR", pamietany))
            FUi->lvLRejestr->setCurrentIndex(FModelLR->index(FModelLR->currentRow()));
        FZadania->refreshActions();
    };
    FZadania->run(
        ui::Praca::WczytywanieWyboru,
        [model, table] { model->GetDataSet(*table, QString(), QStringLiteral("0")); }, koniec,
        [koniec](const QString& message) {
            koniec();
            ui::toast(message);
        });
}

void TfrmZdarzenia::ZastosujFiltr() {
    timSearch->stop();
    if (!FModel->isAttached() || !FZdarzenia.isOpen()) return;
    const int pamietany = biezacyId();
    const QString szukany = QLocale::system().toLower(FUi->edSearch->text());
    FModel->setFilter(szukanie::zdarzenia(FZdarzenia, szukany));
    FModel->setFiltered(!szukany.isEmpty());
    wybierzBiezacy(pamietany);
}

void TfrmZdarzenia::ZastosujFiltrLR() {
    timSearchLR->stop();
    if (!FModelLR->isAttached() || !FLRejestr.isOpen()) return;
    const QString szukany = FUi->edSearchLR->text();
    FModelLR->setFilter(filtrRejestru(szukany, FLRejestr)); // the columns found as the register finds them
    FModelLR->setFiltered(!szukany.isEmpty());
    if (!FLRejestr.isEmpty()) FUi->lvLRejestr->setCurrentIndex(FModelLR->index(FModelLR->currentRow()));
    FZadania->refreshActions();
}

void TfrmZdarzenia::wybierzBiezacy(int aIdRzd) {
    if (!FModel->isAttached()) return;
    MemTable& t = *FModel->table();
    if (!t.isOpen() || t.isEmpty()) {
        FZadania->refreshActions();
        return;
    }
    if (aIdRzd <= 0 || !t.locate(u"ID_RZD", aIdRzd)) t.first();
    // The row the actions work on is the one the list shows selected.
    FUi->lvZdarzenia->setCurrentIndex(FModel->index(FModel->currentRow()));
    FZadania->refreshActions();
}

int TfrmZdarzenia::biezacyId() const {
    if (!wiersz()) return 0;
    return FModel->table()->current().asInteger(u"ID_RZD");
}

bool TfrmZdarzenia::wiersz() const {
    return FModel->isAttached() && FModel->currentRow() >= 0;
}

bool TfrmZdarzenia::naLiscie() const {
    return FUi->tcZdarzenia->currentWidget() == FUi->tiLIsta;
}

void TfrmZdarzenia::PokazStrone(QWidget* page) {
    FUi->tcZdarzenia->setCurrentWidget(page);
    if (page == FUi->tiLIsta) FUi->lvZdarzenia->setFocus();
    if (page == FUi->tiEdycja) FUi->edENazwa->setFocus();
    if (page == FUi->tiLRejestr) FUi->edSearchLR->setFocus();
    FZadania->refreshActions();
}

// --- adding and editing --------------------------------------------------------------------------

void TfrmZdarzenia::Dodaj() {
    if (!acDodaj->isEnabled()) return;
    if (FIdRsr <= 0) {
        // All columns: the user first picks the column the event belongs to.
        {
            const QSignalBlocker quiet(FUi->edSearchLR);
            FUi->edSearchLR->clear();
        }
        PokazStrone(FUi->tiLRejestr);
        OdswiezLR();
        return;
    }
    nowe(FIdRsr);
}

void TfrmZdarzenia::NoweZdarzenie() {
    FNoweZdarzenie = true;
    // After the caller's turn: the list and the types of a column just opened still load.
    QTimer::singleShot(0, this, [this] { noweGdyGotowe(); });
}

void TfrmZdarzenia::noweGdyGotowe() {
    if (!FNoweZdarzenie || FZadania->busy() || FCel) return; // the task's end comes back (taskEnded)
    FNoweZdarzenie = false;
    if (FAccess == TAccess::uacDeny) return; // already told
    if (!mozeEdytowac()) {
        ui::toast(QStringLiteral("Brak uprawnień do dodawania zdarzeń."));
        return;
    }
    if (FIdRsr > 0 && acDodaj->isEnabled()) Dodaj();
}

void TfrmZdarzenia::DodajDlaSlupa() {
    if (!acWybierzSlup->isEnabled()) return;
    const int idRsr = FLRejestr.current().asInteger(u"ID_RSR");
    if (idRsr < 1) return;
    nowe(idRsr);
}

void TfrmZdarzenia::nowe(int aIdRsr) {
    IMZdarzeniaPtr model = FIMZdarzenia;
    const int cel = FIdRsr;
    FZadania->run(
        ui::Praca::Inna,
        [model] {
            Wczytane w;
            model->WczytajRZD(0, w.pola); // leaves mtPolaRZD empty for the append
            model->CzyscPolaRZD(w.pola);
            w.typ = model->NazwaLZD(kPreselectedLZD);
            return w;
        },
        [this, aIdRsr, cel](Wczytane w) {
            if (cel != FIdRsr) return; // the screen turned to another column meanwhile
            FPolaRZD = w.pola;
            FPolaRZD.ID_RSR = aIdRsr;
            FPolaRZD.DATAOPER = toDateTime(QDate::currentDate());
            FPolaRZD.ID_LZD = kPreselectedLZD;
            FOper = TOper::opAppend;
            ui::unmarkInput(this, FUi->edENazwa);
            ui::unmarkInput(this, FUi->deEDataOper);
            FUi->lbiNaglowek->setText(QStringLiteral("Nowe zdarzenie"));
            PokazPolaRZD(w.typ);
            PokazStrone(FUi->tiEdycja);
        });
}

void TfrmZdarzenia::Edycja() {
    if (!acEdycja->isEnabled()) return;
    const int idRzd = biezacyId();
    if (idRzd < 1) return;
    IMZdarzeniaPtr model = FIMZdarzenia;
    const int cel = FIdRsr;
    // The page opens with the event, never before: a failed load stays where it was.
    FZadania->run(
        ui::Praca::Inna,
        [model, idRzd] {
            Wczytane w;
            model->WczytajRZD(idRzd, w.pola);
            if (w.pola.ID_RZD != idRzd)
                throw Error(QStringLiteral("Zdarzenie %1 już nie istnieje.").arg(idRzd));
            w.typ = model->NazwaLZD(w.pola.ID_LZD);
            return w;
        },
        [this, cel](Wczytane w) {
            if (cel != FIdRsr) return;
            FPolaRZD = w.pola;
            FOper = TOper::opEdit;
            ui::unmarkInput(this, FUi->edENazwa);
            ui::unmarkInput(this, FUi->deEDataOper);
            FUi->lbiNaglowek->setText(QStringLiteral("Edycja zdarzenia"));
            PokazPolaRZD(w.typ);
            PokazStrone(FUi->tiEdycja);
        });
}

void TfrmZdarzenia::PokazPolaRZD(const QString& aNazwaTypu) {
    Ui::TfrmZdarzenia& u = *FUi;
    u.edENazwa->setText(FPolaRZD.NAZWA);
    const QDate dzien = dateOf(FPolaRZD.DATAOPER);
    u.deEDataOper->setDate(dzien.isValid() ? dzien : dayZero());
    const int indeks =
        aNazwaTypu.isEmpty() ? -1 : FIMZdarzenia->IndeksNaLiscie(FTypy.join(u'\n'), aNazwaTypu);
    {
        const QSignalBlocker quiet(u.cbETypZdarzenia);
        if (indeks >= 0)
            u.cbETypZdarzenia->setCurrentIndex(indeks);
        else if (FOper == TOper::opEdit && FPolaRZD.ID_LZD > 0)
            u.cbETypZdarzenia->setCurrentIndex(-1); // a type gone from the list stays until another is picked
        else
            u.cbETypZdarzenia->setCurrentIndex(u.cbETypZdarzenia->count() > 0 ? 0 : -1);
    }
    if (FOper == TOper::opAppend) u.edENazwa->setText(kPrefiksNazwy + u.cbETypZdarzenia->currentText());
    u.meEUwagi->setPlainText(ui::poleDoMemo(FPolaRZD.UWAGI));
}

void TfrmZdarzenia::PobierzPolaRZD() {
    Ui::TfrmZdarzenia& u = *FUi;
    u.deEDataOper->interpretText();
    FPolaRZD.NAZWA = u.edENazwa->text();
    FPolaRZD.DATAOPER = u.deEDataOper->date() == dayZero() ? 0 : toDateTime(u.deEDataOper->date());
    FPolaRZD.ID_TUH = 0;
    FPolaRZD.UWAGI = ui::memoDoPola(u.meEUwagi->toPlainText());
}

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
    if (trimmed(u.edENazwa->text()).isEmpty())
        blad(u.edENazwa, QStringLiteral("Wymagane pole \"Nazwa\""), true);
    if (u.deEDataOper->date() == dayZero())
        blad(u.deEDataOper, QStringLiteral("Wymagane pole \"Data zdarzenia\""), true);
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
    if (!acEdOK->isEnabled() || !SprawdzPolaRZD()) return;
    PobierzPolaRZD();
    IMZdarzeniaPtr model = FIMZdarzenia;
    const TOper oper = FOper;
    // The model fills in a new key: a copy of its own, whose key comes back also when the save
    // fails, so the next attempt sends the same event under the same key.
    auto pola = std::make_shared<TPolaRZD>(FPolaRZD);
    // No type picked (editing an event whose type left the list): the stored one stays.
    const QString typ =
        FUi->cbETypZdarzenia->currentIndex() >= 0 ? FUi->cbETypZdarzenia->currentText() : QString();
    FZadania->run(
        ui::Praca::Zapis,
        [model, oper, pola, typ] {
            if (!typ.isEmpty()) {
                pola->ID_LZD = model->IdLZD(typ);
                if (pola->ID_LZD == 0)
                    throw Error(QStringLiteral("Nieznany typ zdarzenia \"%1\": odśwież listę i wybierz inny.")
                                    .arg(trimmed(typ)));
            }
            return model->ZapiszRZD(oper, *pola);
        },
        [this](int idRzd) {
            FOper = TOper::opNone;
            PokazStrone(FUi->tiLIsta);
            Odswiez(idRzd); // the saved event becomes the current one
        },
        [this, pola](const QString& message) {
            // The edit page keeps what was typed; the next attempt starts anew under the same key.
            if (FOper == TOper::opAppend) FPolaRZD.ID_RZD = pola->ID_RZD;
            if (!message.isEmpty()) ui::toast(message);
        });
}

// --- deleting, viewing, report, attachments ------------------------------------------------------

void TfrmZdarzenia::Usun() {
    if (!acUsun->isEnabled()) return;
    const int idRzd = biezacyId();
    if (idRzd < 1) return;
    const QString nazwa = FZdarzenia.current().asString(u"NAZWA");
    if (!ui::ask(QStringLiteral("Czy usunąć zdarzenie \"%1\"?").arg(nazwa), true)) return;
    IMZdarzeniaPtr model = FIMZdarzenia;
    const int idInst = IDInstance;
    FZadania->run(
        ui::Praca::Usuwanie,
        [model, idInst, idRzd] {
            QString error;
            return model->UsunRZD(idInst, idRzd, error); // a refusal's text is shown by the service
        },
        [this](bool usuniety) {
            if (usuniety) Odswiez();
        });
}

void TfrmZdarzenia::PokazWidok() {
    if (!acView->isEnabled()) return;
    const RecordView r = FZdarzenia.current();
    FUi->lbVTyp->setText(r.asString(u"ZADANIE"));
    FUi->lbVNazwa->setText(r.asString(u"NAZWA"));
    FUi->lbVData->setText(r.asString(u"SDataOper"));
    FUi->meVUwagi->setPlainText(ui::poleDoMemo(r.asString(u"SUwagi")));
    PokazStrone(FUi->tiView);
}

void TfrmZdarzenia::Raport() {
    if (!acWdrRzd->isEnabled()) return;
    const int idRzd = biezacyId();
    if (idRzd < 1) return;
    IMZdarzeniaPtr model = FIMZdarzenia;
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
    if (!acDok->isEnabled()) return;
    const int idRzd = biezacyId();
    if (idRzd < 1) return; // an attachment needs an owner
    PokazZalaczniki(FServerMethodsClient, idRzd, TTypViewPic::tvpZdarzenia);
}

// --- leaving and keys ----------------------------------------------------------------------------

void TfrmZdarzenia::MasterButtonClick() {
    if (!acWstecz->isEnabled()) return;
    QWidget* page = FUi->tcZdarzenia->currentWidget();
    if (page == FUi->tiView || page == FUi->tiLRejestr) {
        PokazStrone(FUi->tiLIsta);
    } else if (page == FUi->tiEdycja) {
        if (FOper == TOper::opEdit) {
            FOper = TOper::opNone;
            PokazStrone(FUi->tiView);
        } else if (FOper == TOper::opAppend) {
            FOper = TOper::opNone;
            PokazStrone(FUi->tiLIsta);
        }
    } else {
        close();
    }
}

void TfrmZdarzenia::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* page = FUi->tcZdarzenia->currentWidget();
    // Escape: the template's, which does what the back button does.
    if (event->key() == Qt::Key_F5) {
        (page == FUi->tiLRejestr ? acOdswiezLR : acOdswiez)->trigger();
        return;
    }
    if (enter && page == FUi->tiEdycja && focusWidget() != FUi->meEUwagi) {
        acEdOK->trigger();
        return;
    }
    if (enter && page == FUi->tiLRejestr) {
        acWybierzSlup->trigger();
        return;
    }
    TfrmWzorFormHead::keyPressEvent(event);
}

bool TfrmZdarzenia::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FUi->lvZdarzenia && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        acUsun->trigger();
        return true;
    }
    return TfrmWzorFormHead::eventFilter(watched, event);
}

void PokazZdarzenia(TServerMethodsClient* aServerMethodsClient, int aIdRsr, bool aNowe) {
    QCoreApplication::processEvents();
    if (!frmZdarzenia) {
        frmZdarzenia = new TfrmZdarzenia(nullptr);
        if (QWidget* main = ui::mainWindow())
            QObject::connect(main, &QObject::destroyed, frmZdarzenia, &QWidget::close);
    }
    QPointer<TfrmZdarzenia> form = frmZdarzenia;
    form->setServerMethodsClient(aServerMethodsClient);
    form->show();
    form->raise();
    form->activateWindow();
    QCoreApplication::processEvents();
    if (form) form->Otworz(aIdRsr);
    // Only when the screen turned to that column (an edit the user kept leaves it where it was).
    if (form && aNowe && form->IdRsr() == aIdRsr) form->NoweZdarzenie();
}

} // namespace vx
