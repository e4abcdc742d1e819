#pragma once
// The QR scanner: the camera's picture with an aiming frame, every fourth frame decoded on a
// worker (never two at once), a code read from an image file instead ("Wczytaj kod z obrazu…"),
// and what a read column tag opens: the register on that column's view page, the column's events
// on a new event, or its attachments on a new picture (TEkranKontekst::RodzajSkanu).
//
// A read hands its text over through the unit's three variables (ScanTakeResult, ScanResultText,
// ScanResultState) and the form's signal kodOdczytany. A code that is no column tag of the
// signed-in tenant, or names a column the register does not hold, is reported in the status label
// and scanning goes on.
//
// Threads: frames reach the UI thread by queued calls, so the camera's thread never waits on it;
// a decode owns its copy of the frame and reports by a queued call that is dropped once the form
// is gone, so closing the form mid-decode is safe.
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorFormHead.h"
#include "mobile/screenkit/ScreenOpeners.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QImage>
#include <functional>

class QAction;
class QCamera;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMediaCaptureSession;
class QToolButton;
class QVideoFrame;
class QVideoSink;

namespace Ui {
class TfrmSkaner;
}

namespace vx {

// When true a read code ends the scan and is handed over; PokazSkaner sets it.
extern bool ScanTakeResult;
// The text of the last code read; emptied when the scanner is opened or left.
extern QString ScanResultText;
// 0 waiting, 1 a code was read, 2 left or stopped.
extern qint8 ScanResultState;

class TfrmSkaner : public TfrmWzorFormHead {
    Q_OBJECT
public:
    explicit TfrmSkaner(QWidget* parent = nullptr);

    // A frame of the camera, on the UI thread: shown at once; while scanning, every fourth one is
    // decoded on a worker unless a decode, a file or a check of a read code still runs.
    void ramka(const QImage& aKlatka);
    // Starts the camera (when there is one) and the line: when shown and on "Skanuj".
    void OpenScaner();
    // Stops the camera and the line.
    void ZatrzymajSkanowanie();

    bool skanuje() const { return FSkanuje; }               // between OpenScaner and a stop
    bool skanowanieTrwa() const { return fScanInProgress; } // a decode runs
    int klatki() const { return fFrameTake; }               // frames counted since creation
    int dekodowania() const { return FDekodowania; }        // decodes started since creation
    bool maKamere() const { return FKamera != nullptr; }
    QCamera* kamera() const { return FKamera; }
    QVideoSink* ujscie() const { return FUjscie; }
    Ui::TfrmSkaner& form() { return *FUi; }
    // A picture with codes of several columns: "Na obrazie jest N kodów" over the list of the
    // codes to choose from (double click or Enter opens one). Hidden otherwise.
    QLabel* lblKody = nullptr;
    QListWidget* lvKody = nullptr;
    ui::FormTasks* zadania() const { return FZadania; }

    // The decoding step (zxing over the picture). Tests hold it to close the form mid-decode; an
    // empty function restores the reader. Answers the previous one. Called on a worker.
    using Dekoder = std::function<QString(const QImage&)>;
    static Dekoder setDekoder(Dekoder aDekoder);
    // The file dialog of "Wczytaj kod z obrazu…"; tests answer it. An empty function restores it.
    using WyborPliku = std::function<QString(QWidget* parent)>;
    static WyborPliku setWyborPliku(WyborPliku aWybor);

    QAction *acSkanuj, *acZObrazu, *acWstecz;

signals:
    // A column tag of the signed-in tenant was read and confirmed by the server; aDane.Opis holds
    // the server's description of it. Emitted after the form has hidden itself.
    void kodOdczytany(const QString& aKod, const vx::TSDane& aDane);

protected:
    void showEvent(QShowEvent* event) override;                   // FormShow: the camera starts
    void klientUstawiony(TServerMethodsClient* aClient) override; // the service's too
    void hideEvent(QHideEvent* event) override;                   // the camera stops
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override; // Escape: back
    void MasterButtonClick() override;             // back: state 2, empty text, hidden

private:
    void dekoduj(const QImage& aObraz);
    void wynikDekodowania(const QString& aKod);
    // The server's check of a tag read (dane from CzytajKodQR), then what it opens.
    void sprawdzKod(const QString& aKod, const TSDane& aDane);
    // Several codes on one picture or page: one column opens it, several offer the list.
    void wynikiPliku(const QStringList& aKody);
    void wybierzZListy(QListWidgetItem* aPozycja);
    void przyjmij(const QString& aKod, const TSDane& aDane);
    void WczytajZObrazu();
    void swLatarkaSwitch(bool aWlaczona);
    void status(const QString& aTekst);

    Ui::TfrmSkaner* FUi;
    ui::FormTasks* FZadania;
    QToolButton* sbSkaner;
    IMobileVXSerwisPtr FIMobileVXSerwis;
    QCamera* FKamera = nullptr; // none on a machine without a camera
    QMediaCaptureSession* FSesja = nullptr;
    QVideoSink* FUjscie = nullptr;
    bool FSkanuje = false; // frames are decoded (not only shown)
    bool fScanInProgress = false;
    int fFrameTake = 0;
    int FDekodowania = 0;
    QImage fScanBitmap; // the frame being decoded; the worker holds its own copy
};

// The one scanner form while it exists; null otherwise.
extern TfrmSkaner* frmSkaner;

// Sets ScanTakeResult, empties ScanResultText, ScanResultState 0; creates the form once and shows
// it. With aKontekst.ZObrazu the file dialog opens at once. Registered as the opener of
// TEkran::Skaner.
void PokazSkaner(const TEkranKontekst& aKontekst);

} // namespace vx
