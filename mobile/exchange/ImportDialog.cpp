/*
 * A dialog that previews a CSV file of columns or equipment and imports it through the server. Any
 * change of file, kind, encoding, separator, mapping or the add-cards option goes through
 * przelicz. It runs a loading task that reads the file, loads the firm's data when needed,
 * evaluates the preview and asks the server for a dry run; the result goes into FPodglad and
 * pokazMapowanie refills the widgets. A fresh atomic flag per run lets a newer run stop the older
 * one and ignore its late answer. importuj sends the real write, and odswiezStan derives enabled
 * states from the tasks and the preview.
 */
#include "mobile/exchange/ImportDialog.h"

#include "dataset/errors.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vx::exchange {

namespace {

// Interval at which the timer copies the worker's atomic counters into the progress bar, so the
// worker sends no signal per row.
constexpr int kPostepMs = 100;

// Only Windows-1250 gets its own name; any other value, Auto included, reads as UTF-8.
QString nazwaKodowania(Encoding e) {
    return e == Encoding::Windows1250 ? QStringLiteral("Windows-1250") : QStringLiteral("UTF-8");
}

// Any character other than ';' and ',' is called tabulator, including the empty QChar.
QString nazwaSeparatora(QChar c) {
    if (c == u';') return QStringLiteral("średnik");
    if (c == u',') return QStringLiteral("przecinek");
    return QStringLiteral("tabulator");
}

// What a worker brings back: the file as read with the choices applied, the firm, the preview
// worked out and the server's dry run; nothing when the user stopped it.
struct Wynik {
    // Set when evaluate gave nothing or the run's flag was raised; the other fields then keep
    // their defaults.
    bool przerwany = false;
    std::shared_ptr<const ImportPreview::Firm> firma;
    bool zWyposazeniem = false;
    ImportPreview::Setup ustawienia;
    ImportPreview::Result wynik;
    // The server's dry-run answer; it stays empty when the result has no rows or no fields, since
    // no call is made then.
    QJsonObject proba;
};

// The register is always fetched. The catalogue and the tenant's equipment are fetched only when
// zWyposazeniem is set; otherwise they stay empty. A null answer from GetWyposazenie also leaves
// wyposazenie empty before Firm::of combines the three.
std::shared_ptr<const ImportPreview::Firm> wczytajFirme(TServerMethodsClient* client, int tenant,
                                                        bool zWyposazeniem) {
    IMobileVXSerwisPtr serwis = TMobileVXSerwis::Create(client);
    MemTable rejestr(QStringLiteral("mtRejestr")), katalog(QStringLiteral("mtPodzespoly")),
        wyposazenie(QStringLiteral("mtWyposazenie"));
    serwis->GetDataSet(rejestr, {}, {});
    if (zWyposazeniem) {
        serwis->GetDataSet(katalog, {}, {});
        if (TFDJSONDataSetsPtr b = client->GetWyposazenie(QString::number(tenant)))
            serwis->UpdateDataSet(b.get(), wyposazenie);
    }
    return std::make_shared<const ImportPreview::Firm>(
        ImportPreview::Firm::of(rejestr, katalog, wyposazenie));
}

} // namespace

