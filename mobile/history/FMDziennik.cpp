/*
 * Builds the journal form: date, user and kind filters above a searchable list, with a status line
 * below. Showing the form, or pressing Enter in a filter, leads to odswiez. It copies the filter,
 * model and table into a worker call and, when the call completes, fills the user box once and
 * writes the status line. The row filter reads FTylkoWlasciciel, which odswiez sets before each
 * reload, so that the owner's rows are kept when the owner is picked.
 */
#include "mobile/history/FMDziennik.h"

#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/history/Budowa.h"
#include "mobile/history/FMKosz.h"
#include "mobile/history/Historia.h"
#include "mobile/platform/Toast.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/screenkit/VexilLook.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vx {

// The open journal form, passed to jednaForma by PokazDziennik.
TfrmDziennik* frmDziennik = nullptr;

namespace {
// Design size handed to pokazanie on each show.
constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 640;

// The minimum of a date box stands for "no bound" and shows as empty.
QDateEdit* poleDaty(const char* aNazwa) {
    auto* d = new QDateEdit;
    d->setObjectName(QString::fromLatin1(aNazwa));
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    d->setMinimumDate(QDate(2000, 1, 1));
    // The minimum date doubles as the empty value: the blank special text shows it as nothing, and
    // granica maps it back to an invalid QDate.
    d->setSpecialValueText(QStringLiteral(" "));
    d->setDate(d->minimumDate());
    return d;
}

QDate granica(const QDateEdit* d) {
    // A date at the minimum becomes an invalid QDate, which Dziennik sends as no bound.
    return d->date() == d->minimumDate() ? QDate() : d->date();
}

QLabel* etykieta(const QString& aTekst, QWidget* aDla) {
    auto* l = new QLabel(aTekst);
    l->setProperty("role", QStringLiteral("caption"));
    // The buddy lets the label's mnemonic focus its control.
    l->setBuddy(aDla);
    return l;
}
} // namespace

TfrmDziennik::TfrmDziennik(QWidget* parent)
    : TfrmWzorHistorii(parent, QStringLiteral("Dziennik zmian"), QStringLiteral("mtDziennik"),
                       historia::layoutHistorii(), QStringLiteral("Pokaż")) {

    auto* strona = new QWidget;
    strona->setProperty("role", QStringLiteral("page"));
    auto* uklad = new QVBoxLayout(body());
    uklad->setContentsMargins(0, 0, 0, 0);
    uklad->addWidget(strona, 1);
    auto* lista = new QVBoxLayout(strona);
    lista->setContentsMargins(10, 10, 10, 10);

    FOd = poleDaty("deOd");
    FDo = poleDaty("deDo");
    FUzytkownik = new QComboBox;
    FUzytkownik->setObjectName(QStringLiteral("cbUzytkownik"));
    // Key 0 at index 0 means all users. Users loaded later are appended after it, so a later item
    // with key 0 is the owner.
    FUzytkownik->addItem(QStringLiteral("Wszyscy"), 0);
    FRodzaj = new QComboBox;
    FRodzaj->setObjectName(QStringLiteral("cbTabela"));
    // Empty code: no bound on the kind of record.
    FRodzaj->addItem(QStringLiteral("Wszystkie"), QString());
    // Each kind is shown by its historia::nazwaRzeczy name and sent as the code itself.
    for (const char* kod : {"RSR", "LWP", "RZD", "PIC", "KWP"}) {
        const QString k = QString::fromLatin1(kod);
        FRodzaj->addItem(historia::nazwaRzeczy(k), k);
    }
    FSzukaj = new QLineEdit;
    FSzukaj->setObjectName(QStringLiteral("edSearch"));
    FSzukaj->setPlaceholderText(QStringLiteral("Szukaj w pokazanych zmianach"));
    FSzukaj->setClearButtonEnabled(true);

    // Two rows of two filters each: they fit an 800 × 600 window at any scale the program offers.
    auto* filtry = new QGridLayout;
    filtry->setHorizontalSpacing(8);
    filtry->addWidget(etykieta(QStringLiteral("Od"), FOd), 0, 0);
    filtry->addWidget(FOd, 0, 1);
    filtry->addWidget(etykieta(QStringLiteral("Do"), FDo), 0, 2);
    filtry->addWidget(FDo, 0, 3);
    filtry->addWidget(etykieta(QStringLiteral("Użytkownik"), FUzytkownik), 1, 0);
    filtry->addWidget(FUzytkownik, 1, 1);
    filtry->addWidget(etykieta(QStringLiteral("Rodzaj"), FRodzaj), 1, 2);
    filtry->addWidget(FRodzaj, 1, 3);
    // The search spans three columns and leaves the fourth for the refresh button.
    filtry->addWidget(FSzukaj, 2, 0, 1, 3);
    auto* odswiez = historia::budowa::przycisk(acOdswiez, "button");
    filtry->addWidget(odswiez, 2, 3);
    filtry->setColumnStretch(1, 1);
    filtry->setColumnStretch(3, 1);
    auto* panel = new QVBoxLayout;
    panel->addLayout(filtry);
    lista->addWidget(historia::budowa::rama("panel", panel));
    ui::listToolBar(strona, {.refresh = odswiez, .search = FSzukaj});

    auto* widok = new QListView;
    widok->setObjectName(QStringLiteral("lvDziennik"));
    widok->setProperty("role", QStringLiteral("list"));
    lista->addWidget(widok, 1);
    FStan = new QLabel;
    FStan->setObjectName(QStringLiteral("lbStan"));
    FStan->setProperty("role", QStringLiteral("caption"));
    FStan->setWordWrap(true);
    FStan->setContentsMargins(8, 4, 8, 4);
    lista->addWidget(FStan);

    utworzListe(widok, QStringLiteral("ID_HIS"),
                {QStringLiteral("SNAGLOWEK"), QStringLiteral("SZMIANY"), QStringLiteral("SRZECZ"), {}});
    // The search box narrows only the rows already loaded, over the same three texts.
    FLista->setSearchBox(FSzukaj);
    FLista->setSearchFields(
        {QStringLiteral("SNAGLOWEK"), QStringLiteral("SZMIANY"), QStringLiteral("SRZECZ")});
    FLista->setRefreshAction(acOdswiez);

    // Enter in a filter shows the journal with it.
    for (QWidget* w : std::initializer_list<QWidget*>{FOd, FDo, FUzytkownik, FRodzaj})
        w->installEventFilter(this);
    // The owner's key is 0, which the server reads as "every user": the owner's own changes are
    // picked out of the answer here.
    FLista->setRowFilter([this](const QString&, const MemTable& t) -> std::function<bool(const RecordView&)> {
        // Without the owner pick every row passes. Otherwise the field index is looked up once per
        // table, not once per row.
        if (!FTylkoWlasciciel) return [](const RecordView&) { return true; };
        const int pole = t.fieldIndex(u"ID_TUH");
        // A null ID_TUH is excluded explicitly, so that only a stored 0 counts as the owner.
        return [pole](const RecordView& r) { return !r.isNull(pole) && r.value(pole).toInt() == 0; };
    });

    // Refresh is enabled only when FMozna is set, a server client exists and no load is running.
    FZadania->bindAction(acOdswiez, [this] {
        return FMozna && kontekst().ServerMethodsClient && !FZadania->busy(ui::Praca::Wczytywanie);
    });
}

