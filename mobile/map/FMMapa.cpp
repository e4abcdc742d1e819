/*
 * Builds and runs the map screen: a search box, a colour legend, the map view and a route bar that
 * shows only while there is a route or a rectangle hint. A load runs through FormTasks on a
 * worker, which fills a fresh register table and joins it with the inspection dates into SlupMapy.
 * On the UI thread the result replaces FSlupy, rebuilds FIndeks (key to position in FSlupy) and
 * the markers, reapplies the search, and then carries out the centring and route handed in by
 * otworz. Each action's enabled state comes from a predicate bound to FormTasks, and most handlers
 * recheck it before acting. Routes are planned on a worker, and pokazTrase trims them to the
 * columns still loaded.
 */
#include "mobile/map/FMMapa.h"

#include "dataset/errors.h"
#include "dataset/memtable.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/DecimalInput.h"
#include "mobile/platform/FlowLayout.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/register/CMRejestr.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/PageLook.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vx {

// Set only by PokazMape; the destructor resets it only while it still points at the form being
// destroyed.
TfrmMapa* frmMapa = nullptr;

// Ties PokazMape to this screen's action entry; Miejsca combines the start and menu placements.
VEXIL_EKRAN(map, &PokazMape,
            {{.Akcja = QStringLiteral("acMapa"),
              .Tytul = QStringLiteral("Mapa"),
              .TytulMenu = QStringLiteral("Mapa słupów"),
              .Ikona = 20,
              .Miejsca = wsStart | wsMenu,
              .Kolejnosc = 15}});

namespace {
// Design size handed to UstawSkale on the first show, height first.
constexpr int kDesignWidth = 900;
constexpr int kDesignHeight = 700;
// Delay after the last keystroke before the search is applied to the markers.
constexpr int kPauzaSzukaniaMs = 500;
const QString kFiltrGpx = QStringLiteral("Pliki GPX (*.gpx)");

// "1 słup", "3 słupy", "5 słupów", "22 słupy", "112 słupów".
QString slupow(qsizetype n) {
    // Polish plural: 1 gives "słup"; 22 gives j=2 and d=22, so "słupy"; 12 gives j=2 but d=12, so
    // "słupów"; 21 gives j=1, so "słupów".
    const qsizetype j = n % 10, d = n % 100;
    const char* forma = n == 1 ? "słup" : (j >= 2 && j <= 4 && (d < 12 || d > 14)) ? "słupy" : "słupów";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(forma));
}

// What a load brings back from the worker.
struct Wczytane {
    // Shared, so the UI thread takes over the worker's table, and the previous table stays intact
    // while the load runs.
    std::shared_ptr<MemTable> rejestr;
    std::vector<SlupMapy> slupy;
};

// A legend's entry: the marker's colour and what it means.
QLabel* legenda(QWidget* parent, const char* kolor, const QString& tekst) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    // The text is HTML-escaped because the label renders rich text; the colour goes in as given.
    l->setText(QStringLiteral("<span style=\"color:%1; font-size:16px\">●</span> %2")
                   .arg(QLatin1String(kolor), tekst.toHtmlEscaped()));
    return l;
}

} // namespace