ImportDialog::ImportDialog(TServerMethodsClient* client, int tenant, QWidget* parent)
    : QDialog(parent), FClient(client), FTenant(tenant), FZadania(new ui::FormTasks(this)),
      FPodglad(new ImportPreview(this)), FPostepTimer(new QTimer(this)),
      FZrobione(std::make_shared<std::atomic_int>(0)), FWszystkie(std::make_shared<std::atomic_int>(0)) {
    setObjectName(QStringLiteral("dlgImport"));
    setWindowTitle(QStringLiteral("Import z pliku"));
    setAttribute(Qt::WA_DeleteOnClose);

    edPlik = new QLineEdit(this);
    edPlik->setObjectName(QStringLiteral("edPlik"));
    edPlik->setPlaceholderText(QStringLiteral("Plik CSV zapisany z arkusza"));
    btnWybierz = new QPushButton(QStringLiteral("Wybierz…"), this);
    btnWybierz->setAutoDefault(false);
    cbRodzaj = new QComboBox(this);
    cbRodzaj->addItems({QStringLiteral("słupy"), QStringLiteral("wyposażenie")});
    cbKodowanie = new QComboBox(this);
    cbKodowanie->addItems({QStringLiteral("UTF-8"), QStringLiteral("Windows-1250")});
    cbSeparator = new QComboBox(this);
    cbSeparator->addItem(QStringLiteral("średnik ;"), QChar(u';'));
    cbSeparator->addItem(QStringLiteral("przecinek ,"), QChar(u','));
    cbSeparator->addItem(QStringLiteral("tabulator"), QChar(u'\t'));
    for (QComboBox* cb : {cbRodzaj, cbKodowanie, cbSeparator}) {
        cb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // A minimum of nine characters keeps the three pick lists narrow and of equal width.
        cb->setMinimumContentsLength(9);
    }
    labWykryte = new QLabel(this);
    labWykryte->setObjectName(QStringLiteral("labWykryte"));
    labWykryte->setWordWrap(true);

    // Two choices to a row, so the dialog fits a small window.
    auto* gora = new QGridLayout;
    gora->addWidget(new QLabel(QStringLiteral("Plik"), this), 0, 0);
    gora->addWidget(edPlik, 0, 1, 1, 3);
    gora->addWidget(btnWybierz, 0, 4);
    gora->addWidget(new QLabel(QStringLiteral("Rodzaj"), this), 1, 0);
    gora->addWidget(cbRodzaj, 1, 1);
    gora->addWidget(new QLabel(QStringLiteral("Kodowanie"), this), 1, 2);
    gora->addWidget(cbKodowanie, 1, 3, 1, 2);
    gora->addWidget(new QLabel(QStringLiteral("Separator"), this), 2, 0);
    gora->addWidget(cbSeparator, 2, 1);
    gora->addWidget(labWykryte, 2, 2, 1, 3);
    gora->setColumnStretch(1, 1);
    gora->setColumnStretch(3, 1);

    tblMapowanie = new QTableWidget(0, 2, this);
    tblMapowanie->setObjectName(QStringLiteral("tblMapowanie"));
    tblMapowanie->setHorizontalHeaderLabels({QStringLiteral("Kolumna pliku"), QStringLiteral("Pole")});
    tblMapowanie->horizontalHeader()->setStretchLastSection(true);
    tblMapowanie->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tblMapowanie->verticalHeader()->hide();
    tblMapowanie->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblMapowanie->setSelectionMode(QAbstractItemView::NoSelection);
    tvPodglad = new QTableView(this);
    tvPodglad->setObjectName(QStringLiteral("tvPodglad"));
    tvPodglad->setModel(FPodglad);
    tvPodglad->setSelectionBehavior(QAbstractItemView::SelectItems);
    tvPodglad->setSelectionMode(QAbstractItemView::SingleSelection);
    tvPodglad->setWordWrap(false);
    lwProblemy = new QListWidget(this);
    lwProblemy->setObjectName(QStringLiteral("lwProblemy"));

    auto* poziomo = new QSplitter(Qt::Horizontal, this);
    poziomo->addWidget(tblMapowanie);
    poziomo->addWidget(tvPodglad);
    poziomo->setStretchFactor(1, 1);
    poziomo->setSizes({340, 640});
    auto* pionowo = new QSplitter(Qt::Vertical, this);
    pionowo->addWidget(poziomo);
    pionowo->addWidget(lwProblemy);
    pionowo->setStretchFactor(0, 3);
    pionowo->setStretchFactor(1, 1);
    pionowo->setChildrenCollapsible(false);

    labPodsumowanie = new QLabel(this);
    labPodsumowanie->setObjectName(QStringLiteral("labPodsumowanie"));
    QFont pogrubiona = labPodsumowanie->font();
    pogrubiona.setBold(true);
    labPodsumowanie->setFont(pogrubiona);
    labPodsumowanie->setWordWrap(true);
    edPlik->setMinimumWidth(120);
    chTylkoPoprawne = new QCheckBox(QStringLiteral("Importuj tylko poprawne"), this);
    chTylkoPoprawne->setToolTip(QStringLiteral(
        "Bez zaznaczenia jeden błędny wiersz wstrzymuje cały import: nic nie zostanie zapisane"));
    chDodajKarty = new QCheckBox(QStringLiteral("Dodaj brakujące karty"), this);
    chDodajKarty->setToolTip(
        QStringLiteral("Karty wyposażenia, których nie ma w kartotece, zostaną założone"));
    pbPostep = new QProgressBar(this);
    pbPostep->setObjectName(QStringLiteral("pbPostep"));
    pbPostep->setVisible(false);
    btnAnuluj = new QPushButton(QStringLiteral("Anuluj"), this);
    btnAnuluj->setObjectName(QStringLiteral("btnAnuluj"));
    btnAnuluj->setAutoDefault(false);
    btnAnuluj->setToolTip(QStringLiteral("Przerywa sprawdzanie pliku"));
    btnImportuj = new QPushButton(QStringLiteral("Importuj"), this);
    btnImportuj->setObjectName(QStringLiteral("btnImportuj"));
    btnImportuj->setDefault(true);
    btnZamknij = new QPushButton(QStringLiteral("Zamknij"), this);
    btnZamknij->setAutoDefault(false);

    auto* opcje = new QHBoxLayout;
    opcje->addWidget(labPodsumowanie, 1);
    opcje->addWidget(chDodajKarty);
    opcje->addWidget(chTylkoPoprawne);
    auto* przyciski = new QHBoxLayout;
    przyciski->addWidget(pbPostep, 1);
    przyciski->addWidget(btnAnuluj);
    przyciski->addStretch();
    przyciski->addWidget(btnImportuj);
    przyciski->addWidget(btnZamknij);
    auto* calosc = new QVBoxLayout(this);
    calosc->addLayout(gora);
    calosc->addWidget(pionowo, 1);
    calosc->addLayout(opcje);
    calosc->addLayout(przyciski);

    // Fits a small window: the preview and the lists scroll, nothing else needs much room.
    QSize rozmiar(980, 680);
    // Example: with 1280×720 available, 90% is 1152×648, so the dialog gets 980×648.
    if (const QScreen* s = screen()) rozmiar = rozmiar.boundedTo(s->availableSize() * 0.9);
    resize(rozmiar);

    connect(btnWybierz, &QPushButton::clicked, this, [this] { wybierzPlik(); });
    connect(edPlik, &QLineEdit::textEdited, this, [this] {
        // Another path typed: the preview shown is not of it, so nothing may be imported from it.
        FGotowy = false;
        odswiezStan();
    });
    // Enter opens the typed path as a new file, with encoding and separator reset to automatic.
    connect(edPlik, &QLineEdit::returnPressed, this, [this] { otworzPlik(edPlik->text()); });
    connect(cbRodzaj, &QComboBox::currentIndexChanged, this, [this] {
        // FPomin is raised while pokazMapowanie fills these widgets, so their change signals
        // during that fill start no new preview.
        if (!FPomin) przelicz(Zmiana::Rodzaj);
    });
    connect(cbKodowanie, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (FPomin) return;
        // Index 1 is Windows-1250 as added above, anything else UTF-8; the automatic setting is
        // only set by otworzPlik.
        FKodowanie = i == 1 ? Encoding::Windows1250 : Encoding::Utf8;
        przelicz(Zmiana::Plik);
    });
    connect(cbSeparator, &QComboBox::currentIndexChanged, this, [this] {
        if (FPomin) return;
        FSeparator = cbSeparator->currentData().toChar();
        // Both encoding and separator changes re-read the file, since the columns themselves may
        // change.
        przelicz(Zmiana::Plik);
    });
    connect(chDodajKarty, &QCheckBox::toggled, this, [this](bool on) {
        if (FPomin) return;
        FUstawienia.addCards = on;
        // Toggling add-cards keeps the file as read and reruns only the evaluation with the new
        // setting.
        przelicz(Zmiana::Mapowanie);
    });
    connect(chTylkoPoprawne, &QCheckBox::toggled, this, [this] { odswiezStan(); });
    connect(lwProblemy, &QListWidget::currentRowChanged, this, [this](int i) {
        // The problem's cell comes into view in the preview.
        const QList<ImportPreview::Problem>& p = FPodglad->problems();
        if (i < 0 || i >= p.size()) return;
        const int row = int(FPodglad->file().lines.indexOf(p[i].line));
        int col = int(FPodglad->file().header.indexOf(p[i].column));
        if (col < 0) col = FPodglad->columnCount() - 1;
        if (row >= 0) tvPodglad->setCurrentIndex(FPodglad->index(row, col));
    });
    connect(btnAnuluj, &QPushButton::clicked, this, [this] {
        // Only raises the flag. The worker notices it in evaluate and returns przerwany, after
        // which the finish handler refreshes the state.
        if (FPrzerwij) *FPrzerwij = true;
    });
    connect(btnImportuj, &QPushButton::clicked, this, [this] { importuj(); });
    // The click goes through the overridden reject below, so a write in progress keeps the dialog
    // open.
    connect(btnZamknij, &QPushButton::clicked, this, &QDialog::reject);
    connect(FZadania, &ui::FormTasks::taskEnded, this, [this] { odswiezStan(); });
    FPostepTimer->setInterval(kPostepMs);
    connect(FPostepTimer, &QTimer::timeout, this, [this] {
        // qMax keeps the maximum at least 1, because a 0..0 range would turn the bar into a busy
        // indicator.
        pbPostep->setMaximum(qMax(1, FWszystkie->load()));
        pbPostep->setValue(FZrobione->load());
    });
    // Starts with no file read, so the choices and Importuj are disabled.
    odswiezStan();
}

