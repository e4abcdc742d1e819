#include "mobile/scanner/FMSkaner.h"

#include "mobile/attachments/FMListaPic.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/scanner/DekoderQR.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMSkaner.h"

#include <QAction>
#include <QCamera>
#include <QCameraDevice>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace vx {

bool ScanTakeResult = false;
QString ScanResultText;
qint8 ScanResultState = 0;
TfrmSkaner* frmSkaner = nullptr;

// Reading a label from a picture is always offered; the camera's entries only where there is a
// camera. A read tag opens the register on that column, or a new event or picture of it.
VEXIL_EKRAN(scanner, &PokazSkaner,
            {{.Akcja = QStringLiteral("acKodZObrazu"),
              .Tytul = QStringLiteral("Wczytaj kod z obrazu…"),
              .Ikona = 21,
              .Kolejnosc = 100,
              .Wymaga = {TEkran::Skaner},
              .Przygotuj = [](TEkranKontekst& k) { k.ZObrazu = true; }},
             {.Akcja = QStringLiteral("acSkanerQR"),
              .Tytul = QStringLiteral("Skaner QR"),
              .Ikona = 24,
              .Kolejnosc = 200,
              .ZKamera = true,
              .Wymaga = {TEkran::Skaner}},
             {.Akcja = QStringLiteral("acNowyRejestrZD"),
              .Tytul = QStringLiteral("Dodaj zdarzenie"),
              .Ikona = 17,
              .Kolejnosc = 210,
              .ZKamera = true,
              .Wymaga = {TEkran::Skaner, TEkran::Zdarzenia},
              .Przygotuj = [](TEkranKontekst& k) { k.RodzajSkanu = TRodzajSkanu::rsZdarzenie; }},
             {.Akcja = QStringLiteral("acNowyZalacznik"),
              .Tytul = QStringLiteral("Dodaj załącznik"),
              .Ikona = 11,
              .Kolejnosc = 220,
              .ZKamera = true,
              .Wymaga = {TEkran::Skaner},
              .Przygotuj = [](TEkranKontekst& k) { k.RodzajSkanu = TRodzajSkanu::rsZalacznik; }}});

namespace {
// The camera entries of the other screens and of the main window ask the media devices through
// this; a media backend delivers test frames even with no camera, so its mere presence does not count.
const bool kWykrywanieKamery =
    (ustawWykrywanieKamery([] { return !QMediaDevices::videoInputs().isEmpty(); }), true);
} // namespace

namespace {
constexpr int kDesignWidth = 480;
constexpr int kDesignHeight = 600;
constexpr int kCoKtoraKlatka = 4; // only every fourth frame is decoded
constexpr int kSkrotKodu = 40;    // characters of a foreign code quoted in the status

TfrmSkaner::Dekoder& dekoder() {
    static TfrmSkaner::Dekoder d;
    return d;
}

TfrmSkaner::WyborPliku& wyborPliku() {
    static TfrmSkaner::WyborPliku w;
    return w;
}

QString skrot(const QString& aKod) {
    QString s = aKod.simplified();
    return s.size() > kSkrotKodu ? s.left(kSkrotKodu) + QStringLiteral("…") : s;
}

// What a file gave: the codes found (none: empty) and the picture to show.
struct OdczytPliku {
    QStringList kody;
    QImage obraz;
};

// A code of the list of several, with the server's description.
struct KodZOpisem {
    QString kod;
    TSDane dane;
};
} // namespace

TfrmSkaner::Dekoder TfrmSkaner::setDekoder(Dekoder aDekoder) {
    return std::exchange(dekoder(), std::move(aDekoder));
}

TfrmSkaner::WyborPliku TfrmSkaner::setWyborPliku(WyborPliku aWybor) {
    return std::exchange(wyborPliku(), std::move(aWybor));
}

