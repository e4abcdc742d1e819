#pragma once
// "Dziennik zmian": the firm's changes, newest first, narrowed by a date range, a user and a kind
// of record; at most the newest kLimitDziennika of them, with a note asking to narrow the filters
// when there are more. Owner and administrators only (the server refuses anyone else too).
#include "mobile/history/FMWzorHistorii.h"
#include "mobile/screenkit/ScreenOpeners.h"

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListView;

namespace vx {

class TfrmDziennik : public TfrmWzorHistorii {
    Q_OBJECT
public:
    explicit TfrmDziennik(QWidget* parent = nullptr);

    QListView* widokListy() const { return FWidokListy; }
    QDateEdit* od() const { return FOd; }
    QDateEdit* doDnia() const { return FDo; }
    QComboBox* uzytkownik() const { return FUzytkownik; }
    QComboBox* tabela() const { return FRodzaj; }
    QLineEdit* szukaj() const { return FSzukaj; }
    QLabel* stan() const { return FStan; }
    // The filter as the controls set it.
    TFiltrDziennika filtr() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override; // Enter in a filter: "Pokaż"

private:
    void odswiez() override;

    QDateEdit *FOd, *FDo;
    QComboBox *FUzytkownik, *FRodzaj;
    QLineEdit* FSzukaj;
    QLabel* FStan;
    bool FTylkoWlasciciel = false; // the rows shown are the owner's (see odswiez)
    bool FUzytkownicyWczytani = false;
};

extern TfrmDziennik* frmDziennik;

// Opens the journal (the entry "Dziennik zmian").
void PokazDziennik(const TEkranKontekst& aKontekst);

} // namespace vx