ImportDialog::~ImportDialog() {
    // Stops a running preview; the worker holds its own copy of the flag and still sees it after
    // the dialog is gone.
    if (FPrzerwij) *FPrzerwij = true;
}

void ImportDialog::reject() {
    if (FPrzerwij) *FPrzerwij = true;
    // A write already sent ends on the server whatever the dialog does; its answer then reaches
    // nobody, so the dialog stays until it has come.
    if (FZadania->busy(ui::Praca::Zapis)) return;
    QDialog::reject();
}

void ImportDialog::wybierzPlik() {
    // Starts from the typed path when there is one, else from the documents folder.
    const QString start = edPlik->text().isEmpty() ? ui::startInDocuments(QString()) : edPlik->text();
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Importuj z pliku"), start,
                                     QStringLiteral("Pliki CSV (*.csv *.txt);;Wszystkie pliki (*)"));
    if (!path.isEmpty()) otworzPlik(path);
}

void ImportDialog::otworzPlik(const QString& path) {
    edPlik->setText(path);
    // Auto encoding and an empty separator go to readCsvFile for the new file, and pokazMapowanie
    // later shows what the read settled on.
    FKodowanie = Encoding::Auto;
    FSeparator = QChar();
    przelicz(Zmiana::Plik);
}

void ImportDialog::przypisz(int kolumna, Target cel) {
    // Ignored while any task runs or when FUstawienia.assign refuses the pair; otherwise only the
    // evaluation reruns, without re-reading the file.
    if (FZadania->busy() || !FUstawienia.assign(kolumna, cel)) return;
    przelicz(Zmiana::Mapowanie);
}

