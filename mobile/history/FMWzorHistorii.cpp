/*
 * Base of the history screens. The constructor titles the form, gives its memory table the layout
 * and makes the refresh action, which calls the subclass's odswiez. A subclass then calls
 * utworzListe to put a RecordList over that table in its view, and sprawdzWlasciciela to learn
 * whether the user may use the screen.
 */
#include "mobile/history/FMWzorHistorii.h"

#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/Icons.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/RecordList.h"

#include <QListView>
#include <QShowEvent>

namespace vx {

bool czyWlascicielLubAdmin(const TEkranKontekst& aKontekst) {
    // The general kind of screen is editable by exactly those two roles.
    return aKontekst.dostep(wire::ScreenGeneral) >= TAccess::uacEdit;
}

TfrmWzorHistorii::TfrmWzorHistorii(QWidget* parent, const QString& aTytul, const QString& aNazwaTabeli,
                                   const FieldDefs& aUklad, const QString& aOdswiez)
    : TfrmWzorFormHead(parent), FZadania(new ui::FormTasks(this)), FModelSerwisu(TMHistoria::Create(nullptr)),
      FTabela(std::make_shared<MemTable>(aNazwaTabeli)) {
    ustawTytul(aTytul);
    FTabela->setFieldDefs(aUklad);
    acOdswiez = ui::akcja(
        this, "acOdswiez", aOdswiez, [this] { odswiez(); }, ui::ilDark(15));
}

// Needs utworzListe first, because FLista is null until then.
ui::TableModel* TfrmWzorHistorii::listModel() const {
    return FLista->model();
}

void TfrmWzorHistorii::utworzListe(QListView* aWidok, const QString& aKlucz,
                                   const ui::ListAppearance& aWyglad) {
    FWidokListy = aWidok;
    FLista = new ui::RecordList(aWidok, FZadania);
    FLista->setKeyField(aKlucz);
    FLista->setAppearance(aWyglad);
    FLista->setTable(*FTabela);
}

bool TfrmWzorHistorii::sprawdzWlasciciela() {
    FModelSerwisu->SetServerMethodsClient(kontekst().ServerMethodsClient);
    // FMozna is set before the tasks refresh their actions, so the refreshed state can follow the
    // new answer.
    FMozna = czyWlascicielLubAdmin(kontekst());
    FZadania->refreshActions();
    if (!FMozna) ui::toast(QStringLiteral("Brak uprawnień do modułu"));
    return FMozna;
}

} // namespace vx