TFiltrDziennika TfrmDziennik::filtr() const {
    TFiltrDziennika f;
    f.Od = granica(FOd);
    f.Do = granica(FDo);
    f.IdTuh = FUzytkownik->currentData().toInt();
    f.Tabela = FRodzaj->currentData().toString();
    return f;
}

void TfrmDziennik::showEvent(QShowEvent* event) {
    TfrmWzorHistorii::showEvent(event);
    const bool pierwszy = !FPokazany;
    // pierwszy is captured before pokazanie is called, so the widths below are set only on the
    // first show.
    if (!pokazanie(event, kDesignHeight, kDesignWidth)) return;
    if (pierwszy) {
        // A date box keeps room for a whole date when the window is narrow.
        for (QDateEdit* d : {FOd, FDo})
            d->setMinimumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("88.88.8888")) +
                               3 * d->fontMetrics().height());
    }
    // Loads only when sprawdzWlasciciela passes.
    if (sprawdzWlasciciela()) odswiez();
}

bool TfrmDziennik::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both the main and the keypad Enter trigger the refresh. Returning true keeps the key
        // from reaching the control.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            acOdswiez->trigger();
            return true;
        }
    }
    return TfrmWzorHistorii::eventFilter(watched, event);
}

void TfrmDziennik::odswiez() {
    // Runs while the list is already loading, even with the action disabled; otherwise a disabled
    // action stops it.
    if (!FLista->loading() && !acOdswiez->isEnabled()) return;
    TFiltrDziennika f = filtr();
    // A reversed range is refused with a toast and no request is made.
    if (f.Od.isValid() && f.Do.isValid() && f.Od > f.Do) {
        ui::toast(QStringLiteral("Data \"Od\" jest późniejsza niż data \"Do\""));
        return;
    }
    // Index 0 is also key 0 but means everyone. Only a later item with key 0, the owner, turns on
    // the local owner filter.
    FTylkoWlasciciel = FUzytkownik->currentIndex() > 0 && f.IdTuh == 0;
    // Copies for the worker, so it never reads the form's members.
    std::shared_ptr<TMHistoria> model = FModelSerwisu;
    std::shared_ptr<MemTable> tabela = FTabela;
    // Users are fetched together with the journal only until one result has arrived; after that
    // the box keeps its items.
    const bool uzytkownicy = !FUzytkownicyWczytani;
    FStan->clear();
    FLista->reload(
        [model, tabela, f, uzytkownicy] {
            model->Dziennik(*tabela, f);
            // Counted here, before the list's filters apply: the limit is the answer's.
            return std::make_pair(tabela->recordCount(),
                                  uzytkownicy ? model->Uzytkownicy() : QList<QPair<int, QString>>());
        },
        [this, uzytkownicy](const std::pair<int, QList<QPair<int, QString>>>& wynik) {
            if (uzytkownicy) {
                FUzytkownicyWczytani = true;
                for (const auto& [id, nazwa] : wynik.second)
                    FUzytkownik->addItem(nazwa, id);
            }
            // A closed table counts as zero shown rows.
            const int n = FTabela->isOpen() ? FTabela->recordCount() : 0; // the rows shown
            // When the answer reached the limit, the note gives the answer's count even if the
            // owner filter or search kept fewer. Otherwise it gives the shown count n, or the
            // empty note when n is 0.
            FStan->setText(wynik.first >= historia::kLimitDziennika
                               ? QStringLiteral("Pokazano %1 najnowszych zmian. Starsze zobaczysz, "
                                                "zawężając daty, użytkownika lub rodzaj.")
                                     .arg(wynik.first)
                           : n == 0 ? QStringLiteral("Brak zmian dla tych filtrów")
                                    : QStringLiteral("Zmian: %1").arg(n));
        });
}

void PokazDziennik(const TEkranKontekst& aKontekst) {
    if (QPointer<TfrmDziennik> f = jednaForma(frmDziennik, aKontekst)) naWierzch(f);
}

} // namespace vx