void ImportDialog::przelicz(Zmiana zmiana) {
    // No preview is recomputed during a write, so the preview being imported stays as it was sent.
    if (FZadania->busy(ui::Praca::Zapis)) return;
    if (FPrzerwij) *FPrzerwij = true; // the preview of the former choices is of no use now
    // Each run gets its own flag. The finish handlers compare it with FPrzerwij to drop answers
    // from runs that were superseded.
    auto przerwij = std::make_shared<std::atomic_bool>(false);
    FPrzerwij = przerwij;
    FGotowy = false;
    *FZrobione = 0;
    *FWszystkie = 0;

    // Everything the worker needs is copied into locals here on the UI thread, so the worker reads
    // no dialog member.
    ImportPreview::Setup ustawienia = FUstawienia;
    if (zmiana == Zmiana::Rodzaj) {
        ustawienia.kind = cbRodzaj->currentIndex() == 1 ? Kind::Equipment : Kind::Columns;
        // A new kind re-guesses the mapping from the current header for that kind's fields.
        ustawienia.mapping = guessMapping(ustawienia.file.header, ustawienia.kind);
    }
    const QString path = edPlik->text();
    const bool czytaj = zmiana == Zmiana::Plik;
    const Encoding kodowanie = FKodowanie;
    const QChar separator = FSeparator;
    std::shared_ptr<const ImportPreview::Firm> firma = FFirma;
    bool zWyposazeniem = FFirmaZWyposazeniem;
    TServerMethodsClient* client = FClient;
    const int tenant = FTenant;
    auto zrobione = FZrobione, wszystkie = FWszystkie;

    pbPostep->setValue(0);
    pbPostep->setMaximum(1);
    FPostepTimer->start();
    FZadania->run(
        ui::Praca::Wczytywanie,
        [=]() mutable {
            Wynik w;
            // Reading a file replaces the whole setup with the guess made from it, keeping only
            // the add-cards choice.
            if (czytaj) {
                const bool dodajKarty = ustawienia.addCards;
                ustawienia = ImportPreview::Setup::guess(readCsvFile(path, kodowanie, separator));
                ustawienia.addCards = dodajKarty;
            }
            const bool potrzebneWyposazenie = ustawienia.kind == Kind::Equipment;
            if (!client) throw Error(QStringLiteral("Brak połączenia z serwerem"));
            // The firm is fetched on the first run, and again when equipment is needed but the
            // cached firm was loaded without it. A firm with equipment is reused for columns.
            if (!firma || (potrzebneWyposazenie && !zWyposazeniem)) {
                firma = wczytajFirme(client, tenant, potrzebneWyposazenie);
                zWyposazeniem = potrzebneWyposazenie;
            }
            // evaluate gets the raw flag so it can stop early, and writes progress into the
            // atomics that the timer reads.
            std::optional<ImportPreview::Result> r =
                ImportPreview::evaluate(*firma, ustawienia, przerwij.get(), [&](int done, int all) {
                    *zrobione = done;
                    *wszystkie = all;
                });
            if (!r || *przerwij) {
                w.przerwany = true;
                return w;
            }
            // The server checks the same rows without writing: what it knows that the lists did
            // not (another user's change since) is marked too.
            ImportPreview model;
            model.show(*firma, ustawienia, *r);
            const QJsonObject dane = model.request(false);
            // The same server call importuj makes, but with the third argument true, where
            // importuj passes false. It is skipped when there are no rows or no fields.
            if (!r->rows.isEmpty() && !r->fields.isEmpty())
                w.proba = ustawienia.kind == Kind::Columns
                              ? client->ImportRejestru(QString::number(tenant), false, true, dane)
                              : client->ImportWyposazenia(QString::number(tenant), false, true,
                                                          ustawienia.addCards, dane);
            w.firma = firma;
            w.zWyposazeniem = zWyposazeniem;
            w.ustawienia = std::move(ustawienia);
            w.wynik = std::move(*r);
            return w;
        },
        [this, przerwij](Wynik w) {
            if (przerwij != FPrzerwij) return; // a later preview is on its way
            FPostepTimer->stop();
            if (w.przerwany) {
                odswiezStan();
                return;
            }
            // The firm and setup are cached only from a completed run, so the next przelicz can
            // reuse the firm without fetching.
            FFirma = w.firma;
            FFirmaZWyposazeniem = w.zWyposazeniem;
            FUstawienia = w.ustawienia;
            FPodglad->show(*w.firma, std::move(w.ustawienia), std::move(w.wynik));
            FPodglad->addServerProblems(w.proba);
            FGotowy = true;
            pokazMapowanie();
            odswiezStan();
        },
        [this, przerwij](const QString& message) {
            // An error from a superseded run is dropped. The current run's message becomes a
            // toast, and FGotowy stays false as przelicz left it.
            if (przerwij != FPrzerwij) return;
            FPostepTimer->stop();
            odswiezStan();
            ui::toast(message);
        });
    // Refreshes at once, so the choices lock and the progress bar shows while the task runs.
    odswiezStan();
}

