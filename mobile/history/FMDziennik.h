#pragma once
// "Dziennik zmian": the firm's changes, newest first, narrowed by a date range, a user and a kind
// of record; at most the newest kLimitDziennika of them, with a note asking to narrow the filters
// when there are more. Owner and administrators only (the server refuses anyone else too).
#include "mobile/history/CMHistoria.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListView;

namespace vx {
namespace ui {
class RecordList;
class TableModel;
} // namespace ui

class TfrmDziennik : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmDziennik(QWidget* parent = nullptr);
    ~TfrmDziennik() override;

    ui::FormTasks* zadania() const { return FZadania; }
    ui::TableModel* listModel() const;
    QListView* widokListy() const { return FWidokListy; }
    QDateEdit* od() const { return FOd; }
    QDateEdit* doDnia() const { return FDo; }
    QComboBox* uzytkownik() const { return FUzytkownik; }
    QComboBox* tabela() const { return FRodzaj; }
    QLineEdit* szukaj() const { return FSzukaj; }
    QLabel* stan() const { return FStan; }
    // The filter as the controls set it.
    TFiltrDziennika filtr() const;

    QAction* acOdswiez; // "Pokaż": reads the journal with the filters (F5)

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override; // Enter in a filter: "Pokaż"

private:
    void odswiez();

    ui::FormTasks* FZadania;
    std::shared_ptr<TMHistoria> FModelSerwisu;
    std::shared_ptr<MemTable> FTabela;
    ui::RecordList* FLista;
    QListView* FWidokListy;
    QDateEdit *FOd, *FDo;
    QComboBox *FUzytkownik, *FRodzaj;
    QLineEdit* FSzukaj;
    QLabel* FStan;
    bool FMozna = false;
    bool FTylkoWlasciciel = false; // the rows shown are the owner's (see odswiez)
    bool FPokazany = false;
    bool FUzytkownicyWczytani = false;
};

extern TfrmDziennik* frmDziennik;

// Opens the journal (the entry "Dziennik zmian").
void PokazDziennik(const TEkranKontekst& aKontekst);

} // namespace vx
