#pragma once
// The attachments screen: the pictures ("Grafika") and documents ("Dokumenty") of one column,
// catalogue card or event. The list shows thumbnails and names, filtered by kind and by the search
// text; a picture or a document is added from a file, its name, remarks and GPS position edited,
// an attachment deleted after a question (Delete key or the item's menu "Usuń"). A picture opens
// full-size in the viewer ("Kopiuj" to the clipboard, "Zapisz jako…" into a file); a document is
// written into the documents folder and opened with the system's default application.
//
// One screen is open at a time. Opened again for another owner it lists that owner's attachments
// (asking first when an edit page would be left); a save that still runs finishes for the owner
// it was started for, then the screen turns to the new one.
#include "mobile/attachments/CMListaPic.h"
#include "mobile/screenkit/FMWzorRekordow.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <QImage>
#include <functional>

class QAction;
class QTimer;

namespace Ui {
class TfrmListaPic;
}

namespace vx {
namespace ui {
class ListDelegate;
} // namespace ui

class TfrmListaPic : public TfrmWzorRekordow {
    Q_OBJECT
public:
    explicit TfrmListaPic(QWidget* parent = nullptr);

    int ID() const { return FID; }
    TTypViewPic TypViewPic() const { return FTypViewPic; }
    TTypDocPic TypDocPic() const { return FTypDocPic; }
    const TPolaPIC& PolaPIC() const { return FPolaPIC; }
    IMListaPicPtr model() const { return FIMListaPic; }

    // Lists the attachments of the owner: the first time, or again for another owner.
    void Otworz(int aID, TTypViewPic aTyp);
    // Lists the pictures and, once the list is loaded, starts adding a picture (its file dialog),
    // as "Dodaj" would; a role that may not add gets the reason. Nothing starts while an
    // attachment is being edited.
    void NowyObraz();

    Ui::TfrmListaPic& form() { return *FUi; }
    ui::ListDelegate* listDelegate() const;
    const QImage& obrazPodgladu() const { return FPodglad; }

    // The file dialogs (open a picture or a document, save the shown picture). Tests replace them;
    // an empty function restores the dialogs. Answers the previous one.
    using WyborPliku = std::function<QString(QWidget* parent, const QString& title, const QString& filter,
                                             const QString& proposed, bool save)>;
    static WyborPliku setWyborPliku(WyborPliku chooser);

    QAction *acPodglad, *acNazwa, *acKopiuj, *acZapiszJako;

protected:
    QWidget* stronaPowrotu(QWidget* aStrona) override; // the viewer: back to the view page
    void klientUstawiony(TServerMethodsClient* aClient) override;
    void keyPressEvent(QKeyEvent* event) override;              // Enter on the view page: the preview
    bool eventFilter(QObject* watched, QEvent* event) override; // thumbnail double click

private:
    void zastosujCel(int aID, TTypViewPic aTyp);
    void Odswiez(int aIdPic = 0); // aIdPic: the attachment to make current once loaded
    void ZmienRodzaj(TTypDocPic aTyp);
    void DodajZalacznik();
    void nowyObrazGdyGotowy();
    void WybierzPlik(bool aDokument); // WybierzObraz / WybierzDokument
    void pokazEdycje(const QString& naglowek);
    void PokazPolaPIC();
    void PobierzPolaPIC();
    bool SprawdzPolaPIC();
    void Edycja();
    void Zapisz();
    void Usun();
    void PokazWidok();
    void Podglad();
    void PobierzNazwe();
    void ZapiszJako();
    void PokazStrone(QWidget* page) override;
    void pokazObraz(const QImage& image);
    int biezacyTZ() const;
    QString warunekWlasciciela() const;

    Ui::TfrmListaPic* FUi;

    IMListaPicPtr FIMListaPic;
    TPolaPIC FPolaPIC;
    int FID = 0;
    TTypViewPic FTypViewPic = TTypViewPic::tvpNone;
    TTypDocPic FTypDocPic = TTypDocPic::tdpPictures;
    QImage FPicturemap;    // a newly chosen picture; null while editing keeps the stored one
    QImage FMinPicturemap; // its thumbnail, or the kind's picture of a new document
    QByteArray FTempDoc;   // the bytes of a new document
    QImage FPodglad;       // the picture in the viewer
    QByteArray FPodgladJpeg;
    QString FPodgladNazwa;
    bool FOtwarty = false;
    // The owner whose attachments the table holds (a failed load keeps them).
    std::pair<int, TTypViewPic> FWlascicielWierszy{-1, TTypViewPic::tvpNone};
    int FDoWybrania = 0;     // an attachment to make current after the next load
    bool FNowyObraz = false; // a new picture waits for the list's load
};

// The one attachments screen while it is open; null otherwise.
extern TfrmListaPic* frmListaPic;

// Shows the attachments of an owner: a column (ID_RSR, tvpRejestr), a catalogue card (ID_KWP,
// tvpPodzespoly) or an event (ID_RZD, tvpZdarzenia). Creates the screen unless it is open, hands
// it the opening screen's context (server proxy, user) and the owner, and shows it without
// blocking; with aNowyObraz it goes on to add a picture (NowyObraz). UI thread.
void PokazZalaczniki(const TEkranKontekst& aKontekst, int aID, TTypViewPic aTyp, bool aNowyObraz = false);

} // namespace vx