TfrmSkaner::TfrmSkaner(QWidget* parent)
    : TfrmWzorFormHead(parent), FUi(uiFormy<Ui::TfrmSkaner>()), FZadania(new ui::FormTasks(this)),
      FIMobileVXSerwis(TMobileVXSerwis::Create(nullptr)) {
    setObjectName(QStringLiteral("frmSkaner"));
    FUi->setupUi(body());
    ustawTytul(QStringLiteral("Skaner"));

    acSkanuj = new QAction(ui::ilWhite(24), QStringLiteral("Skanuj"), this);
    acSkanuj->setObjectName(QStringLiteral("acSkanuj"));
    acZObrazu = new QAction(ui::ilWhite(21), QStringLiteral("Wczytaj kod z obrazu…"), this);
    acZObrazu->setObjectName(QStringLiteral("acZObrazu"));
    acWstecz = new QAction(QStringLiteral("Wstecz"), this);
    acWstecz->setObjectName(QStringLiteral("acWstecz"));
    connect(acSkanuj, &QAction::triggered, this, [this] { OpenScaner(); });
    connect(acZObrazu, &QAction::triggered, this, [this] { WczytajZObrazu(); });
    connect(acWstecz, &QAction::triggered, this, [this] { MasterButtonClick(); });

    // "Skanuj" sits in the header, in place of the spacer that balances the back button.
    sbSkaner = new QToolButton(DetailToolbar);
    sbSkaner->setObjectName(QStringLiteral("sbSkaner"));
    sbSkaner->setIconSize(QSize(28, 28));
    sbSkaner->setFixedSize(48, 48);
    sbSkaner->setDefaultAction(acSkanuj);
    QSizePolicy miejsce = sbSkaner->sizePolicy(); // hidden, it still balances the back button
    miejsce.setRetainSizeWhenHidden(true);
    sbSkaner->setSizePolicy(miejsce);
    if (auto* pasek = qobject_cast<QHBoxLayout*>(DetailToolbar->layout())) {
        if (QLayoutItem* odstep = pasek->itemAt(pasek->count() - 1); odstep && odstep->spacerItem())
            delete pasek->takeAt(pasek->count() - 1);
        pasek->addWidget(sbSkaner);
    }
    FUi->btnZObrazu->setDefaultAction(acZObrazu);
    lblKody = new QLabel(FUi->tiSkaner);
    lblKody->setObjectName(QStringLiteral("lblKody"));
    lvKody = new QListWidget(FUi->tiSkaner);
    lvKody->setObjectName(QStringLiteral("lvKody"));
    lvKody->setWordWrap(true);
    if (auto* uklad = qobject_cast<QVBoxLayout*>(FUi->tiSkaner->layout())) {
        const int miejsce = uklad->indexOf(FUi->imgCamera);
        uklad->insertWidget(miejsce, lblKody);
        uklad->insertWidget(miejsce + 1, lvKody, 1);
    }
    lblKody->hide();
    lvKody->hide();
    connect(lvKody, &QListWidget::itemActivated, this, &TfrmSkaner::wybierzZListy);
    connect(FUi->swLatarka, &QCheckBox::toggled, this, [this](bool on) { swLatarkaSwitch(on); });

    // The sink takes the frames; it may report on the camera's thread, so each frame is queued to
    // this form and the camera's thread goes on at once, never waiting for the UI.
    FUjscie = new QVideoSink(this);
    connect(
        FUjscie, &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame& aKlatka) { ramka(aKlatka.toImage()); }, Qt::QueuedConnection);
    // The camera, when the machine has one; without it the page reads codes from files only.
    if (jestKamera() && !QMediaDevices::videoInputs().isEmpty()) {
        FKamera = new QCamera(QMediaDevices::defaultVideoInput(), this);
        FSesja = new QMediaCaptureSession(this);
        FSesja->setCamera(FKamera);
        FSesja->setVideoSink(FUjscie);
        connect(FKamera, &QCamera::activeChanged, this, [this] {
            // A camera tells whether it has a torch once it runs.
            FUi->swLatarka->setVisible(FKamera->isTorchModeSupported(QCamera::TorchOn));
            FZadania->refreshActions();
        });
        connect(FKamera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& aOpis) {
            status(QStringLiteral("Błąd kamery: %1").arg(aOpis));
        });
    }
    sbSkaner->setVisible(FKamera != nullptr);
    acSkanuj->setVisible(FKamera != nullptr);
    FUi->swLatarka->setVisible(FKamera && FKamera->isTorchModeSupported(QCamera::TorchOn));

    FZadania->bindAction(acSkanuj, [this] { return !FSkanuje && !FZadania->busy(); });
    FZadania->bindAction(acZObrazu, [this] { return !FZadania->busy(); });

    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
}