// FRejestr starts as an empty table, so *FRejestr never dereferences null before the first load
// replaces it.
TfrmMapa::TfrmMapa(QWidget* parent)
    : TfrmWzorFormHead(parent), FZadania(new ui::FormTasks(this)),
      FRejestr(std::make_shared<MemTable>(QStringLiteral("mtRejestr"))) {
    setObjectName(QStringLiteral("frmMapa"));
    setWindowTitle(QStringLiteral("Mapa słupów"));
    DetailLabel->setText(QStringLiteral("Mapa"));
    // Must come before FMapa is created, since kafleMapy(FUstawienia) picks its tiles.
    wczytajUstawienia();

    acOdswiez = ui::akcja(this, "acOdswiez", QStringLiteral("Odśwież"), [this] { odswiez(); });
    acOdswiez->setShortcut(QKeySequence(Qt::Key_F5));
    acOdswiez->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acOdswiez);
    acBezGps = ui::akcja(this, "acBezGps", QStringLiteral("Słupy bez GPS"), [this] { pokazBezGps(); });
    acObszar = ui::akcja(this, "acObszar", QStringLiteral("Trasa z obszaru"), [this] {
        // Rechecks the bound condition (loaded, columns present, no other job) before entering
        // rectangle mode.
        if (!acObszar->isEnabled()) return;
        FOpisTrasy->setText(QStringLiteral("Zaznacz myszą prostokąt wokół słupów trasy (Esc: rezygnacja)."));
        FPasekTrasy->show();
        // The map later emits areaSelectionChanged and areaSelected, which are handled further
        // down in this constructor.
        FMapa->startAreaSelection();
    });
    acTrasaWidoczne = ui::akcja(this, "acTrasaWidoczne", QStringLiteral("Trasa ze znalezionych"), [this] {
        if (!acTrasaWidoczne->isEnabled()) return;
        const QString tekst = FSzukaj->text();
        // Uses the same filter as filtruj, so the route covers exactly the columns the search
        // leaves, in register order; zaplanujTrase then drops duplicates and columns without a
        // position.
        const auto filtr = filtrRejestru(tekst, *FRejestr);
        QList<qint64> klucze;
        for (int i = 0; i < FRejestr->recordCount(); ++i) {
            const RecordView r = FRejestr->record(i);
            if (filtr(r)) klucze.append(r.asInteger(u"ID_RSR"));
        }
        zaplanujTrase(klucze);
    });
    acGpx = ui::akcja(this, "acGpx", QStringLiteral("Eksportuj GPX"), [this] { eksportujGpx(); });
    acDrukujTrase =
        ui::akcja(this, "acDrukujTrase", QStringLiteral("Drukuj trasę"), [this] { drukujTrase(); });
    acWyczyscTrase =
        ui::akcja(this, "acWyczyscTrase", QStringLiteral("Wyczyść trasę"), [this] { wyczyscTrase(); });
    acUstawienia =
        ui::akcja(this, "acUstawienia", QStringLiteral("Ustawienia mapy"), [this] { ustawienia(); });
    // Keys typed on the map go to the web page, not to this form: Esc is a shortcut, so it also
    // ends the drawing of a rectangle there, or else leaves the screen.
    acWstecz = ui::akcja(this, "acWstecz", QStringLiteral("Wstecz"), [this] {
        // FObszar mirrors the page's rectangle mode, so Esc cancels the drawing first and leaves
        // the screen only on a later press.
        if (FObszar)
            FMapa->cancelAreaSelection();
        else
            MasterButtonClick();
    });
    acWstecz->setShortcut(QKeySequence(Qt::Key_Escape));
    // With this context Esc works while focus is inside any child, the map included.
    acWstecz->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acWstecz);

    // The list tool bar over the legend and the map; the map takes the rest.
    auto* uklad = new QVBoxLayout(body());
    FSzukaj = new QLineEdit(body());
    FSzukaj->setObjectName(QStringLiteral("edSearch"));
    FSzukaj->setPlaceholderText(QStringLiteral("Szukaj: numer, miejscowość, ulica"));
    FSzukaj->setClearButtonEnabled(true);
    FSzukaj->setMinimumWidth(160);
    auto* odswiez = ui::barTool(body(), "btnOdswiez", acOdswiez, 15);
    FBezGps = ui::barTool(body(), "btnBezGps", acBezGps, 20);
    // The count of columns without a position is worth reading without pointing at it.
    FBezGps->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ui::listToolBar(body(), {.refresh = odswiez,
                             .search = FSzukaj,
                             .tools = {FBezGps, ui::barTool(body(), "btnObszar", acObszar, 23),
                                       ui::barTool(body(), "btnTrasaWidoczne", acTrasaWidoczne, 25),
                                       ui::barTool(body(), "btnUstawienia", acUstawienia, 7)}});

    auto* opis = new QWidget(body());
    auto* flowOpis = new ui::FlowLayout(opis, 12);
    flowOpis->setContentsMargins(8, 4, 8, 4);
    flowOpis->addWidget(legenda(opis, "#d32f2f", QStringLiteral("po terminie")));
    flowOpis->addWidget(legenda(opis, "#f57c00", QStringLiteral("w ciągu 7 dni")));
    flowOpis->addWidget(legenda(opis, "#388e3c", QStringLiteral("w terminie")));
    flowOpis->addWidget(legenda(opis, "#757575", QStringLiteral("bez terminu")));
    uklad->addWidget(opis);

    // Stretch 1 gives the map all height left over by the tool bar, legend and route bar.
    FMapa = new map::MapView(body(), kafleMapy(FUstawienia));
    FMapa->setObjectName(QStringLiteral("mapView"));
    FMapa->setMinimumSize(200, 150);
    uklad->addWidget(FMapa, 1);

    FPasekTrasy = new QFrame(body());
    FPasekTrasy->setObjectName(QStringLiteral("paTrasa"));
    FPasekTrasy->setProperty("role", QStringLiteral("bottombar"));
    auto* flowTrasy = new ui::FlowLayout(FPasekTrasy, 6);
    flowTrasy->setContentsMargins(8, 4, 8, 4);
    FOpisTrasy = new QLabel(FPasekTrasy);
    FOpisTrasy->setObjectName(QStringLiteral("labTrasa"));
    FOpisTrasy->setMinimumHeight(30);
    flowTrasy->addWidget(FOpisTrasy);
    flowTrasy->addWidget(ui::barTool(FPasekTrasy, "btnGpx", acGpx, 22));
    flowTrasy->addWidget(ui::barTool(FPasekTrasy, "btnDrukujTrase", acDrukujTrase, 9));
    flowTrasy->addWidget(ui::barTool(FPasekTrasy, "btnWyczyscTrase", acWyczyscTrase, 12));
    // Hidden until pokazTrase finds a route, or until rectangle mode puts its hint here.
    FPasekTrasy->hide();
    uklad->addWidget(FPasekTrasy);

    // The search applies after a pause, or at once on Enter.
    FPauza = new QTimer(this);
    FPauza->setSingleShot(true);
    FPauza->setInterval(kPauzaSzukaniaMs);
    connect(FPauza, &QTimer::timeout, this, [this] { filtruj(); });
    // textEdited fires only for typing, and each keystroke restarts the single-shot timer, so
    // filtruj runs 500 ms after the last key.
    connect(FSzukaj, &QLineEdit::textEdited, FPauza, qOverload<>(&QTimer::start));
    // textChanged also fires for the clear button and other programmatic changes, so emptied text
    // drops the filter at once.
    connect(FSzukaj, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.isEmpty()) filtruj(); // the clear button
    });
    connect(FSzukaj, &QLineEdit::returnPressed, this, [this] {
        // Stopping the pending timer keeps the filter from running a second time after Enter.
        FPauza->stop();
        filtruj();
    });

    connect(FMapa, &map::MapView::openRequested, this, &TfrmMapa::otworzSlup);
    connect(FMapa, &map::MapView::addEventRequested, this, &TfrmMapa::dodajZdarzenie);
    connect(FMapa, &map::MapView::navigateRequested, this, &TfrmMapa::nawiguj);
    connect(FMapa, &map::MapView::areaSelectionChanged, this, [this](bool on) {
        // When the mode ends, whether drawn or cancelled, pokazTrase replaces the hint: it hides
        // the bar when there is no route, or restores the route's text.
        FObszar = on;
        if (!on) pokazTrase(); // the hint gives way to the route there was
    });
    connect(FMapa, &map::MapView::areaSelected, this, [this](const QList<qint64>& klucze) {
        if (klucze.isEmpty())
            ui::toast(QStringLiteral("W zaznaczonym obszarze nie ma słupów."));
        else
            zaplanujTrase(klucze);
    });

    // True only after at least one load has finished and while no new load runs; the actions that
    // need columns build on it.
    const auto wczytane = [this] { return FWczytane && !FZadania->busy(ui::Praca::Wczytywanie); };
    FZadania->bindAction(acOdswiez, [this] {
        // Refresh needs a server client, register access not denied, and no load already running.
        return kontekst().ServerMethodsClient && dostep(wire::ScreenRegister) != TAccess::uacDeny &&
               !FZadania->busy(ui::Praca::Wczytywanie);
    });
    // bezPozycji scans FSlupy each time the actions are refreshed.
    FZadania->bindAction(acBezGps, [this, wczytane] { return wczytane() && !bezPozycji().isEmpty(); });
    FZadania->bindAction(acObszar, [this, wczytane] {
        return wczytane() && !FSlupy.empty() && !FZadania->busy(ui::Praca::Inna);
    });
    FZadania->bindAction(acTrasaWidoczne, [this, wczytane] {
        return wczytane() && !FSlupy.empty() && !FZadania->busy(ui::Praca::Inna);
    });
    // Route actions need a non-empty route and no Inna job (a route being planned), GPX export
    // included, even though it does not run on a worker.
    const auto trasa = [this] { return !FTrasa.pusta() && !FZadania->busy(ui::Praca::Inna); };
    FZadania->bindAction(acGpx, trasa);
    FZadania->bindAction(acDrukujTrase, trasa); // a second print-out simply follows the first
    FZadania->bindAction(acWyczyscTrase, trasa);
    acBezGps->setText(QStringLiteral("Słupy bez GPS"));
}

