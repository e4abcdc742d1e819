#pragma once
// The inspections screen: the due list of the firm's schedule grouped by how late or how soon each
// row is ("Zaległe", "W ciągu 7 dni", "W ciągu 30 dni"), filtered by horizon, type and town and
// searched; on a row "Wykonano" (a new event of that type on that column, dated today, after whose
// save the list reloads), "Otwórz słup", the crew's worksheet of the chosen rows or of the list,
// and a route over them on the map. Its second page, "Harmonogram przeglądów", holds the interval
// of each event type and the weekly digest's settings: changed by the owner and administrators,
// read by the others.
#include "mobile/inspections/CMPrzeglady.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <QList>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace vx {
namespace ui {
class RecordList;
class TableModel;
} // namespace ui

class TfrmPrzeglady : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmPrzeglady(QWidget* parent = nullptr);
    ~TfrmPrzeglady() override;

    // The horizon the list shows (days ahead; -1: every row) and the filter it loads with.
    void ustawHoryzont(int aHoryzont);
    TFiltrPrzegladow filtr() const;
    // Reloads the due list (F5; after an event was saved elsewhere).
    void Odswiez();

    ui::FormTasks* zadania() const { return FZadania; }
    ui::RecordList* lista() const { return FLista; }
    ui::TableModel* listModel() const { return FModel; }
    TMPrzegladyPtr model() const { return FIMPrzeglady; }
    // The current row's column and type; (0, 0) when no row is current.
    QPair<int, int> biezacy() const;

    // The pages and their controls (tests reach them by these).
    QStackedWidget* tcPrzeglady;
    QWidget *tiLista, *tiHarmonogram;
    QComboBox *cbHoryzont, *cbTyp, *cbMiejscowosc;
    QLineEdit* edSearch;
    QToolButton* btnSzukaj;
    QListView* lvPrzeglady;
    QLabel* lbPusta; // what an empty list means
    // The schedule page: one spin box per event type (object name "sbDni" + ID_LZD).
    QList<QSpinBox*> sbDni;
    QWidget* gbZestawienie; // the digest's settings, owner and administrators only
    QCheckBox* swPrzegladWl;
    QComboBox* cbPrzegladDzien;
    QSpinBox* sbPrzegladGodz;
    QLineEdit* edEmailBiura;
    QLabel* lbTylkoOdczyt;

    QAction *acOdswiez, *acWykonano, *acOtworzSlup, *acDrukuj, *acTrasa, *acHarmonogram, *acHarmZapisz,
        *acHarmAnuluj, *acWstecz;

protected:
    void showEvent(QShowEvent* event) override;
    void klientUstawiony(TServerMethodsClient* aClient) override; // the model's too
    void keyPressEvent(QKeyEvent* event) override;
    void MasterButtonClick() override;

private:
    QWidget* zbudujListe();
    QWidget* zbudujHarmonogram();
    void FormShow();
    void Wykonano();
    void OtworzSlup();
    void Drukuj();
    void Trasa();
    void PokazHarmonogram();
    void ZapiszHarmonogram();
    void PokazStrone(QWidget* aStrona);
    void uzupelnijMiejscowosci();
    // Keys of the chosen rows, else of the rows shown (the search applied).
    QList<int> wybraneKlucze() const;
    bool moznaZmieniacHarmonogram() const { return FAccessHarm >= TAccess::uacEdit; }
    bool harmonogramZmieniony() const;
    QList<TPozycjaHarmonogramu> zmianyHarmonogramu() const;
    TUstawieniaPrzegladow ustawieniaZeStrony() const;

    ui::FormTasks* FZadania;
    ui::RecordList* FLista;
    ui::TableModel* FModel;
    QWidget* FPolaHarmonogramu; // the spin boxes' form
    TMPrzegladyPtr FIMPrzeglady;
    TAccess FAccess = TAccess::uacDeny;
    TAccess FAccessZd = TAccess::uacDeny;
    TAccess FAccessHarm = TAccess::uacDeny;
    bool FTypyWczytane = false;
    // The schedule and the settings as read, to tell what changed.
    QList<TPozycjaHarmonogramu> FHarmonogram;
    TUstawieniaPrzegladow FUstawienia;
    bool FUstawieniaWczytane = false;
};

// The one inspections screen while it is open; null otherwise.
extern TfrmPrzeglady* frmPrzeglady;

// Creates the inspections screen unless it is open, hands it the context (a horizon asked for by
// the start page's figures) and shows its list. The opener of TEkran::Przeglady.
void PokazPrzeglady(const TEkranKontekst& aKontekst);

} // namespace vx