void ImportDialog::pokazMapowanie() {
    // Held until the end of the method, so the widgets' own change signals start no preview while
    // they are filled.
    FPomin = true;
    const CsvFile& plik = FUstawienia.file;
    cbRodzaj->setCurrentIndex(FUstawienia.kind == Kind::Equipment ? 1 : 0);
    cbKodowanie->setCurrentIndex(plik.encoding == Encoding::Windows1250 ? 1 : 0);
    // findData gives -1 for a separator not in the list, and qMax then picks the first entry.
    cbSeparator->setCurrentIndex(qMax(0, cbSeparator->findData(plik.separator)));
    chDodajKarty->setChecked(FUstawienia.addCards);
    labWykryte->setText(QStringLiteral("Wierszy: %1 · kodowanie %2 · separator: %3")
                            .arg(plik.rows.size())
                            .arg(nazwaKodowania(plik.encoding), nazwaSeparatora(plik.separator)));

    const QList<Target> cele = targetsOf(FUstawienia.kind);
    tblMapowanie->setRowCount(int(plik.header.size()));
    for (int c = 0; c < plik.header.size(); ++c) {
        tblMapowanie->setItem(c, 0, new QTableWidgetItem(plik.header[c]));
        auto* cb = new QComboBox(tblMapowanie);
        for (Target t : cele)
            cb->addItem(targetCaption(t), int(t));
        // An unmapped column gets value()'s default Target; a target missing from the list selects
        // the first entry.
        cb->setCurrentIndex(qMax(0, cb->findData(int(FUstawienia.mapping.value(c)))));
        // Each row's slot captures its column and combo. When the table is filled again,
        // setCellWidget and setRowCount delete the old combos.
        connect(cb, &QComboBox::currentIndexChanged, this, [this, c, cb] {
            if (!FPomin) przypisz(c, Target(cb->currentData().toInt()));
        });
        tblMapowanie->setCellWidget(c, 1, cb);
        cb->ensurePolished(); // the look's sizes, so the row holds the pick list whole
        // The extra 4 pixels leave room around the pick list inside the row.
        tblMapowanie->setRowHeight(c, cb->sizeHint().height() + 4);
    }

    lwProblemy->clear();
    for (const ImportPreview::Problem& p : FPodglad->problems())
        lwProblemy->addItem(p.column.isEmpty()
                                ? QStringLiteral("Wiersz %1: %2").arg(p.line).arg(p.message)
                                : QStringLiteral("Wiersz %1, „%2”: %3").arg(p.line).arg(p.column, p.message));
    tvPodglad->resizeColumnsToContents();
    FPomin = false;
}

