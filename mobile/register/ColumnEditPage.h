#pragma once
// The edit page of one column in the register: its controls (GPS, mounting date with "no date",
// the type and power supply lists the firm has used, remarks behind "Więcej"), the column record
// shown and read back, the checks before a save, the lists and the record loaded on a worker, and
// the identifying number proposed from the mounting year. The register keeps the operation, the
// save and where the page goes afterwards; the page works on the register's record.
#include "mobile/register/CMRejestr.h"

#include <QObject>
#include <functional>

class QWidget;

namespace Ui {
class TfrmRejestr;
}

namespace vx {

namespace ui {
class FormTasks;
}

class ColumnEditPage : public QObject {
    Q_OBJECT
public:
    ColumnEditPage(QWidget* aForma, Ui::TfrmRejestr& aUi, ui::FormTasks* aZadania, IMRejestrPtr aModel,
                   TPolaRSR& aPola);

    // Loads the lists and the column aIdRsr (none for a new one) into the record and the page, then
    // aGotowe (the register shows the page); a column gone meanwhile is an error.
    void wczytaj(TOper aOper, int aIdRsr, std::function<void()> aGotowe);
    // The page empty, as the register opens.
    void wyczysc();
    void pokaz(const TPolaRSR& aPola);
    void pobierz(TPolaRSR& aPola);
    bool sprawdz();
    // The number of the typed or kept sequence number in the mounting year, a new one drawn when
    // there is none.
    void proponujNumer();
    void czyscNumer();

private:
    QWidget* FForma;
    Ui::TfrmRejestr& FUi;
    ui::FormTasks* FZadania;
    IMRejestrPtr FIMRejestr;
    TPolaRSR& FPolaRSR;
};

} // namespace vx