TfrmMapa::~TfrmMapa() {
    // A newer form may have taken the global meanwhile; only a pointer to this form is cleared.
    if (frmMapa == this) frmMapa = nullptr;
}

void TfrmMapa::wczytajUstawienia() {
    try {
        // Without dmTabela, or when reading throws, FUstawienia keeps its default values; an error
        // only produces a toast.
        if (dmTabela) FUstawienia = dmTabela->CzytajUstawieniaMapy();
    } catch (const Error& e) {
        ui::toast(e.message());
    }
}

void TfrmMapa::otworz(const TEkranKontekst& aKontekst) {
    // The column to centre on is overwritten each call, but a pending route is replaced only by a
    // non-empty list, so an earlier one not yet planned survives a call without columns.
    FCentruj = aKontekst.IdRsr;
    if (!aKontekst.Slupy.empty())
        FTrasaDoPlanu = QList<qint64>(aKontekst.Slupy.begin(), aKontekst.Slupy.end());
    FZadania->refreshActions();
    if (!FWczytane) return; // the first load (when the form shows) carries them out
    // A column new to the map (its position just typed) needs a fresh list first.
    if (FCentruj > 0 && !FIndeks.contains(FCentruj) && acOdswiez->isEnabled())
        odswiez();
    else
        wykonajOczekujace();
}