void TfrmSkaner::klientUstawiony(TServerMethodsClient* aClient) {
    FIMobileVXSerwis->SetServerMethodsClient(aClient);
}

void TfrmSkaner::showEvent(QShowEvent* event) {
    TfrmWzorFormHead::showEvent(event);
    if (event->spontaneous()) return;
    UstawSkale(kDesignHeight, kDesignWidth, ParamSkala);
    status(FKamera ? QString() : QStringLiteral("Brak kamery: wczytaj kod z obrazu."));
    if (!kontekst().ZObrazu) OpenScaner();
}

void TfrmSkaner::hideEvent(QHideEvent* event) {
    TfrmWzorFormHead::hideEvent(event);
    if (!event->spontaneous()) ZatrzymajSkanowanie();
}

void TfrmSkaner::closeEvent(QCloseEvent* event) {
    // Closed before a read: the scan counts as left.
    if (ScanResultState == 0) {
        ScanResultState = 2;
        ScanResultText.clear();
    }
    ZatrzymajSkanowanie();
    TfrmWzorFormHead::closeEvent(event);
}

void TfrmSkaner::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        MasterButtonClick();
        return;
    }
    TfrmWzorFormHead::keyPressEvent(event);
}

void TfrmSkaner::MasterButtonClick() {
    ScanResultState = 2;
    ScanResultText.clear();
    ZatrzymajSkanowanie();
    hide();
}

void TfrmSkaner::OpenScaner() {
    FSkanuje = true;
    FUi->imgCamera->startLinia();
    if (FKamera) {
        status({});
        FKamera->start();
    }
    FZadania->refreshActions();
}

void TfrmSkaner::ZatrzymajSkanowanie() {
    FSkanuje = false;
    FUi->imgCamera->stopLinia();
    if (FKamera) FKamera->stop();
    FZadania->refreshActions();
}

void TfrmSkaner::status(const QString& aTekst) {
    FUi->lblScanStatus->setText(aTekst);
    FUi->lblScanStatus->setToolTip(aTekst);
}

void TfrmSkaner::swLatarkaSwitch(bool aWlaczona) {
    if (FKamera && FKamera->isTorchModeSupported(QCamera::TorchOn))
        FKamera->setTorchMode(aWlaczona ? QCamera::TorchOn : QCamera::TorchOff);
}

// --- frames and decoding ---------------------------------------------------------------------

void TfrmSkaner::ramka(const QImage& aKlatka) {
    FUi->imgCamera->setObraz(aKlatka);
    // While a decode, a file or a check of a read code runs, frames are only shown.
    if (!FSkanuje || fScanInProgress || FZadania->busy() || !isVisible()) return;
    ++fFrameTake;
    if (fFrameTake % kCoKtoraKlatka != 0) return;
    dekoduj(aKlatka);
}

void TfrmSkaner::dekoduj(const QImage& aObraz) {
    fScanBitmap = aObraz;
    fScanInProgress = true;
    ++FDekodowania;
    // The worker takes its own reference to the frame's pixels (shared, never written), and the
    // reader to use: nothing of the form is touched off the UI thread.
    ui::runTask(
        this, [obraz = fScanBitmap, d = dekoder()] { return d ? d(obraz) : skaner::dekoduj(obraz); },
        [this](const QString& aKod) {
            fScanInProgress = false;
            wynikDekodowania(aKod);
        },
        [this](const QString& aBlad) {
            fScanInProgress = false;
            status(aBlad); // scanning goes on with later frames
        });
}

void TfrmSkaner::wynikDekodowania(const QString& aKod) {
    if (aKod.isEmpty()) return; // no code in this frame
    if (aKod.size() > skaner::kMaksDlugoscKodu) {
        status(QStringLiteral("Pominięto odczytany kod: jest dłuższy niż 1 KB."));
        return;
    }
    if (!ScanTakeResult) {
        // A look without taking the code: the scan stops and may be started again.
        ScanResultState = 2;
        ZatrzymajSkanowanie();
        FUi->swLatarka->setChecked(false);
        FZadania->refreshActions();
        return;
    }
    TSDane dane;
    FIMobileVXSerwis->CzytajKodQR(aKod, dane);
    sprawdzKod(aKod, dane);
}

