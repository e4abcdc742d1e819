/*
 * Runs the profile editor as one shared window: PokazEProfil creates it on first use and hands it
 * the proxy, the service and the user record, and each showing refills the fields from that
 * record. Saving writes the names into the record, then sends them to the server in a background
 * task while the save action is disabled. On success the main window's profile is refreshed and
 * the editor closes; on failure the error is shown as a toast and the editor stays open.
 */
#include "mobile/start/fmEProfil.h"

#include "mobile/core/FNTabela.h"
#include "mobile/platform/TaskRunner.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/CASCursor.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/ScreenOpeners.h"
#include "mobile/start/VexilLook.h"
#include "ui_fmEProfil.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>

namespace vx {

TfrmEProfil* frmEProfil = nullptr;

namespace {
constexpr int kDesignWidth = 520;
constexpr int kDesignHeight = 640;
} // namespace

TfrmEProfil::TfrmEProfil(QWidget* parent) : TfrmWzorFormHead(parent), FUi(new Ui::TfrmEProfil) {
    FUi->setupUi(body());
    setWindowTitle(QStringLiteral("Edycja profilu"));
    DetailLabel->setText(QStringLiteral("Edycja profilu"));

    acZapisz = new QAction(QStringLiteral("Zapisz"), this);
    acZapisz->setObjectName(QStringLiteral("acZapisz"));
    acAnuluj = new QAction(QStringLiteral("Anuluj"), this);
    acAnuluj->setObjectName(QStringLiteral("acAnuluj"));
    connect(acZapisz, &QAction::triggered, this, [this] { acZapiszExecute(); });
    connect(acAnuluj, &QAction::triggered, this, &QWidget::close);
    connect(FUi->btnZapisz, &QPushButton::clicked, acZapisz, &QAction::trigger);
    // The button follows the action's enabled state, so disabling acZapisz during a save disables
    // the button too.
    connect(acZapisz, &QAction::enabledChanged, FUi->btnZapisz, &QWidget::setEnabled);
    connect(FUi->btnAnuluj, &QPushButton::clicked, acAnuluj, &QAction::trigger);
    FUi->btnZapisz->setIcon(ui::ilWhite(1));

    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
}

TfrmEProfil::~TfrmEProfil() {
    // The global is cleared only when it points at this instance.
    if (frmEProfil == this) frmEProfil = nullptr;
    delete FUi;
}

void TfrmEProfil::showEvent(QShowEvent* event) {
    TfrmWzorFormHead::showEvent(event);
    FormShow();
}

void TfrmEProfil::FormShow() {
    // Without a user record the fields keep whatever they showed before.
    if (!FPolaLUZ) return;
    FUi->edLogin->setText(FPolaLUZ->LOGIN);
    FUi->edEmail->setText(FPolaLUZ->EMAIL);
    FUi->edImie->setText(FPolaLUZ->IMIE);
    FUi->edNazwisko->setText(FPolaLUZ->NAZWISKO);
    QString nazwa;
    // The group and department names are looked up through the service; without a service those
    // fields are left empty.
    if (FMobileKelvo) FMobileKelvo->NazwaGrupy(FPolaLUZ->GRUPA, nazwa);
    FUi->edGrupa->setText(nazwa);
    nazwa.clear();
    if (FMobileKelvo) FMobileKelvo->NazwaDzialu(FPolaLUZ->ID_DZL, nazwa);
    FUi->edDzial->setText(nazwa);
}

void TfrmEProfil::acZapiszExecute() {
    if (!FPolaLUZ) return;
    // Empty names are allowed: a user may remove them.
    const QString imie = FUi->edImie->text();
    const QString nazwisko = FUi->edNazwisko->text();
    // The record takes the new names before the server answers, so a failed save still leaves them
    // in the record.
    FPolaLUZ->IMIE = imie;
    FPolaLUZ->NAZWISKO = nazwisko;
    TServerMethodsClient* client = FServerMethodsClient;
    // The ids and names are copied now, so the background task reads neither the form nor the
    // record.
    const QString idInst = QString::number(IDInstance);
    const QString idTuh = QString::number(FPolaLUZ->ID_TUH);
    auto cursor = TASCursor::ASCursor(this);
    acZapisz->setEnabled(false);
    ui::runTask(
        this,
        [client, idInst, idTuh, imie, nazwisko] {
            // A missing proxy becomes an error, which the failure handler shows as a toast.
            if (!client) throw Error(QStringLiteral("Brak połączenia z serwerem"));
            client->UpdateProfil(idInst, idTuh, imie, nazwisko);
        },
        [this, cursor] {
            cursor->ASCursorClose();
            acZapisz->setEnabled(true);
            if (frmStart) frmStart->UpdateProfil();
            close();
        },
        [this, cursor](const QString& error) {
            cursor->ASCursorClose();
            acZapisz->setEnabled(true);
            if (FMobileKelvo)
                FMobileKelvo->Toast(error);
            else
                ui::toast(error);
        });
}

void PokazEProfil(TServerMethodsClient* aServerMethodsClient, IMobileVXSerwisPtr aSerwis,
                  TPolaLUZ* aPolaLUZ) {
    QCoreApplication::processEvents();
    // The editor is reused while it exists; its destructor sets frmEProfil back to null.
    if (!frmEProfil) frmEProfil = new TfrmEProfil(nullptr);
    frmEProfil->setServerMethodsClient(aServerMethodsClient);
    frmEProfil->setMobileKelvo(std::move(aSerwis));
    frmEProfil->setPolaLUZ(aPolaLUZ);
    QCoreApplication::processEvents();
    // Opens on the profile page whichever page was current before.
    frmEProfil->form().tcProfil->setCurrentWidget(frmEProfil->form().tiEProfil);
    frmEProfil->show();
    frmEProfil->raise();
    frmEProfil->activateWindow();
}

void zarejestrujEProfil() {
    zarejestrujEkran(TEkran::EProfil,
                     [](const TEkranKontekst& k) { PokazEProfil(k.ServerMethodsClient, k.Serwis, k.Pola); });
}

} // namespace vx