void ImportDialog::odswiezStan() {
    // praca covers any task, zapis only the import write.
    const bool praca = FZadania->busy();
    const bool zapis = FZadania->busy(ui::Praca::Zapis);
    const bool wyposazenie = FUstawienia.kind == Kind::Equipment;
    chDodajKarty->setVisible(wyposazenie);
    // While the file is checked its choices stay as they are ("Anuluj" stops the check first), so
    // no choice is made on one preview and lost when the next one arrives.
    const bool plik = !FUstawienia.file.header.isEmpty();
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbRodzaj, cbKodowanie, cbSeparator, tblMapowanie, chDodajKarty})
        w->setEnabled(!praca && plik);
    // The path, the file picker and the only-valid option stay usable during a preview but not
    // during a write.
    edPlik->setEnabled(!zapis);
    btnWybierz->setEnabled(!zapis);
    chTylkoPoprawne->setEnabled(!zapis);
    pbPostep->setVisible(praca);
    if (zapis) pbPostep->setRange(0, 0); // one call: how far the server is nobody can say
    // Anuluj stops previews only, because a write already sent cannot be stopped.
    btnAnuluj->setEnabled(praca && !zapis);
    btnZamknij->setEnabled(!zapis);

    const int bledne = FPodglad->count(Outcome::Failed);
    const int doZapisu = FPodglad->count(Outcome::New) + FPodglad->count(Outcome::Changed);
    const bool tylkoPoprawne = chTylkoPoprawne->isChecked();
    // Example: with 3 new, 2 changed and 1 failed row, the import is allowed only with „Importuj
    // tylko poprawne” checked; with no new or changed rows it is never allowed.
    btnImportuj->setEnabled(FGotowy && !praca && doZapisu > 0 && (tylkoPoprawne || bledne == 0));
    if (!FGotowy) {
        labPodsumowanie->setText(praca ? QStringLiteral("Sprawdzanie pliku…") : QString());
        btnImportuj->setToolTip(QString());
    } else {
        labPodsumowanie->setText(FPodglad->summary());
        // The tooltip names why Importuj is disabled once a preview is ready.
        btnImportuj->setToolTip(
            bledne > 0 && !tylkoPoprawne
                ? QStringLiteral("Popraw wiersze z błędami albo zaznacz „Importuj tylko poprawne”")
            : doZapisu == 0 ? QStringLiteral("Plik nie wnosi nic nowego")
                            : QString());
    }
}

