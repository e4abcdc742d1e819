/*
 * Builds the history form as two stacked pages: the record's list of changes and one entry's full
 * text. PokazHistorie sets the record through ustawRekord and brings the single form forward. The
 * refresh action loads that record's history on a worker, and opening a row fills the details page
 * from the current row. MasterButtonClick steps back from details to the list before closing, and
 * dodajHistorie gives view pages an action that opens this form for their record.
 */
#include "mobile/history/FMHistoria.h"

#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/history/Budowa.h"
#include "mobile/history/Historia.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vx {

TfrmHistoria* frmHistoria = nullptr;

namespace {
constexpr int kDesignWidth = 560;
constexpr int kDesignHeight = 640;
} // namespace

TfrmHistoria::TfrmHistoria(QWidget* parent)
    : TfrmWzorHistorii(parent, QStringLiteral("Historia zmian"), QStringLiteral("mtHistoria"),
                       historia::layoutHistorii()) {

    acView = ui::akcja(this, "acView", QStringLiteral("Szczegóły"), [this] { pokazSzczegoly(); });

    auto* uklad = new QVBoxLayout(body());
    uklad->setContentsMargins(0, 0, 0, 0);
    FStrony = new QStackedWidget;
    uklad->addWidget(FStrony);

    FTytul = new QLabel;
    FTytul->setProperty("role", QStringLiteral("heading"));
    FTytul->setWordWrap(true);
    // The title label is the page header and takes the width beside the refresh button.
    const auto lista = historia::budowa::stronaListy(FTytul, acOdswiez, "lvHistoria",
                                                     QStringLiteral("Brak zapisanych zmian"));
    FStronaListy = lista.strona;
    FPusto = lista.pusto;
    FStrony->addWidget(FStronaListy);

    FStronaSzczegolow = new QWidget;
    FStronaSzczegolow->setProperty("role", QStringLiteral("page"));
    auto* szczegoly = new QVBoxLayout(FStronaSzczegolow);
    szczegoly->setContentsMargins(10, 10, 10, 10);
    FNaglowekSzczegolow = new QLabel;
    FNaglowekSzczegolow->setProperty("role", QStringLiteral("heading"));
    FNaglowekSzczegolow->setWordWrap(true);
    szczegoly->addWidget(FNaglowekSzczegolow);
    FSzczegoly = new QPlainTextEdit;
    FSzczegoly->setObjectName(QStringLiteral("meSzczegoly"));
    FSzczegoly->setReadOnly(true);
    szczegoly->addWidget(FSzczegoly, 1);
    FStrony->addWidget(FStronaSzczegolow);

    utworzListe(lista.lista, QStringLiteral("ID_HIS"),
                {QStringLiteral("SNAGLOWEK"), QStringLiteral("SZMIANY"), {}, {}});
    FLista->setOpenAction(acView);
    FLista->setRefreshAction(acOdswiez);
    FLista->setLoadFailed([this](const QString& komunikat) {
        // What the table still holds may be another record's history: none is shown instead.
        FTabela->close();
        ui::toast(komunikat);
    });

    FZadania->bindAction(acOdswiez, [this] {
        // FKlucz > 0 keeps the form from loading before a record is set.
        return FKlucz > 0 && kontekst().ServerMethodsClient && !FZadania->busy(ui::Praca::Wczytywanie);
    });
    // Details only with a current row that has a key.
    FZadania->bindAction(acView, [this] { return FLista->currentKey() > 0; });
}

QWidget* TfrmHistoria::strona() const {
    return FStrony->currentWidget();
}

void TfrmHistoria::ustawRekord(const QString& aKod, int aKlucz, const QString& aTytul) {
    FKod = aKod;
    FKlucz = aKlucz;
    FTytul->setText(aTytul);
    // Updated for each record, so the next load uses the context's current client.
    FModelSerwisu->SetServerMethodsClient(kontekst().ServerMethodsClient);
    // A new record always starts on the list page, even if details were open.
    FStrony->setCurrentWidget(FStronaListy);
    // FKlucz changed, so the enabled states are evaluated again.
    FZadania->refreshActions();
}

void TfrmHistoria::showEvent(QShowEvent* event) {
    TfrmWzorHistorii::showEvent(event);
    // Loads on show only when pokazanie says so; PokazHistorie triggers the load itself when the
    // form was already visible.
    if (pokazanie(event, kDesignHeight, kDesignWidth)) odswiez();
}

void TfrmHistoria::MasterButtonClick() {
    if (FStrony->currentWidget() == FStronaSzczegolow) {
        FStrony->setCurrentWidget(FStronaListy);
        // Focus returns to the list, so Enter opens details again.
        FWidokListy->setFocus();
        return;
    }
    close();
}

void TfrmHistoria::odswiez() {
    // Runs while the list is loading even with the action disabled; otherwise a disabled action
    // stops it.
    if (!FLista->loading() && !acOdswiez->isEnabled()) return;
    std::shared_ptr<TMHistoria> model = FModelSerwisu;
    std::shared_ptr<MemTable> tabela = FTabela;
    // Code and key are copied, so a later ustawRekord cannot change a call already running.
    const QString kod = FKod;
    const int klucz = FKlucz;
    FPusto->hide();
    FLista->reload([model, tabela, kod, klucz] { model->Historia(*tabela, kod, klucz); },
                   [this] { FPusto->setVisible(!FTabela->isOpen() || FTabela->isEmpty()); });
}

void TfrmHistoria::pokazSzczegoly() {
    if (!acView->isEnabled()) return;
    const RecordView r = FTabela->current();
    FNaglowekSzczegolow->setText(r.value(u"SNAGLOWEK").toString());
    // The details show SZMIANYWIERSZE, while the list shows SZMIANY; an empty value gets a
    // placeholder text.
    const QString zmiany = r.value(u"SZMIANYWIERSZE").toString();
    FSzczegoly->setPlainText(zmiany.isEmpty() ? QStringLiteral("(bez zmienionych pól)") : zmiany);
    FStrony->setCurrentWidget(FStronaSzczegolow);
}

void PokazHistorie(const TEkranKontekst& aKontekst, const QString& aKod, int aKlucz, const QString& aTytul) {
    // Without a key there is nothing to show and no form opens.
    if (aKlucz <= 0) return;
    // Visibility is taken before jednaForma: an already visible form gets no show event and must
    // be refreshed below.
    const bool widoczny = frmHistoria && frmHistoria->isVisible();
    QPointer<TfrmHistoria> f = jednaForma(frmHistoria, aKontekst);
    if (!f) return;
    f->ustawRekord(aKod, aKlucz, aTytul);
    naWierzch(f);
    if (widoczny) f->acOdswiez->trigger(); // shown already: no show event loads it
}

QAction* dodajHistorie(TfrmWzorFormHead* aForma, QBoxLayout* aPasek, const QString& aKod,
                       std::function<std::pair<int, QString>()> aRekord) {
    QAction* a = ui::akcja(
        aForma, "acHistoria", QStringLiteral("Historia zmian"),
        [aForma, aKod, aRekord] {
            const auto [klucz, tytul] = aRekord();
            PokazHistorie(aForma->kontekst(), aKod, klucz, tytul);
        },
        ui::ilDark(21));
    QToolButton* b = historia::budowa::przycisk(a, "secondary");
    b->setObjectName(QStringLiteral("btnHistoria"));
    // Inserted before the last widget. With 3 widgets it goes at index 2; with an empty bar, max
    // keeps the index at 0.
    aPasek->insertWidget(std::max(0, aPasek->count() - 1), b);
    return a;
}

} // namespace vx
