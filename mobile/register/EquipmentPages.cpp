/*
 * Runs the equipment part of the register form: the positions of the shown column, the edit page
 * of one position, and the pick page of catalogue cards. The constructor builds two RecordLists
 * over the model's tables, then the actions and their buttons. It wires the handlers and ties each
 * action's enabled state to a predicate through FormTasks. The handlers recheck their action's
 * enabled state and load or save through FormTasks work that captures copies of the model pointer
 * and the ids. After a successful save, they clear FWOper, show the view page and trigger
 * acWOdswiez to reload the positions.
 */
#include "mobile/register/EquipmentPages.h"

#include "dataset/errors.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/DecimalInput.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/MemoText.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/FieldChecks.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMRejestr.h"

#include <QAction>
#include <QKeyEvent>
#include <QTimer>

namespace vx {

namespace {
// The delay of the single-shot timer that loads the positions after the view page opens.
constexpr int kEquipmentDelayMs = 300;

const QString fIdLwp = QStringLiteral("ID_LWP");
const QString fIdKwp = QStringLiteral("ID_KWP");

// What a worker brings back for the page of one equipment position.
struct DanePozycji {
    QStringList nazwy, klucze;
    TPolaLWP pola;
};

} // namespace

EquipmentPages::EquipmentPages(QWidget* aForma, Ui::TfrmRejestr& aUi, ui::FormTasks* aZadania,
                               IMRejestrPtr aModel, Form aForm)
    : QObject(aForma), FForma(aForma), FUi(aUi), FZadania(aZadania), FIMRejestr(std::move(aModel)),
      FForm(std::move(aForm)) {
    setObjectName(QStringLiteral("wyposazenie"));
    ui::poleDziesietne(FUi.nbWIlosc); // a dot or a comma, a paste whole
    // The positions are keyed by ID_LWP and show their quantity. The catalogue cards are keyed by
    // ID_KWP and show their code.
    FPozLista = lista(FUi.lvPozPodz, fIdLwp, {}, QStringLiteral("SIlosc"), 48, FIMRejestr->mtPozPodz());
    FKartLista = lista(FUi.lvListaPodz, fIdKwp, QStringLiteral("KOD"), {}, 52, FIMRejestr->mtListaPodz());
    FPozModel = FPozLista->model();
    FKartModel = FKartLista->model();
    // Check marks on the card model are what the pick page saves.
    FKartModel->setCheckable(true);
    FKartLista->setSearchBox(FUi.edLPSearch);
    FKartLista->setSearchFields({QStringLiteral("NAZWA"), QStringLiteral("KOD")});
    // Each start of this single-shot timer restarts it, so a burst of calls ends in one load.
    tiPozPodz = new QTimer(this);
    tiPozPodz->setObjectName(QStringLiteral("tiPozPodz"));
    tiPozPodz->setInterval(kEquipmentDelayMs);
    tiPozPodz->setSingleShot(true);
    zbudujAkcje();
    powiazAkcje();
    FUi.lvListaPodz->installEventFilter(this);
    pokazWybrane();
}

ui::TableModel* EquipmentPages::listaPozycji() const {
    return FPozModel;
}

ui::TableModel* EquipmentPages::listaKart() const {
    return FKartModel;
}

ui::RecordList* EquipmentPages::lista(QListView* aWidok, const QString& aKlucz, const QString& aKod,
                                      const QString& aIlosc, int aWysokosc, MemTable& aTabela) {
    auto* lista = new ui::RecordList(aWidok, FZadania);
    lista->setKeyField(aKlucz);
    lista->setAppearance({QStringLiteral("Kartoteka"), aKod, aIlosc, {}});
    lista->setRowHeight(aWysokosc);
    lista->setTable(aTabela);
    // A failed load keeps the rows; the message is the register's.
    lista->setLoadFailed([model = FIMRejestr](const QString& message) { model->Toast(message); });
    return lista;
}

void EquipmentPages::zbudujAkcje() {
    acWOdswiez = ui::akcja(this, "acWOdswiez", QStringLiteral("Odśwież wyposażenie"), ui::ilDark(15));
    acPozDodaj = ui::akcja(this, "acPozDodaj", QStringLiteral("Dodaj pozycję"), ui::ilDark(11));
    acPozDodajWiele =
        ui::akcja(this, "acPozDodajWiele", QStringLiteral("Dodaj z listy kart"), ui::ilDark(25));
    acPozEdycja = ui::akcja(this, "acPozEdycja", QStringLiteral("Edytuj pozycję"), ui::ilDark(4));
    acPozUsun = ui::akcja(this, "acPozUsun", QStringLiteral("Usuń"));
    acWOK = ui::akcja(this, "acWOK", QStringLiteral("Zapisz"));
    // Cancel only returns to the view page. The pick page's cancel button shares this action.
    acWAnuluj = ui::akcja(this, "acWAnuluj", QStringLiteral("Anuluj"), [this] { FForm.pokaz(FUi.tiView); });
    acLPOdswiez = ui::akcja(this, "acLPOdswiez", QStringLiteral("Odśwież listę kart"), ui::ilDark(15));
    acLPOK = ui::akcja(this, "acLPOK", QStringLiteral("Zapisz"));
    // Opening, refreshing and deleting from the lists go through the actions, so they obey the
    // actions' enabled predicates.
    FPozLista->setOpenAction(acPozEdycja);
    FPozLista->setRefreshAction(acWOdswiez);
    FPozLista->setDeleteAction(acPozUsun);
    FKartLista->setRefreshAction(acLPOdswiez);

    // The buttons show their action: text, icon, tool tip and enabled state.
    const std::pair<QToolButton*, QAction*> przyciski[] = {
        {FUi.cbWOdswiez, acWOdswiez},   {FUi.cbPozDodaj, acPozDodaj}, {FUi.cbPozDodajWiele, acPozDodajWiele},
        {FUi.cbPozEdycja, acPozEdycja}, {FUi.btnWOK, acWOK},          {FUi.btnWAnuluj, acWAnuluj},
        {FUi.cbLPOdswiez, acLPOdswiez}, {FUi.btnLPOK, acLPOK},        {FUi.btnLPAnuluj, acWAnuluj}};
    for (const auto& [button, action] : przyciski)
        button->setDefaultAction(action);
}

void EquipmentPages::powiazAkcje() {
    // Connects an action's triggered signal to a member handler without arguments.
    auto on = [this](QAction* a, void (EquipmentPages::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(acWOdswiez, &EquipmentPages::acWOdswiezExecute);
    connect(acPozDodaj, &QAction::triggered, this, [this] {
        if (acPozDodaj->isEnabled()) przygotujPozycje(TOper::opAppend, 0);
    });
    connect(acPozEdycja, &QAction::triggered, this, [this] {
        // Editing needs a selected position with a positive key.
        if (acPozEdycja->isEnabled() && FPozLista->currentKey() > 0)
            przygotujPozycje(TOper::opEdit, FPozLista->currentKey());
    });
    on(acPozDodajWiele, &EquipmentPages::acPozDodajWieleExecute);
    on(acPozUsun, &EquipmentPages::usunPozycje);
    on(acWOK, &EquipmentPages::acWOKExecute);
    on(acLPOdswiez, &EquipmentPages::acLPOdswiezExecute);
    on(acLPOK, &EquipmentPages::acLPOKExecute);

    // A timeout triggers the position reload, which does nothing while acWOdswiez is disabled.
    connect(tiPozPodz, &QTimer::timeout, this, [this] {
        tiPozPodz->stop();
        acWOdswiez->trigger();
    });
    connect(FUi.cbWWiecej, &QToolButton::toggled, this, [this](bool open) {
        FUi.loWWiecej->setVisible(open);
        FUi.cbWWiecej->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    FUi.loWWiecej->setVisible(false);

    using ui::Praca;
    // Reloading positions needs an attached table and a column on the view page.
    FZadania->bindAction(acWOdswiez, [this] { return FPozModel->isAttached() && FForm.slup() > 0; });
    // Changing equipment needs a role that may change the register, a free form and a column.
    auto wyposazenie = [this] { return FForm.mozeZmieniac() && FForm.wolny() && FForm.slup() > 0; };
    FZadania->bindAction(acPozDodaj, wyposazenie);
    FZadania->bindAction(acPozDodajWiele, wyposazenie);
    auto pozycja = [this, wyposazenie] { return wyposazenie() && FPozLista->currentKey() > 0; };
    FZadania->bindAction(acPozEdycja, pozycja);
    FZadania->bindAction(acPozUsun, pozycja);
    // Saving a position needs an operation under way and no save or load running.
    FZadania->bindAction(acWOK, [this] {
        return FWOper != TOper::opNone && !FZadania->busy(Praca::Zapis) &&
               !FZadania->busy(Praca::Wczytywanie);
    });
    FZadania->bindAction(acWAnuluj, [this] { return !FZadania->busy(Praca::Zapis); });
    FZadania->bindAction(acLPOdswiez, [this] { return FKartModel->isAttached() && FForm.mozeZmieniac(); });
    FZadania->bindAction(acLPOK, [this] {
        return FKartModel->isAttached() && FForm.mozeZmieniac() && !FZadania->busy(Praca::Zapis);
    });

    // Every change of check marks updates the "selected" count.
    connect(FKartModel, &ui::TableModel::checksChanged, this, [this] { pokazWybrane(); });
}

void EquipmentPages::wyczysc() {
    FUi.cbWWiecej->setChecked(false);
}

bool EquipmentPages::edytuje() const {
    QWidget* s = FUi.tcRejestr->currentWidget();
    // The position page counts only while an operation is set. The pick page always counts.
    return (s == FUi.tiWyposazenie && FWOper != TOper::opNone) || s == FUi.tiListaPodz;
}

void EquipmentPages::zamknijPozycje() {
    if (FPozModel->isAttached()) FPozModel->table()->close();
}

void EquipmentPages::wczytajPoChwili() {
    tiPozPodz->start();
}

bool EquipmentPages::zatwierdz(QWidget* aStrona) {
    // This returns true even when the action is disabled and its handler does nothing.
    if (aStrona == FUi.tiWyposazenie)
        acWOK->trigger();
    else if (aStrona == FUi.tiListaPodz)
        acLPOK->trigger();
    else
        return false;
    return true;
}

void EquipmentPages::odswiez() {
    QWidget* s = FUi.tcRejestr->currentWidget();
    // On any other page, F5 does nothing here.
    if (s == FUi.tiView)
        acWOdswiez->trigger();
    else if (s == FUi.tiListaPodz)
        acLPOdswiez->trigger();
}

bool EquipmentPages::eventFilter(QObject* watched, QEvent* event) {
    // The pick list: Space toggles the check of the current card and moves on to the next one.
    if (watched == FUi.lvListaPodz && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Space is consumed even without a current row. For example, if row 3 is checked, it
        // becomes unchecked and row 4 becomes current. On the last row, the current row stays.
        const QModelIndex i = FUi.lvListaPodz->currentIndex();
        if (i.isValid()) {
            const bool on = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            FKartModel->setData(i, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            const QModelIndex next = FKartModel->index(i.row() + 1, 0);
            if (next.isValid()) FUi.lvListaPodz->setCurrentIndex(next);
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void EquipmentPages::acWOdswiezExecute() {
    if (!acWOdswiez->isEnabled()) return;
    MemTable* t = &FIMRejestr->mtPozPodz();
    // The row to select is read and reset to 0, so it applies to this one load only.
    const int wskazana = std::exchange(FPozycjaDoPokazania, 0);
    IMRejestrPtr model = FIMRejestr;
    const int tenant = IDInstance;
    const int idRsr = FForm.slup(); // always the column the view page shows
    // The first lambda fills the table. The second runs after the load and selects the requested
    // row.
    FPozLista->reload([model, t, tenant, idRsr] { model->PobierzPozPodz(*t, tenant, idRsr); },
                      [this, wskazana] {
                          if (wskazana > 0) FPozLista->selectKey(wskazana);
                      });
}

void EquipmentPages::przygotujPozycje(TOper aOper, int aIdLwp) {
    // Alerts left from an earlier edit are cleared from the two checked fields.
    FIMRejestr->KasujAlert(FForma, FUi.cbWKartoteka);
    FIMRejestr->KasujAlert(FForma, FUi.nbWIlosc);
    IMRejestrPtr model = FIMRejestr;
    const QString tenant = QString::number(IDInstance);
    FZadania->run(
        ui::Praca::Wczytywanie,
        [model, tenant, aIdLwp] {
            // Without a server client, the load fails with an error.
            TServerMethodsClient* klient = model->GetServerMethodsClient();
            if (!klient) throw Error(QStringLiteral("Brak połączenia z serwerem"));
            DanePozycji d;
            d.nazwy = ui::liniePola(klient->ListaKWP(tenant, QStringLiteral("NAZWA")));
            d.klucze = ui::liniePola(klient->ListaKWP(tenant, QStringLiteral("ID_KWP")));
            // Names and keys come from two calls, and the combo index maps one to the other. A
            // difference in length means the catalogue changed between the calls.
            if (d.nazwy.size() != d.klucze.size())
                throw Error(QStringLiteral("Lista kart wyposażenia zmieniła się w trakcie wczytywania: "
                                           "spróbuj ponownie"));
            model->WczytajLWP(aIdLwp, d.pola);
            // As with a column, a position removed in the meantime is an error when editing.
            if (aIdLwp > 0 && d.pola.ID_LWP != aIdLwp)
                throw Error(QStringLiteral("Pozycji wyposażenia nie ma już na słupie"));
            return d;
        },
        [this, aOper](DanePozycji d) {
            // The operation is set only once the load has succeeded.
            FWOper = aOper;
            if (aOper == TOper::opAppend) {
                FIMRejestr->CzyscPolaLWP(d.pola);
                // A new position belongs to this tenant and the shown column, with a quantity of
                // 1.
                d.pola.ID_INST = IDInstance;
                d.pola.ID_RSR = FForm.slup();
                d.pola.ILOSC = 1;
            }
            FPolaLWP = d.pola;
            // These keys run parallel to the combo items; PokazPolaLWP and PobierzPolaLWP rely on
            // that.
            FListaIdKwp = d.klucze;
            FUi.lbWNaglowek->setText(aOper == TOper::opAppend ? QStringLiteral("Nowa pozycja wyposażenia")
                                                              : QStringLiteral("Edycja pozycji wyposażenia"));
            PokazPolaLWP(FPolaLWP, d.nazwy);
            FForm.pokaz(FUi.tiWyposazenie);
            FUi.cbWKartoteka->setFocus();
        });
}

void EquipmentPages::PokazPolaLWP(const TPolaLWP& aPola, const QStringList& aNazwy) {
    FUi.cbWKartoteka->clear();
    FUi.cbWKartoteka->addItems(aNazwy);
    // If ID_KWP is not in the list (for example 0 in a cleared record), indexOf gives -1. That
    // leaves no card chosen, which SprawdzPolaLWP rejects.
    FUi.cbWKartoteka->setCurrentIndex(FListaIdKwp.indexOf(QString::number(aPola.ID_KWP)));
    FUi.edWSn->setText(aPola.NS);
    FUi.nbWIlosc->setValue(aPola.ILOSC);
    FUi.meWUwagi->setPlainText(ui::poleDoMemo(aPola.UWAGI));
}

void EquipmentPages::PobierzPolaLWP(TPolaLWP& aPola) {
    const int i = FUi.cbWKartoteka->currentIndex();
    // An index out of range gives an empty string, which becomes 0.
    aPola.ID_KWP = i >= 0 ? strToIntDef(FListaIdKwp.value(i), 0) : 0;
    aPola.ILOSC = FUi.nbWIlosc->value();
    aPola.NS = FUi.edWSn->text();
    aPola.UWAGI = ui::memoDoPola(FUi.meWUwagi->toPlainText());
}

bool EquipmentPages::SprawdzPolaLWP() {
    return ui::FieldChecks(FForma)
        .check(FUi.cbWKartoteka, FUi.cbWKartoteka->currentIndex() >= 0,
               QStringLiteral("Brak zdefiniowanej kartoteki wyposażenia"))
        .check(FUi.nbWIlosc, FUi.nbWIlosc->value() > 0, QStringLiteral("Ilość musi być większa od zera"))
        .done();
}

void EquipmentPages::acWOKExecute() {
    if (!acWOK->isEnabled()) return;
    FUi.nbWIlosc->interpretText(); // a value still being typed counts
    if (!SprawdzPolaLWP()) return;
    PobierzPolaLWP(FPolaLWP);
    IMRejestrPtr model = FIMRejestr;
    // The operation is copied, so the save uses the one in force at the click.
    const TOper oper = FWOper;
    // The saved record's ID_LWP is copied back before the page closes and the positions are
    // reloaded.
    FZadania->saveRecord(
        FPolaLWP, &TPolaLWP::ID_LWP, [model, oper](TPolaLWP& p) { model->ZapiszLWP(oper, p); },
        [this](const TPolaLWP& zapisana) {
            FPolaLWP.ID_LWP = zapisana.ID_LWP;
            FWOper = TOper::opNone;
            FForm.pokaz(FUi.tiView);
            acWOdswiez->trigger();
        });
}

void EquipmentPages::acPozDodajWieleExecute() {
    if (!acPozDodajWiele->isEnabled()) return;
    // This marks an append under way, which the pick save clears.
    FWOper = TOper::opAppend;
    FKartLista->clearSearch();
    FForm.pokaz(FUi.tiListaPodz);
    acLPOdswiez->trigger();
    FUi.lvListaPodz->setFocus();
}

void EquipmentPages::acLPOdswiezExecute() {
    if (!acLPOdswiez->isEnabled()) return;
    MemTable* t = &FIMRejestr->mtListaPodz();
    IMRejestrPtr model = FIMRejestr;
    FKartModel->clearChecks(); // a reload starts with nothing checked
    // The whole catalogue is loaded with no filter arguments.
    FKartLista->reload([model, t] { model->GetDataSet(*t, {}, {}); });
}

void EquipmentPages::pokazWybrane() {
    const qsizetype n = FKartModel->checkedKeys().size();
    FUi.labLPWybrane->setText(n == 0 ? QStringLiteral("Nic nie zaznaczono")
                                     : QStringLiteral("Zaznaczono: %1").arg(n));
}

void EquipmentPages::acLPOKExecute() {
    if (!acLPOK->isEnabled()) return;
    // Checked cards in the order of the catalogue, the ones a search hides included.
    const MemTable& t = *FKartModel->table();
    QString lista;
    if (t.isOpen()) {
        const int kwp = t.fieldIndex(fIdKwp);
        // Deleted rows are skipped. For example, cards 4 and 9 checked give "4" and "9", each
        // followed by kKoniecLinii.
        for (const MemTable::Slot& s : t.rawRows()) {
            if (s.state == RowState::Deleted) continue;
            const int key = t.view(s.data).value(kwp).toInt();
            if (FKartModel->isChecked(key)) lista += QString::number(key) + kKoniecLinii;
        }
    }
    // A closed table or no checks means nothing is sent.
    if (lista.isEmpty()) {
        FIMRejestr->Toast(QStringLiteral("Brak wybranych pozycji kartoteki."));
        return;
    }
    IMRejestrPtr model = FIMRejestr;
    const int idRsr = FForm.slup();
    // The work's result is not used. Success returns to the view page and reloads the positions.
    FZadania->run(
        ui::Praca::Zapis, [model, lista, idRsr] { return model->DodajPozycjeLWP(lista, idRsr); },
        [this](int) {
            FWOper = TOper::opNone;
            FForm.pokaz(FUi.tiView);
            acWOdswiez->trigger();
        });
}

void EquipmentPages::usunPozycje() {
    if (!acPozUsun->isEnabled() || FPozLista->currentKey() <= 0) return;
    // The confirmation names the card of the current row.
    const QString nazwa = FPozModel->table()->current().asString(u"Kartoteka");
    IMRejestrPtr model = FIMRejestr;
    const int tenant = IDInstance;
    // A refusal's message was shown by the service's delete; the position stays.
    FPozLista->removeCurrent(
        QStringLiteral("Czy usunąć pozycję wyposażenia %1?").arg(nazwa),
        [model, tenant](int id) {
            QString error;
            return model->UsunLWP(tenant, id, error);
        },
        [this](int) { acWOdswiez->trigger(); });
}

} // namespace vx