void TfrmSkaner::sprawdzKod(const QString& aKod, const TSDane& dane) {
    if (dane.IdRsr < 0) {
        status(QStringLiteral("Kod należy do innego konta: %1").arg(skrot(aKod)));
        return;
    }
    if (dane.IdRsr == 0) {
        status(QStringLiteral("To nie jest kod słupa: %1").arg(skrot(aKod)));
        return;
    }
    // Whether the register holds that column, and what to show to confirm it: the server says.
    status(QStringLiteral("Sprawdzanie kodu…"));
    IMobileVXSerwisPtr serwis = FIMobileVXSerwis;
    FZadania->run(
        ui::Praca::Wczytywanie,
        [serwis, dane] {
            TSDane d = dane;
            serwis->PobierzOpisSkanu(d, d.Opis);
            return d;
        },
        [this, aKod](TSDane d) {
            // The server describes a column it holds as "Słup <number>, <town>, <street>", and
            // anything else (an unknown key) with its reason.
            if (!d.Opis.startsWith(QStringLiteral("Słup "))) {
                status(d.Opis.isEmpty() ? QStringLiteral("Nieznany kod: %1").arg(skrot(aKod)) : d.Opis);
                return;
            }
            przyjmij(aKod, d);
        },
        [this](const QString& aBlad) { status(aBlad); });
}

void TfrmSkaner::przyjmij(const QString& aKod, const TSDane& aDane) {
    ScanResultText = aKod;
    ScanResultState = 1;
    status(aDane.Opis);
    ZatrzymajSkanowanie();
    hide();
    emit kodOdczytany(aKod, aDane);

    // What the read opens. The context is copied first: the confirmation below is modal, and the
    // form may be gone when it returns.
    lblKody->hide();
    lvKody->hide();
    TEkranKontekst k = kontekst();
    k.ServerMethodsClient = FServerMethodsClient;
    k.IdRsr = aDane.IdRsr;
    k.IdLwp = aDane.IdLwp; // an equipment code: its row is selected
    k.RodzajSkanu.reset();
    k.ZObrazu = false;
    const std::optional<TRodzajSkanu> rodzaj = kontekst().RodzajSkanu;
    ui::toast(QStringLiteral("Odczytano kod: %1").arg(aDane.Opis));
    if (!rodzaj) {
        otworzEkran(TEkran::Rejestr, k);
    } else if (*rodzaj == TRodzajSkanu::rsZdarzenie) {
        k.Nowy = true;
        if (!otworzEkran(TEkran::Zdarzenia, k))
            ui::toast(QStringLiteral("Zdarzeń nie można jeszcze dodawać w tej wersji programu."));
    } else {
        PokazZalaczniki(k, k.IdRsr, TTypViewPic::tvpRejestr, true);
    }
}

// --- a code from a file ----------------------------------------------------------------------

void TfrmSkaner::WczytajZObrazu() {
    if (!acZObrazu->isEnabled()) return;
    QString sciezka;
    if (wyborPliku()) {
        sciezka = wyborPliku()(this);
    } else {
        sciezka = QFileDialog::getOpenFileName(this, QStringLiteral("Wczytaj kod z obrazu"),
                                               ui::startInDocuments({}), skaner::filtrPlikow());
    }
    if (sciezka.isEmpty()) return;
    status(QStringLiteral("Odczytywanie pliku…"));
    FZadania->run(
        ui::Praca::Wczytywanie,
        [sciezka, d = dekoder()] {
            const QList<QImage> obrazy = skaner::obrazyPliku(sciezka);
            OdczytPliku o;
            if (d) { // a reader of one code (tests)
                for (const QImage& obraz : obrazy)
                    if (const QString kod = d(obraz); !kod.isEmpty()) {
                        o.kody << kod;
                        break;
                    }
            } else {
                o.kody = skaner::dekodujWszystkie(obrazy);
            }
            o.obraz = obrazy.first();
            return o;
        },
        [this, sciezka](OdczytPliku o) {
            if (!FKamera || !FKamera->isActive()) FUi->imgCamera->setObraz(o.obraz);
            lblKody->hide();
            lvKody->hide();
            if (o.kody.isEmpty()) {
                status(QStringLiteral("Nie znaleziono kodu w pliku %1.").arg(QFileInfo(sciezka).fileName()));
                return;
            }
            status({});
            if (o.kody.size() == 1)
                wynikDekodowania(o.kody.first());
            else
                wynikiPliku(o.kody);
        },
        [this](const QString& aBlad) { status(aBlad); });
}

