/*
 * Registers the trash and journal screens and builds the trash form: a searchable list of deleted
 * entries with a footer of restore and erase buttons. Refresh loads the trash on a worker and
 * shows the empty note only for an open, empty table. Restore runs through the form's task runner,
 * and erase goes through the list's removal with a question. Both reload the list afterwards.
 * After login, the registration asks the server for the trash period.
 */
#include "mobile/history/FMKosz.h"

#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/history/Budowa.h"
#include "mobile/history/FMDziennik.h"
#include "mobile/history/Historia.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {

TfrmKosz* frmKosz = nullptr;

// The trash and the journal are one folder's two screens, each with its entry, in a group of their
// own below the daily work; only the owner and administrators are offered them.
VEXIL_EKRAN(history, &PokazKosz,
            {{.Akcja = QStringLiteral("acKosz"),
              .Tytul = QStringLiteral("Kosz"),
              .Ikona = 2,
              .Miejsca = wsStart | wsMenu,
              .Kolejnosc = 300,
              .Dla = &czyWlascicielLubAdmin,
              // Whoever deletes something is told how long the trash keeps it, not only those
              // who may open the trash.
              .PoZalogowaniu = [](const TEkranKontekst& aKontekst) {
                  // Without a client the period is left as it was.
                  if (aKontekst.ServerMethodsClient)
                      historia::ustawOkresKosza(
                          aKontekst.ServerMethodsClient->GetOkresKosza(QString::number(IDInstance)));
              }}});

// Kolejnosc 300 and 310 place the journal directly after the trash, with the same places and the
// same owner-or-administrator check.
static const TRejestracjaEkranu rejestracjaDziennika{TEkran(u"journal"),
                                                     &PokazDziennik,
                                                     {{.Akcja = QStringLiteral("acDziennik"),
                                                       .Tytul = QStringLiteral("Dziennik zmian"),
                                                       .Ikona = 21,
                                                       .Miejsca = wsStart | wsMenu,
                                                       .Kolejnosc = 310,
                                                       .Dla = &czyWlascicielLubAdmin}}};

namespace {
constexpr int kDesignWidth = 560;
constexpr int kDesignHeight = 640;
} // namespace

TfrmKosz::TfrmKosz(QWidget* parent)
    : TfrmWzorHistorii(parent, QStringLiteral("Kosz"), QStringLiteral("mtKosz"), historia::layoutKosza()) {

    acPrzywroc = ui::akcja(this, "acPrzywroc", QStringLiteral("Przywróć"), [this] { przywroc(); });
    acUsunTrwale = ui::akcja(this, "acUsunTrwale", QStringLiteral("Usuń trwale"), [this] { usunTrwale(); });

    FSzukaj = new QLineEdit;
    FSzukaj->setObjectName(QStringLiteral("edSearch"));
    FSzukaj->setPlaceholderText(QStringLiteral("Szukaj: opis, rodzaj lub kto usunął"));
    FSzukaj->setClearButtonEnabled(true);
    const auto lista =
        historia::budowa::stronaListy(FSzukaj, acOdswiez, "lvKosz", QStringLiteral("Kosz jest pusty"));
    FPusto = lista.pusto;
    auto* uklad = new QVBoxLayout(body());
    uklad->setContentsMargins(0, 0, 0, 0);
    uklad->setSpacing(0);
    uklad->addWidget(lista.strona, 1);

    auto* stopka = new QHBoxLayout;
    stopka->addStretch(1);
    stopka->addWidget(historia::budowa::przycisk(acUsunTrwale, "secondary"));
    stopka->addWidget(historia::budowa::przycisk(acPrzywroc, "button"));
    uklad->addWidget(historia::budowa::rama("bottombar", stopka, 10));

    utworzListe(lista.lista, QStringLiteral("ID_KOSZ"),
                {QStringLiteral("OPIS"), QStringLiteral("SKTO"), QStringLiteral("SRODZAJ"), {}});
    FLista->setSearchBox(FSzukaj);
    // Search matches the stored KTO, while the list shows SKTO.
    FLista->setSearchFields({QStringLiteral("OPIS"), QStringLiteral("SRODZAJ"), QStringLiteral("KTO")});
    FLista->setOpenAction(acPrzywroc); // Enter on an item: bring it back
    FLista->setRefreshAction(acOdswiez);
    // The list's delete key erases the entry permanently.
    FLista->setDeleteAction(acUsunTrwale);

    const auto wiersz = [this] { return FLista->currentKey() > 0; };
    FZadania->bindAction(acOdswiez, [this] {
        return FMozna && kontekst().ServerMethodsClient && !FZadania->busy(ui::Praca::Wczytywanie);
    });
    // Restore and erase need a current row and are blocked while the task runner is busy with
    // anything.
    FZadania->bindAction(acPrzywroc, [=, this] { return FMozna && wiersz() && !FZadania->busy(); });
    FZadania->bindAction(acUsunTrwale, [=, this] { return FMozna && wiersz() && !FZadania->busy(); });
}

void TfrmKosz::showEvent(QShowEvent* event) {
    TfrmWzorHistorii::showEvent(event);
    if (pokazanie(event, kDesignHeight, kDesignWidth) && sprawdzWlasciciela()) odswiez();
}

void TfrmKosz::odswiez() {
    // Runs while the list is loading even with the action disabled; otherwise a disabled action
    // stops it.
    if (!FLista->loading() && !acOdswiez->isEnabled()) return;
    std::shared_ptr<TMHistoria> model = FModelSerwisu;
    std::shared_ptr<MemTable> tabela = FTabela;
    FLista->reload([model, tabela] { model->Kosz(*tabela); },
                   [this] { FPusto->setVisible(FTabela->isOpen() && FTabela->isEmpty()); });
}

void TfrmKosz::przywroc() {
    if (!acPrzywroc->isEnabled()) return;
    // Key and description are read before the worker starts, since the current row may change
    // before the answer.
    const int klucz = FLista->currentKey();
    const QString opis = FTabela->current().asString(u"OPIS");
    std::shared_ptr<TMHistoria> model = FModelSerwisu;
    FZadania->run(
        ui::Praca::Zapis, [model, klucz] { return model->Przywroc(klucz); },
        [this, opis](bool przywrocony) {
            // The toast names the entry by the description taken before the call.
            if (przywrocony) ui::toast(QStringLiteral("Przywrócono z kosza: %1").arg(opis));
            // Also after a refusal: someone else may have restored or erased it meanwhile.
            odswiez();
        },
        [](const QString& komunikat) { ui::toast(komunikat); });
}

void TfrmKosz::usunTrwale() {
    if (!acUsunTrwale->isEnabled()) return;
    const QString opis = FTabela->current().asString(u"OPIS");
    std::shared_ptr<TMHistoria> model = FModelSerwisu;
    FLista->removeCurrent(
        QStringLiteral("Czy usunąć trwale \"%1\"?\nTego nie można cofnąć.").arg(opis),
        [model](int klucz) { return model->UsunTrwale(klucz); }, [this](int) { odswiez(); });
}

void PokazKosz(const TEkranKontekst& aKontekst) {
    // Only the single trash form, from jednaForma, is brought forward.
    if (QPointer<TfrmKosz> f = jednaForma(frmKosz, aKontekst)) naWierzch(f);
}

} // namespace vx
