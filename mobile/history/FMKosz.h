#pragma once
// "Kosz": what the firm deleted (columns, events, pictures and documents, catalogue cards), by whom
// and when and until when it is kept; "Przywróć" brings an item back whole, "Usuń trwale" erases it
// after a question. Owner and administrators only (the server refuses anyone else too).
#include "mobile/history/CMHistoria.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace vx {
namespace ui {
class RecordList;
class TableModel;
} // namespace ui

class TfrmKosz : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmKosz(QWidget* parent = nullptr);
    ~TfrmKosz() override;

    ui::FormTasks* zadania() const { return FZadania; }
    ui::RecordList* lista() const { return FLista; }
    ui::TableModel* listModel() const;
    QListView* widokListy() const { return FWidokListy; }
    QLineEdit* szukaj() const { return FSzukaj; }
    QLabel* pusto() const { return FPusto; }

    QAction *acOdswiez, *acPrzywroc, *acUsunTrwale;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void odswiez();
    void przywroc();
    void usunTrwale();
    bool mozna() const { return FAccess >= TAccess::uacEdit; }

    ui::FormTasks* FZadania;
    std::shared_ptr<TMHistoria> FModelSerwisu;
    std::shared_ptr<MemTable> FTabela;
    ui::RecordList* FLista;
    QListView* FWidokListy;
    QLineEdit* FSzukaj;
    QLabel* FPusto;
    TAccess FAccess = TAccess::uacDeny;
    bool FPokazany = false;
};

extern TfrmKosz* frmKosz;

// Whether the signed-in user may see the trash and the journal: the owner and administrators.
bool czyWlascicielLubAdmin(const TEkranKontekst& aKontekst);

// Opens the trash (the entry "Kosz").
void PokazKosz(const TEkranKontekst& aKontekst);

} // namespace vx
