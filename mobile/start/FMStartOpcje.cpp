// The main window's options page, the progress bar of the self-update, the update page and the
// profile page.
#include "mobile/start/FMStartOpcje.h"

#include "mobile/start/FMStart.h"

#include "dataset/convert.h"
#include "dataset/errors.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "ui_FMStart.h"
#include "wire/wire.h"

#include <QSignalBlocker>
#include <cmath>

namespace vx {

double skalaZPozycji(int aPozycja) {
    return roundTo((aPozycja - 1) / 10.0, 1) + 1;
}

// This is the inverse of the scale-to-position step: scale 1.4 gives (0.4 × 10) + 1 = 5.
// std::lround absorbs binary error such as 4.9999 so that it still lands on 5.
int pozycjaZeSkali(double aSkala) {
    return int(std::lround((aSkala - 1) * 10 + 1));
}

void TfrmStart::UpdateProfil() {
    if (!PolaLUZ) return;
    FUi->lbiPImie->setText(PolaLUZ->IMIE);
    FUi->lbiPNazwisko->setText(PolaLUZ->NAZWISKO);
}

void TfrmStart::OtworzStroneAktualizacji(const QString&) {}

// A start call with a positive total records it and resets the bar to a 0–100 percentage; a start
// with zero or less is ignored. A progress call before any valid start also does nothing. Progress
// is computed in double, so position × 100 cannot overflow qint64, and it is truncated: 512 of
// 2048 gives 25.
void TfrmStart::SetPbStart(TStartPB aTyp, qint64 aMaxPos, const QString&, qint64 aPosition) {
    if (aTyp == TStartPB::asspbStart) {
        if (aMaxPos <= 0) return;
        FUi->pbStart->show();
        FMaxPos = aMaxPos;
        FUi->pbStart->setMaximum(100);
        FUi->pbStart->setValue(0);
    } else if (FMaxPos > 0) {
        FUi->pbStart->setValue(int(std::trunc(double(aPosition) * 100 / double(FMaxPos))));
    }
}

void TfrmStart::SetPbStop() {
    FUi->pbStart->setValue(0);
    FUi->pbStart->hide();
}

// The connection parameters and the user record are saved together; an Error from the store
// becomes a toast instead of propagating.
void TfrmStart::zapiszUstawienia() {
    try {
        dmTabela->ZapiszParam(ParamPort, ParamSerwer, ParamProtokol, ParamDeviceID, *PolaLUZ);
    } catch (const Error& e) {
        FIMobileVXSerwis->Toast(e.message()); // what the user typed stays in the form and the record
    }
}

// The window returns to the first tab even if saving failed, since the failure has already been
// shown as a toast.
void TfrmStart::acOpcjeZapiszExecute() {
    zapiszUstawienia();
    FUi->tcMain->setCurrentIndex(0);
}

void TfrmStart::acOpcjeExecute() {
    FUi->tiOpcje->wypelnij();
    PokazStrone(FUi->tiOpcje);
}

void TStronaOpcji::przygotuj(const TUslugiStartu& aUslugi) {
    TCzescStartu::przygotuj(aUslugi);
    u().cbProtokol->addItems({QStringLiteral("tcp/ip"), QStringLiteral("http")});
    connect(u().sbSkalowanie, &QSpinBox::valueChanged, this,
            [this](int aPozycja) { emit skalaZmieniona(skalaZPozycji(aPozycja)); });
}

void TStronaOpcji::podepnijPolacz(QAction* aPolacz) {
    u().btnPolacz->setText(aPolacz->text());
    ui::podepnij(u().btnPolacz, aPolacz);
}

void TStronaOpcji::skaluj(double aSkala) {
    jednaSzerokosc({u().labSerwer, u().labPort, u().labProtokol, u().labSkalowanie}, aSkala);
}

// A failed read is reported but does not stop the page from filling with whatever values are
// currently held.
void TStronaOpcji::wypelnij() {
    try {
        dmTabela->CzytajParam(*PolaLUZ);
    } catch (const Error& e) {
        F.serwis->Toast(e.message());
    }
    // The desktop names no phone permissions and grants the request.
    const QStringList granted{FPermissionReadPhoneNumbers, FPermissionReadPhoneState};
    if (granted.size() == 2)
        F.serwis->GetPhoneNumber(FPhoneNumber);
    else
        F.serwis->Toast(
            QStringLiteral("Nie można pobrać numeru telefonu z powodu braku odpowiednich uprawnień"));

    Ui::TfrmStart& k = u();
    // findText returns -1 for a protocol not in the list, and this leaves the combo box with no
    // selection.
    k.cbProtokol->setCurrentIndex(k.cbProtokol->findText(ParamProtokol, Qt::MatchExactly));
    k.edSerwer->setText(ParamSerwer);
    k.edPort->setText(ParamPort);
    k.meInfoDevice->clear();
    k.meInfoDevice->appendPlainText(QStringLiteral("Wersja App Win: ") + F.serwis->WersjaWin());
    {
        // The blocker keeps this programmatic value from emitting skalaZmieniona, which would
        // otherwise apply a scale the user never chose.
        const QSignalBlocker detached(k.sbSkalowanie);
        k.sbSkalowanie->setValue(pozycjaZeSkali(ParamSkala));
    }
    k.sbSkalowanie->show();
}

void TfrmStart::wypelnijProfil() {
    if (!PolaLUZ) return;
    Ui::TfrmStart& u = *FUi;
    // The users entry is shown only when ID_TUH is 0.
    u.lbiPUsers->setVisible(PolaLUZ->ID_TUH == 0);
    u.lbiPLogin->setText(PolaLUZ->LOGIN);
    u.lbiPEmail->setText(PolaLUZ->EMAIL);
    u.lbiPNazwisko->setText(PolaLUZ->NAZWISKO);
    u.lbiPImie->setText(PolaLUZ->IMIE);
    u.labPKonto->setText(PolaLUZ->EMAIL);
    QString nazwa;
    FIMobileVXSerwis->NazwaGrupy(PolaLUZ->GRUPA, nazwa);
    u.lbiPTypUser->setText(nazwa);
    // The name is cleared between the two lookups, so a department lookup that writes nothing
    // cannot show the group's name.
    nazwa.clear();
    FIMobileVXSerwis->NazwaDzialu(PolaLUZ->ID_DZL, nazwa);
    u.lbiPDzial->setText(nazwa);
}

} // namespace vx
