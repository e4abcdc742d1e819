#pragma once
// What the history's screens (a record's history, the firm's journal, the trash) share: the form's
// tasks, the history service, the table their one list shows and the list over it, the title, the
// window sized on the first showing, and for the owner's screens the check of who may use them.
#include "dataset/memtable.h"
#include "mobile/history/CMHistoria.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorFormHead.h"

#include <memory>

class QAction;
class QListView;
class QShowEvent;

namespace vx {
namespace ui {
class RecordList;
class TableModel;
struct ListAppearance;
} // namespace ui

class TfrmWzorHistorii : public TfrmWzorFormHead {
    Q_OBJECT
public:
    // `aOdswiez`: the caption of the action that reads the list again (odswiez, F5).
    TfrmWzorHistorii(QWidget* parent, const QString& aTytul, const QString& aNazwaTabeli,
                     const FieldDefs& aUklad, const QString& aOdswiez = QStringLiteral("Odśwież"));

    QAction* acOdswiez;

    ui::FormTasks* zadania() const { return FZadania; }
    ui::TableModel* listModel() const;

protected:
    virtual void odswiez() = 0;
    // The list over the form's table in its view `aWidok`, keyed by `aKlucz`.
    void utworzListe(QListView* aWidok, const QString& aKlucz, const ui::ListAppearance& aWyglad);
    // The owner's and administrators' screens: the service gets the context's client, FMozna who
    // may use the screen; anyone else is told. Answers FMozna.
    bool sprawdzWlasciciela();

    ui::FormTasks* FZadania;
    std::shared_ptr<TMHistoria> FModelSerwisu;
    std::shared_ptr<MemTable> FTabela;
    ui::RecordList* FLista = nullptr;
    QListView* FWidokListy = nullptr;
    bool FMozna = false;
};

// Whether the signed-in user may see the trash and the journal: the owner and administrators.
bool czyWlascicielLubAdmin(const TEkranKontekst& aKontekst);

} // namespace vx