void ImportDialog::importuj() {
    // Repeats odswiezStan's rule, so nothing is sent unless the button was allowed.
    if (!btnImportuj->isEnabled()) return;
    const bool tylkoPoprawne = chTylkoPoprawne->isChecked();
    // The request and options are taken from the preview on the UI thread, so the worker sends
    // exactly what was shown.
    const QJsonObject dane = FPodglad->request(tylkoPoprawne);
    const Kind rodzaj = FPodglad->kind();
    const bool dodajKarty = FPodglad->setup().addCards;
    TServerMethodsClient* client = FClient;
    const QString tenant = QString::number(FTenant);
    FZadania->run(
        ui::Praca::Zapis,
        [=] {
            if (!client) throw Error(QStringLiteral("Brak połączenia z serwerem"));
            return rodzaj == Kind::Columns
                       ? client->ImportRejestru(tenant, tylkoPoprawne, false, dane)
                       : client->ImportWyposazenia(tenant, tylkoPoprawne, false, dodajKarty, dane);
        },
        [this, rodzaj](const QJsonObject& odp) {
            // A false zapisano means nothing was written. The dialog stays open with the server's
            // problems added, so the user can correct rows or choose only-valid.
            if (!odp.value(QStringLiteral("zapisano")).toBool()) {
                // Refused as a whole: the rows the server would not take are marked, the rest
                // stays as the user left it.
                FPodglad->addServerProblems(odp);
                pokazMapowanie();
                odswiezStan();
                ui::toast(QStringLiteral("Nic nie zapisano, wierszy z błędami: %1 (lista w oknie)")
                              .arg(odp.value(QStringLiteral("bledne")).toInt()));
                return;
            }
            QList<int> klucze;
            // Only a columns import collects the new keys; an equipment import emits an empty
            // list.
            if (rodzaj == Kind::Columns)
                for (const QJsonValue& k : odp.value(QStringLiteral("klucze")).toArray())
                    klucze << k.toInt();
            // The cached firm is dropped, since the register it was built from has changed.
            FFirma.reset();
            ui::toast(QStringLiteral("Zaimportowano: %1 nowych, %2 zmienionych")
                          .arg(odp.value(QStringLiteral("nowe")).toInt())
                          .arg(odp.value(QStringLiteral("zmienione")).toInt()));
            // The signal goes out before accept closes the dialog, which WA_DeleteOnClose then
            // deletes.
            emit zaimportowano(klucze);
            accept();
        });
    odswiezStan();
}

} // namespace vx::exchange
