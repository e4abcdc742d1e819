/*
 * Implements the record-screen template: access checks, the shared actions, back navigation over
 * the page stack and Enter-to-save. FormTasks signals each task's end, and a retry stored by
 * moznaZmienicCel runs when a save ends. The derived form must call ustawStrony and ustawListe
 * before back navigation, kluczDla and listModel have anything to work with. PokazStrone, left to
 * the derived form, does the actual page switching.
 */
#include "mobile/screenkit/FMWzorRekordow.h"

#include "mobile/binding/TableModel.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"

#include <QAction>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <utility>

namespace vx {

TfrmWzorRekordow::TfrmWzorRekordow(QWidget* parent)
    : TfrmWzorFormHead(parent), FZadania(new ui::FormTasks(this)) {
    connect(FZadania, &ui::FormTasks::taskEnded, this, [this](ui::Praca kind) {
        // std::exchange empties FPoZapisie before the call, so the retry runs once and may store a
        // new one if it finds a save still running.
        if (kind == ui::Praca::Zapis && FPoZapisie) std::exchange(FPoZapisie, {})();
    });
}

int TfrmWzorRekordow::kluczDla(const QAction* aAkcja) const {
    // Parsed as (enabled && FLista) ? key : 0, so it is also 0 before ustawListe has run.
    return aAkcja->isEnabled() && FLista ? FLista->currentKey() : 0;
}

bool TfrmWzorRekordow::ustawDostep(wire::ScreenKind aRodzaj, ui::TableModel* aLista) {
    // The actions are refreshed whatever the answer, so a denied screen's actions also reflect
    // FAccess.
    FAccess = dostep(aRodzaj);
    FZadania->refreshActions();
    if (FAccess != TAccess::uacDeny) return true;
    if (aLista) aLista->detach();
    ui::toast(QStringLiteral("Brak uprawnień do modułu"));
    return false;
}

bool TfrmWzorRekordow::moznaZmienicCel(const QString& aPytanie, std::function<void()> aPonow) {
    if (FZadania->busy(ui::Praca::Zapis)) {
        // Only the latest retry is kept: a second call during the same save replaces the first.
        FPoZapisie = std::move(aPonow);
        return false;
    }
    // True off the edit page or with no operation under way; the question is asked only when an
    // add or edit is in progress.
    return !(strona() && strona() == FStrony.edycja && FOper != TOper::opNone && !ui::ask(aPytanie, true));
}

void TfrmWzorRekordow::ustawListe(ui::RecordList* aLista) {
    FLista = aLista;
    FModel = aLista->model();
    timSearch = aLista->searchTimer();
}

void TfrmWzorRekordow::utworzAkcje(const Akcje& a) {
    acOdswiez = ui::akcja(this, "acOdswiez", QStringLiteral("Odśwież"), a.odswiez);
    acDodaj = ui::akcja(this, "acDodaj", QStringLiteral("Dodaj"), a.dodaj);
    acEdycja = ui::akcja(this, "acEdycja", QStringLiteral("Edycja"), a.edycja);
    acView = ui::akcja(this, "acView", a.tytulWidoku, a.widok);
    acUsun = ui::akcja(this, "acUsun", QStringLiteral("Usuń"), a.usun);
    acEdOK = ui::akcja(this, "acEdOK", QStringLiteral("Zapisz"), a.zapisz);
    acEdAnuluj = ui::akcja(this, "acEdAnuluj", QStringLiteral("Anuluj"), [this] {
        FOper = TOper::opNone;
        PokazStrone(FStrony.lista);
    });
    acWstecz = ui::akcja(this, "acWstecz", QStringLiteral("Wstecz"), [this] { MasterButtonClick(); });
}

void TfrmWzorRekordow::ustawStrony(const Strony& aStrony) {
    FStrony = aStrony;
    // The header's back button is enabled and disabled together with the back action from then on.
    if (FStrony.wstecz) connect(FStrony.wstecz, &QAction::enabledChanged, MasterButton, &QWidget::setEnabled);
}

QWidget* TfrmWzorRekordow::strona() const {
    return FStrony.stos ? FStrony.stos->currentWidget() : nullptr;
}

void TfrmWzorRekordow::MasterButtonClick() {
    // Escape reaches here directly, so this check applies to it as well as to the button.
    if (FStrony.wstecz && !FStrony.wstecz->isEnabled()) return;
    QWidget* s = strona();
    if (s && s == FStrony.widok) {
        PokazStrone(FStrony.lista);
    } else if (s && s == FStrony.edycja) {
        if (FOper != TOper::opNone && !czyPorzucicEdycje()) return;
        // FOper is reset before the page changes; if it was already opNone on the edit page, no
        // branch matches and the page stays.
        const TOper oper = std::exchange(FOper, TOper::opNone);
        if (oper == TOper::opEdit)
            PokazStrone(FStrony.widok);
        else if (oper == TOper::opAppend)
            PokazStrone(FStrony.lista);
    } else if (QWidget* cel = s ? stronaPowrotu(s) : nullptr) {
        PokazStrone(cel);
    } else {
        close();
    }
}

void TfrmWzorRekordow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter in the remarks box, and every other key, goes on to the base handler, where Escape
    // leads back here.
    if (enter && FStrony.zapisz && strona() && strona() == FStrony.edycja &&
        (!FStrony.uwagi || focusWidget() != FStrony.uwagi)) {
        FStrony.zapisz->trigger();
        return;
    }
    TfrmWzorFormHead::keyPressEvent(event);
}

} // namespace vx
