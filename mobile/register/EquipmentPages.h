#pragma once
// The equipment of the column the register's view page shows: its list (the lower half of the view
// page), the page of one position and the pick page that adds positions for several catalogue cards
// at once. It owns their models, their actions, the position being edited and the pick list's search;
// the register gives it the pages' widgets, its task helper, the model and what it must ask the form
// (the column shown, whether the role may change, whether the form is free, which page to show).
#include "mobile/register/CMRejestr.h"

#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QListView;
class QTimer;

namespace Ui {
class TfrmRejestr;
}

namespace vx {

namespace ui {
class FormTasks;
class RecordList;
class TableModel;
} // namespace ui

class EquipmentPages : public QObject {
    Q_OBJECT
public:
    // What the pages ask of the form that holds them.
    struct Form {
        std::function<int()> slup;           // the column of the view page, 0 when none
        std::function<bool()> mozeZmieniac;  // the role may change the register
        std::function<bool()> wolny;         // no load, save, deletion or renumbering runs
        std::function<void(QWidget*)> pokaz; // shows a page of the form
    };

    EquipmentPages(QWidget* aForma, Ui::TfrmRejestr& aUi, ui::FormTasks* aZadania, IMRejestrPtr aModel,
                   Form aForm);

    ui::TableModel* listaPozycji() const;
    ui::TableModel* listaKart() const;
    TOper oper() const { return FWOper; }

    // The pages as the register opens: "Więcej" folded.
    void wyczysc();
    // A position or the pick page holds what the user has not saved.
    bool edytuje() const;
    // Leaves an edit without saving (another column is to be shown).
    void porzuc() { FWOper = TOper::opNone; }
    // The last column's positions go; a load still running fills the table when it ends.
    void zamknijPozycje();
    // Loads the positions of the column shown after a short delay (the view page opens first).
    void wczytajPoChwili();
    // The row to stand on once the positions of the next load are there.
    void wskazPozycje(int aIdLwp) { FPozycjaDoPokazania = aIdLwp; }
    // Enter on a page of the equipment: its save; false when the page is not one of them.
    bool zatwierdz(QWidget* aStrona);
    // F5 on the view page.
    void odswiez();

    QAction *acWOdswiez, *acPozDodaj, *acPozEdycja, *acPozDodajWiele, *acPozUsun, *acWOK, *acWAnuluj,
        *acLPOdswiez, *acLPOK;
    QTimer* tiPozPodz; // loads the equipment 300 ms after the view page opened

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::RecordList* lista(QListView* aWidok, const QString& aKlucz, const QString& aKod,
                          const QString& aIlosc, int aWysokosc, MemTable& aTabela);
    void zbudujAkcje();
    void powiazAkcje();

    void acWOdswiezExecute();
    void przygotujPozycje(TOper aOper, int aIdLwp);
    void PokazPolaLWP(const TPolaLWP& aPola, const QStringList& aNazwy);
    void PobierzPolaLWP(TPolaLWP& aPola);
    bool SprawdzPolaLWP();
    void acWOKExecute();
    void acPozDodajWieleExecute();
    void acLPOdswiezExecute();
    void acLPOKExecute();
    void usunPozycje();
    void pokazWybrane();

    QWidget* FForma;
    Ui::TfrmRejestr& FUi;
    ui::FormTasks* FZadania;
    IMRejestrPtr FIMRejestr;
    Form FForm;
    ui::RecordList *FPozLista, *FKartLista;
    ui::TableModel *FPozModel, *FKartModel; // theirs
    TPolaLWP FPolaLWP;
    TOper FWOper = TOper::opNone;
    QStringList FListaIdKwp;
    int FPozycjaDoPokazania = 0; // the row to select once the positions are loaded
};

} // namespace vx
