/*
 * Runs the profile editor. PokazEProfil hands the one editor its service and user record and wires
 * the caller's after-save slot, and each show fills the fields from that record. Zapisz sends the
 * two names on a worker through FZadania; only once the server takes them are they written into
 * the record, profilZapisany() emitted and the editor closed. A refusal becomes a toast and leaves
 * the editor and the record as they were.
 */
#include "mobile/profile/fmEProfil.h"

#include "mobile/core/FNTabela.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/PageLook.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_fmEProfil.h"

#include <QAction>
#include <QPushButton>

namespace vx {

TfrmEProfil* frmEProfil = nullptr;

namespace {
constexpr int kDesignWidth = 520;
constexpr int kDesignHeight = 640;
} // namespace

VEXIL_EKRAN(profile, &PokazEProfil);

TfrmEProfil::TfrmEProfil(QWidget* parent)
    : TfrmWzorFormHead(parent), FUi(uiFormy<Ui::TfrmEProfil>()), FZadania(new ui::FormTasks(this)) {
    FUi->setupUi(body());
    ustawTytul(QStringLiteral("Edycja profilu"));

    acZapisz = new QAction(QStringLiteral("Zapisz"), this);
    acZapisz->setObjectName(QStringLiteral("acZapisz"));
    acAnuluj = new QAction(QStringLiteral("Anuluj"), this);
    acAnuluj->setObjectName(QStringLiteral("acAnuluj"));
    connect(acZapisz, &QAction::triggered, this, [this] { acZapiszExecute(); });
    connect(acAnuluj, &QAction::triggered, this, &QWidget::close);
    connect(FUi->btnZapisz, &QPushButton::clicked, acZapisz, &QAction::trigger);
    // The button mirrors the action, so whatever disables acZapisz disables the button too.
    connect(acZapisz, &QAction::enabledChanged, FUi->btnZapisz, &QWidget::setEnabled);
    connect(FUi->btnAnuluj, &QPushButton::clicked, acAnuluj, &QAction::trigger);
    ui::editPage(FUi->gplEProfilWidget, FUi->btnAnuluj, FUi->btnZapisz);
    // Zapisz stays enabled only while no Zapis task of this form is busy, which keeps a second
    // click from sending a second save.
    FZadania->bindAction(acZapisz, [this] { return !FZadania->busy(ui::Praca::Zapis); });

    // The design size is passed height first, then width.
    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
}

void TfrmEProfil::showEvent(QShowEvent* event) {
    TfrmWzorFormHead::showEvent(event);
    // Runs after the base show, on every show, so a reopened editor shows the record's current
    // names.
    FormShow();
}

void TfrmEProfil::FormShow() {
    if (!FPolaLUZ) return;
    FUi->edLogin->setText(FPolaLUZ->LOGIN);
    FUi->edEmail->setText(FPolaLUZ->EMAIL);
    FUi->edImie->setText(FPolaLUZ->IMIE);
    FUi->edNazwisko->setText(FPolaLUZ->NAZWISKO);
    QString nazwa;
    if (FMobileKelvo) FMobileKelvo->NazwaGrupy(FPolaLUZ->GRUPA, nazwa);
    FUi->edGrupa->setText(nazwa);
    // Without a service the department call is skipped, so clearing keeps the group name out of
    // edDzial.
    nazwa.clear();
    if (FMobileKelvo) FMobileKelvo->NazwaDzialu(FPolaLUZ->ID_DZL, nazwa);
    FUi->edDzial->setText(nazwa);
}

void TfrmEProfil::acZapiszExecute() {
    if (!FPolaLUZ) return;
    // Empty names are allowed: a user may remove them.
    const QString imie = FUi->edImie->text();
    const QString nazwisko = FUi->edNazwisko->text();
    // Everything the worker needs is copied here on the UI thread; the worker lambda touches no
    // widget.
    TServerMethodsClient* client = FServerMethodsClient;
    const QString idInst = QString::number(IDInstance);
    const QString idTuh = QString::number(FPolaLUZ->ID_TUH);
    FZadania->run(
        ui::Praca::Zapis,
        [client, idInst, idTuh, imie, nazwisko] {
            if (!client) throw Error(QStringLiteral("Brak połączenia z serwerem"));
            client->UpdateProfil(idInst, idTuh, imie, nazwisko);
        },
        [this, imie, nazwisko] {
            // Only names the server took reach the record: a refused save keeps what it has.
            FPolaLUZ->IMIE = imie;
            FPolaLUZ->NAZWISKO = nazwisko;
            // The record holds the new names before the signal, so a listener can read them from
            // it; the editor closes only afterwards.
            emit profilZapisany();
            close();
        },
        [this](const QString& error) {
            if (FMobileKelvo)
                FMobileKelvo->Toast(error);
            else
                ui::toast(error);
        });
}

void PokazEProfil(const TEkranKontekst& aKontekst) {
    QPointer<TfrmEProfil> form = jednaForma(frmEProfil, aKontekst);
    form->setMobileKelvo(aKontekst.Serwis);
    form->setPolaLUZ(aKontekst.Pola);
    // The newest opening's listener; an editor reopened by another caller reports to that one.
    QObject::disconnect(frmEProfil, SIGNAL(profilZapisany()), nullptr, nullptr);
    // The connection's context is the caller's window when one is given, else the editor itself,
    // so the connection ends when that object is destroyed.
    if (aKontekst.PoZapisie)
        QObject::connect(frmEProfil, &TfrmEProfil::profilZapisany,
                         aKontekst.Okno ? aKontekst.Okno : frmEProfil, aKontekst.PoZapisie);
    przedOtwarciem();
    // The QPointer is null here when the editor was destroyed in the meantime; then nothing is
    // shown.
    if (!form) return;
    form->form().tcProfil->setCurrentWidget(form->form().tiEProfil);
    naWierzch(form);
}

} // namespace vx