void TfrmMapa::showEvent(QShowEvent* event) {
    TfrmWzorFormHead::showEvent(event);
    // Acts only on a show the program asked for, and only before the first load, so later shows do
    // not reload.
    if (event->spontaneous() || FWczytane || FZadania->busy(ui::Praca::Wczytywanie)) return;
    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
    // FWczytane stays false, so the next non-spontaneous show checks access again.
    if (dostep(wire::ScreenRegister) == TAccess::uacDeny) {
        ui::toast(QStringLiteral("Brak uprawnień do modułu"));
        return;
    }
    odswiez();
}

void TfrmMapa::odswiez() {
    if (!acOdswiez->isEnabled()) return;
    TServerMethodsClient* klient = kontekst().ServerMethodsClient;
    // The firm id is sent as text to GetPrzeglady.
    const QString firma = QString::number(IDInstance);
    FZadania->run(
        ui::Praca::Wczytywanie,
        [klient, firma] {
            // A table of its own each load: the screen reads the previous one meanwhile.
            auto rejestr = std::make_shared<MemTable>(QStringLiteral("mtRejestr"));
            rejestr->setFieldDefs(layoutListaRSR());
            rejestr->setAutoCommitUpdates(true);
            IMRejestrPtr model = TMRejestr::Create(klient);
            model->GetDataSet(*rejestr, {}, {});
            TFDJSONDataSetsPtr terminy = klient->GetPrzeglady(firma, {}, 0, {});
            Wczytane w;
            // Joins the register rows with the first table of the due dates; today's date is taken
            // when the load runs.
            w.slupy = slupyMapy(*rejestr, terminy->table(0), QDate::currentDate());
            w.rejestr = std::move(rejestr);
            return w;
        },
        [this](const Wczytane& w) {
            // setMarkers gets true only on the first load with no column waiting to be centred.
            const bool pierwsze = !FWczytane;
            FRejestr = w.rejestr;
            FSlupy = w.slupy;
            FIndeks.clear();
            std::vector<map::MapMarker> znaczniki;
            znaczniki.reserve(FSlupy.size());
            for (size_t i = 0; i < FSlupy.size(); ++i) {
                // FIndeks must be rebuilt together with FSlupy, because slup() indexes FSlupy
                // through it; with a repeated key the last position wins.
                FIndeks.insert(FSlupy[i].Klucz, int(i));
                znaczniki.push_back(znacznikSlupa(FSlupy[i]));
            }
            FMapa->setMarkers(znaczniki, pierwsze && FCentruj <= 0);
            FWczytane = true;
            const qsizetype bez = bezPozycji().size();
            // For example, 3 columns without a position give "3 słupy bez GPS"; none gives the
            // plain title.
            acBezGps->setText(bez ? QStringLiteral("%1 bez GPS").arg(slupow(bez))
                                  : QStringLiteral("Słupy bez GPS"));
            // Reapplies the current search to the new markers.
            filtruj();
            if (!FTrasa.pusta()) pokazTrase(); // columns gone from the register drop out of it
            // Pending centring and route run only now, when FIndeks matches the new list.
            wykonajOczekujace();
            FZadania->refreshActions();
        });
}