void TfrmSkaner::wynikiPliku(const QStringList& aKody) {
    if (!ScanTakeResult) return;
    // The tags of this tenant's columns; the rest (other codes, other tenants) are left out.
    QList<KodZOpisem> nasze;
    QList<int> slupy;
    for (const QString& kod : aKody) {
        TSDane dane;
        FIMobileVXSerwis->CzytajKodQR(kod, dane);
        if (dane.IdRsr <= 0) continue;
        nasze.append({kod, dane});
        if (!slupy.contains(dane.IdRsr)) slupy << dane.IdRsr;
    }
    if (nasze.isEmpty()) {
        wynikDekodowania(aKody.first()); // says why the first is of no use
        return;
    }
    if (slupy.size() == 1) {
        // A label page: the column's code and its equipment codes open the column; an equipment
        // code alone opens it on that row.
        for (const KodZOpisem& k : nasze)
            if (k.dane.IdLwp == 0) return sprawdzKod(k.kod, k.dane);
        if (nasze.size() == 1) return sprawdzKod(nasze.first().kod, nasze.first().dane);
        TSDane dane = nasze.first().dane;
        dane.IdLwp = dane.IdKwp = 0;
        return sprawdzKod(nasze.first().kod, dane);
    }
    // Several columns: the server describes each, and the user chooses.
    status(QStringLiteral("Sprawdzanie kodów…"));
    IMobileVXSerwisPtr serwis = FIMobileVXSerwis;
    const int wszystkich = int(aKody.size());
    FZadania->run(
        ui::Praca::Wczytywanie,
        [serwis, nasze] {
            QList<KodZOpisem> opisane = nasze;
            for (KodZOpisem& k : opisane)
                serwis->PobierzOpisSkanu(k.dane, k.dane.Opis);
            return opisane;
        },
        [this, wszystkich](const QList<KodZOpisem>& opisane) {
            status(QStringLiteral("Wybierz słup z listy."));
            lvKody->clear();
            for (const KodZOpisem& k : opisane) {
                if (!k.dane.Opis.startsWith(QStringLiteral("Słup "))) continue; // a column no longer there
                auto* pozycja = new QListWidgetItem(k.dane.Opis, lvKody);
                pozycja->setData(Qt::UserRole, k.kod);
                pozycja->setToolTip(k.kod);
            }
            lblKody->setText(skaner::ileKodow(wszystkich));
            lblKody->show();
            lvKody->show();
            lvKody->setCurrentRow(0);
            lvKody->setFocus();
        },
        [this](const QString& aBlad) { status(aBlad); });
}

void TfrmSkaner::wybierzZListy(QListWidgetItem* aPozycja) {
    if (!aPozycja || FZadania->busy()) return;
    const QString kod = aPozycja->data(Qt::UserRole).toString();
    TSDane dane;
    FIMobileVXSerwis->CzytajKodQR(kod, dane);
    dane.Opis = aPozycja->text();
    przyjmij(kod, dane);
}

// --- the opener ------------------------------------------------------------------------------

void PokazSkaner(const TEkranKontekst& aKontekst) {
    ScanTakeResult = true;
    ScanResultText.clear();
    ScanResultState = 0;
    QPointer<TfrmSkaner> form = jednaForma(frmSkaner, aKontekst);
    if (form->isVisible()) {
        if (!aKontekst.ZObrazu) form->OpenScaner(); // shown again: scanning starts over
    } else {
        form->show();
    }
    form->raise();
    form->activateWindow();
    if (aKontekst.ZObrazu && form) form->acZObrazu->trigger();
}

} // namespace vx
