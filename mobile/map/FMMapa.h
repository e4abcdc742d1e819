#pragma once
// The "Mapa" screen: every column of the register with a GPS position as a marker coloured by what
// is due on it, the register's search applied to the markers, a column's popup opening it in the
// register, a new event of it or the system's map; the columns without a position listed apart;
// the crew's route over chosen columns (handed over by another screen, drawn round on the map or
// the columns the search leaves) with its length, its GPX file and its route sheet.
//
// The loads run through the form's task helper; the route is planned on a worker too.
#include "mobile/map/MapView.h"
#include "mobile/map/MapaSlupy.h"
#include "mobile/screenkit/FMWzorFormHead.h"

#include <QHash>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace vx {

class MemTable;

namespace ui {
class FormTasks;
}

class TfrmMapa : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmMapa(QWidget* parent = nullptr);
    ~TfrmMapa() override;

    // What the screen was opened with: the column to centre on (IdRsr) and the columns to plan a
    // route over (Slupy), carried out once the columns are loaded.
    void otworz(const TEkranKontekst& aKontekst);

    map::MapView* mapa() const { return FMapa; }
    ui::FormTasks* zadania() const { return FZadania; }
    QLineEdit* szukaj() const { return FSzukaj; }
    // The columns loaded, those with no position among them, and the route shown (empty: none).
    const std::vector<SlupMapy>& slupy() const { return FSlupy; }
    QList<qint64> bezPozycji() const;
    const TTrasa& trasa() const { return FTrasa; }
    QLabel* opisTrasy() const { return FOpisTrasy; }

    // Plans a route over these columns (those without a position are left out) on a worker.
    void zaplanujTrase(const QList<qint64>& aKlucze);

    QAction *acOdswiez, *acBezGps, *acObszar, *acTrasaWidoczne, *acGpx, *acDrukujTrase, *acWyczyscTrase,
        *acUstawienia, *acWstecz;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void odswiez();
    void filtruj();
    void pokazBezGps();
    void otworzSlup(qint64 aKlucz);
    void dodajZdarzenie(qint64 aKlucz);
    void nawiguj(qint64 aKlucz);
    void eksportujGpx();
    void drukujTrase();
    void wyczyscTrase();
    void ustawienia();
    void wczytajUstawienia();
    void wykonajOczekujace();
    void pokazTrase();
    const SlupMapy* slup(qint64 aKlucz) const;

    ui::FormTasks* FZadania;
    map::MapView* FMapa;
    QLineEdit* FSzukaj;
    QTimer* FPauza; // the search's pause, as the register's
    QToolButton* FBezGps;
    QLabel* FOpisTrasy;
    QWidget* FPasekTrasy;
    std::vector<SlupMapy> FSlupy;
    QHash<qint64, int> FIndeks;
    std::shared_ptr<MemTable> FRejestr; // the last list loaded, searched by the register's filter
    TTrasa FTrasa;
    TUstawieniaMapy FUstawienia;
    bool FWczytane = false;
    bool FObszar = false;                       // the page draws a rectangle with the next drag
    int FCentruj = 0;                           // a column to centre on once loaded
    std::optional<QList<qint64>> FTrasaDoPlanu; // columns handed over for a route
};

// The one map form while it is open; null otherwise.
extern TfrmMapa* frmMapa;

// Creates the form unless it is open and shows it; centres on the context's column or plans a
// route over its columns. Registered as the opener of TEkran::Mapa.
void PokazMape(const TEkranKontekst& aKontekst);

} // namespace vx