// Keys in FSlupy order; the same order fills the dialog's list.
QList<qint64> TfrmMapa::bezPozycji() const {
    QList<qint64> k;
    for (const SlupMapy& s : FSlupy)
        if (!map::hasPosition(s.Pozycja)) k.append(s.Klucz);
    return k;
}

// The pointer stays valid only until the next load replaces FSlupy; an unknown key gives null.
const SlupMapy* TfrmMapa::slup(qint64 aKlucz) const {
    const auto it = FIndeks.constFind(aKlucz);
    return it == FIndeks.cend() ? nullptr : &FSlupy[size_t(*it)];
}

void TfrmMapa::filtruj() {
    const QString tekst = FSzukaj->text();
    // Whitespace-only text clears the filter, but non-blank text reaches filtrRejestru untrimmed.
    if (tekst.trimmed().isEmpty()) {
        FMapa->clearFilter();
        return;
    }
    const auto filtr = filtrRejestru(tekst, *FRejestr);
    QSet<qint64> klucze;
    for (int i = 0; i < FRejestr->recordCount(); ++i) {
        const RecordView r = FRejestr->record(i);
        if (filtr(r)) klucze.insert(r.asInteger(u"ID_RSR"));
    }
    FMapa->setVisibleKeys(klucze);
}

void TfrmMapa::wykonajOczekujace() {
    // std::exchange clears FCentruj before acting, so each request runs once even when it fails
    // with a toast.
    if (const int k = std::exchange(FCentruj, 0); k > 0) {
        const SlupMapy* s = slup(k);
        if (!s)
            ui::toast(QStringLiteral("Brak słupa o kluczu %1 w rejestrze.").arg(k));
        else if (!FMapa->centreOn(k))
            ui::toast(QStringLiteral("Słup %1 nie ma położenia GPS.").arg(s->Numer));
    }
    if (FTrasaDoPlanu) {
        // Also cleared before planning, so a route that cannot be planned is not retried on the
        // next load.
        const QList<qint64> klucze = *std::exchange(FTrasaDoPlanu, std::nullopt);
        zaplanujTrase(klucze);
    }
}

void TfrmMapa::pokazBezGps() {
    if (!acBezGps->isEnabled()) return;
    QDialog d(this);
    d.setObjectName(QStringLiteral("dlgBezGps"));
    d.setWindowTitle(QStringLiteral("Słupy bez GPS"));
    auto* uklad = new QVBoxLayout(&d);
    auto* lista = new QListWidget(&d);
    lista->setObjectName(QStringLiteral("lvBezGps"));
    for (qint64 k : bezPozycji()) {
        // The keys come from FSlupy, which FIndeks was built from, so slup finds each of them.
        const SlupMapy* s = slup(k);
        auto* w = new QListWidgetItem(QStringLiteral("%1 – %2").arg(s->Numer, adresSlupa(*s)), lista);
        w->setData(Qt::UserRole, k);
    }
    // The action is enabled only when the list is non-empty, so row 0 exists and "Otwórz" works
    // without a pick.
    lista->setCurrentRow(0);
    uklad->addWidget(new QLabel(QStringLiteral("Słupy bez położenia GPS; otwórz słup, aby je wpisać."), &d));
    uklad->addWidget(lista);
    auto* przyciski = new QDialogButtonBox(&d);
    QPushButton* otworz = przyciski->addButton(QStringLiteral("Otwórz"), QDialogButtonBox::AcceptRole);
    otworz->setObjectName(QStringLiteral("btnOtworz"));
    otworz->setDefault(true);
    // Without the register screen, neither the button nor activating an item (the handler below)
    // closes the dialog as accepted.
    otworz->setEnabled(czyEkranDostepny(TEkran::Rejestr));
    przyciski->addButton(QStringLiteral("Zamknij"), QDialogButtonBox::RejectRole);
    connect(przyciski, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(przyciski, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    connect(lista, &QListWidget::itemActivated, &d, [&d, otworz] {
        if (otworz->isEnabled()) d.accept();
    });
    uklad->addWidget(przyciski);
    d.resize(460, 360);
    if (d.exec() != QDialog::Accepted || !lista->currentItem()) return;
    otworzSlup(lista->currentItem()->data(Qt::UserRole).toLongLong());
}

void TfrmMapa::otworzSlup(qint64 aKlucz) {
    // Starts from the form's own context; IdLwp 0, Nowy false and the cleared Slupy make the
    // register open this column rather than a new entry or a handed-over list.
    TEkranKontekst k = kontekst();
    k.IdRsr = int(aKlucz);
    k.IdLwp = 0;
    k.Nowy = false;
    k.Slupy.clear();
    if (!otworzEkran(TEkran::Rejestr, k)) ui::toast(QStringLiteral("Rejestr słupów nie jest dostępny."));
}

void TfrmMapa::dodajZdarzenie(qint64 aKlucz) {
    TEkranKontekst k = kontekst();
    // Nowy true with IdLzd 0 asks the events screen for a new event on this column.
    k.IdRsr = int(aKlucz);
    k.Nowy = true;
    k.IdLzd = 0;
    k.Slupy.clear();
    if (!otworzEkran(TEkran::Zdarzenia, k)) ui::toast(QStringLiteral("Zdarzenia nie są dostępne."));
}

void TfrmMapa::nawiguj(qint64 aKlucz) {
    const SlupMapy* s = slup(aKlucz);
    // An unknown key is ignored; the URL is built from the loaded position.
    if (!s) return;
    const QUrl url = linkNawigacji(s->Pozycja);
    if (!QDesktopServices::openUrl(url))
        ui::toast(QStringLiteral("Nie można otworzyć przeglądarki internetowej: %1").arg(url.toString()));
}

void TfrmMapa::zaplanujTrase(const QList<qint64>& aKlucze) {
    std::vector<SlupMapy> wybrane;
    QSet<qint64> byly;
    // Keeps the given order and drops unknown keys, repeats and columns without a position: keys
    // {5, 7, 5, 9} with 9 lacking a position give columns 5 and 7.
    for (qint64 k : aKlucze) {
        const SlupMapy* s = slup(k);
        if (s && map::hasPosition(s->Pozycja) && !byly.contains(k)) {
            byly.insert(k);
            wybrane.push_back(*s);
        }
    }
    if (wybrane.empty()) {
        ui::toast(QStringLiteral("Żaden z wybranych słupów nie ma położenia GPS."));
        return;
    }
    // The limit counts only the columns left after that filtering.
    if (wybrane.size() > size_t(kMaksSlupowTrasy)) {
        ui::toast(QStringLiteral("Trasa może obejmować najwyżej %1 słupów (wybrano %2): zawęź wybór.")
                      .arg(kMaksSlupowTrasy)
                      .arg(wybrane.size()));
        return;
    }
    // The start is read now and captured, so a later settings change does not affect a plan
    // already running.
    const std::optional<map::GeoPoint> start = bazaFirmy(FUstawienia);
    FZadania->run(
        ui::Praca::Inna, [wybrane = std::move(wybrane), start] { return vx::zaplanujTrase(wybrane, start); },
        [this](const TTrasa& t) {
            // The result replaces FTrasa whole, dropping any earlier route.
            FTrasa = t;
            pokazTrase();
        });
}

void TfrmMapa::pokazTrase() {
    // Columns that left the register or lost their position leave the route shown.
    if (!FTrasa.pusta()) {
        std::vector<SlupMapy> zostaja;
        for (const SlupMapy& s : FTrasa.Slupy)
            if (const SlupMapy* teraz = slup(s.Klucz); teraz && map::hasPosition(teraz->Pozycja))
                zostaja.push_back(*teraz);
        if (zostaja.size() != FTrasa.Slupy.size()) {
            std::vector<map::GeoPoint> punkty;
            std::vector<int> kolejnosc;
            for (const SlupMapy& s : zostaja) {
                // The kept columns are already in route order, so the order is the identity: 3
                // survivors give kolejnosc 0, 1, 2 for routeMetres.
                kolejnosc.push_back(int(punkty.size()));
                punkty.push_back(s.Pozycja);
            }
            FTrasa.Slupy = std::move(zostaja);
            FTrasa.Metry = map::routeMetres(punkty, kolejnosc, FTrasa.Start);
        }
    }
    if (FTrasa.pusta()) {
        FMapa->clearRoute();
        FPasekTrasy->hide();
    } else {
        FMapa->showRoute(FTrasa.Start, FTrasa.klucze());
        // For example: "Trasa: 3 słupy, <length> (od bazy firmy)", where the suffix appears only
        // when the route has a start.
        FOpisTrasy->setText(QStringLiteral("Trasa: %1, %2%3")
                                .arg(slupow(qsizetype(FTrasa.Slupy.size())), opisDlugosci(FTrasa.Metry),
                                     FTrasa.Start ? QStringLiteral(" (od bazy firmy)") : QString()));
        FPasekTrasy->show();
    }
    // The route's emptiness gates the GPX, print and clear actions.
    FZadania->refreshActions();
}

void TfrmMapa::wyczyscTrase() {
    if (!acWyczyscTrase->isEnabled()) return;
    FTrasa = {};
    pokazTrase();
}

void TfrmMapa::eksportujGpx() {
    if (!acGpx->isEnabled()) return;
    try {
        const QDateTime teraz = QDateTime::currentDateTime();
        // Suggested name carries today's date in ISO form, in the documents folder.
        const QString propozycja =
            ui::startInDocuments(QStringLiteral("Trasa %1.gpx").arg(teraz.date().toString(Qt::ISODate)));
        QString plik = ui::askSaveFileName(QStringLiteral("Eksport GPX"), propozycja, kFiltrGpx);
        if (plik.isEmpty()) return;
        // A name typed without the extension gets it: "route" becomes "route.gpx"; "ROUTE.GPX" is
        // left as typed.
        if (!plik.endsWith(QStringLiteral(".gpx"), Qt::CaseInsensitive)) plik += QStringLiteral(".gpx");
        const QByteArray gpx = gpxTrasy(FTrasa, teraz);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an existing file as it was.
        QSaveFile f(plik);
        if (!f.open(QIODevice::WriteOnly) || f.write(gpx) != gpx.size() || !f.commit())
            throw Error(QStringLiteral("Nie można zapisać pliku %1: %2")
                            .arg(QDir::toNativeSeparators(plik), f.errorString()));
        ui::toast(QStringLiteral("Trasę zapisano w pliku %1").arg(QDir::toNativeSeparators(plik)));
    } catch (const Error& e) {
        ui::toast(e.message());
    }
}

void TfrmMapa::drukujTrase() {
    if (!acDrukujTrase->isEnabled()) return;
    FZadania->run(
        ui::Praca::Wydruk, [trasa = FTrasa] { return arkuszTrasy(trasa); },
        [](const QByteArray& pdf) { TOpenPDF::Open(ui::savePrintOut(pdf)); });
}

void TfrmMapa::ustawienia() {
    QDialog d(this);
    d.setObjectName(QStringLiteral("dlgUstawieniaMapy"));
    d.setWindowTitle(QStringLiteral("Ustawienia mapy"));
    auto* uklad = new QFormLayout(&d);
    auto* kafle = new QLineEdit(FUstawienia.Kafle, &d);
    kafle->setObjectName(QStringLiteral("edKafle"));
    // The placeholder shows the OpenStreetMap template that an empty field falls back to.
    kafle->setPlaceholderText(map::TileSource::openStreetMap().urlTemplate);
    kafle->setMinimumWidth(360);
    auto stopnie = [&d](const char* nazwa, double zakres, double wartosc) {
        auto* s = new QDoubleSpinBox(&d);
        s->setObjectName(QString::fromLatin1(nazwa));
        s->setDecimals(6);
        // Latitude takes ±90 and longitude ±180, both with 6 decimals.
        s->setRange(-zakres, zakres);
        s->setValue(wartosc);
        return s;
    };
    QDoubleSpinBox* n = stopnie("nbBazaN", 90, FUstawienia.NGPS);
    QDoubleSpinBox* e = stopnie("nbBazaE", 180, FUstawienia.EGPS);
    ui::poleDziesietne(n, e); // a pasted pair fills both
    ui::poleDziesietne(e);
    uklad->addRow(QStringLiteral("Adres kafelków mapy:"), kafle);
    uklad->addRow(new QLabel(QStringLiteral("Pusty: mapa OpenStreetMap. {z}, {x} i {y} to powiększenie i "
                                            "numer kafelka."),
                             &d));
    uklad->addRow(QStringLiteral("Baza firmy – szerokość (N):"), n);
    uklad->addRow(QStringLiteral("Baza firmy – długość (E):"), e);
    uklad->addRow(new QLabel(QStringLiteral("Trasy zaczynają się w bazie; 0 i 0: od pierwszego słupa."), &d));
    auto* przyciski = new QDialogButtonBox(&d);
    przyciski->addButton(QStringLiteral("Zapisz"), QDialogButtonBox::AcceptRole)->setDefault(true);
    przyciski->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(przyciski, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    connect(przyciski, &QDialogButtonBox::accepted, &d, [&] {
        TUstawieniaMapy u;
        u.Kafle = kafle->text().trimmed();
        u.NGPS = n->value();
        u.EGPS = e->value();
        if (!u.Kafle.isEmpty()) {
            // The "{s}." subdomain placeholder is removed before parsing, so the host check sees a
            // real host name.
            const QUrl url(QString(u.Kafle).replace(QStringLiteral("{s}."), QString()));
            const bool miejsca = u.Kafle.contains(QStringLiteral("{z}")) &&
                                 u.Kafle.contains(QStringLiteral("{x}")) &&
                                 u.Kafle.contains(QStringLiteral("{y}"));
            if (!url.isValid() || url.host().isEmpty() ||
                (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
                !miejsca) {
                ui::toast(
                    QStringLiteral("Adres kafelków musi zaczynać się od http:// lub https:// i zawierać "
                                   "{z}, {x} i {y}."));
                kafle->setFocus();
                // Returning without accept keeps the dialog open for correction.
                return; // the dialog stays with what was typed
            }
        }
        // 0 and 0 mean no base; any other pair must be a valid position.
        if ((u.NGPS != 0 || u.EGPS != 0) && !map::hasPosition({u.NGPS, u.EGPS})) {
            ui::toast(QStringLiteral("Niepoprawne położenie bazy firmy."));
            return;
        }
        try {
            if (!dmTabela) throw Error(QStringLiteral("Brak pliku ustawień"));
            // A failed save also keeps the dialog open, with the error as a toast.
            dmTabela->ZapiszUstawieniaMapy(u);
        } catch (const Error& err) {
            ui::toast(err.message());
            return;
        }
        d.accept();
    });
    uklad->addRow(przyciski);
    if (d.exec() != QDialog::Accepted) return;
    // Reached only after a successful save, which needs dmTabela, so it is not null here; the map
    // then switches tiles without a reload.
    FUstawienia = dmTabela->CzytajUstawieniaMapy();
    FMapa->setTileSource(kafleMapy(FUstawienia));
}

// --- opening --------------------------------------------------------------------------------------

void PokazMape(const TEkranKontekst& aKontekst) {
    // The form is created once; only the window of the context that created it is tied to closing
    // it.
    if (!frmMapa) {
        frmMapa = new TfrmMapa(nullptr);
        if (aKontekst.Okno) QObject::connect(aKontekst.Okno, &QObject::destroyed, frmMapa, &QWidget::close);
    }
    // The context is set first, because otworz and the reload it may start read kontekst().
    frmMapa->setKontekst(aKontekst);
    frmMapa->otworz(aKontekst);
    frmMapa->show();
    frmMapa->raise();
    frmMapa->activateWindow();
}

} // namespace vx
