#pragma once
// The main window: the start page with its menu, the sign-in, options, profile, settings, sign-up,
// password-change and update pages, the side menu sliding in from the left, the bottom tab bar,
// the connection attempt with sign-in, sign-out, the account (sign-up confirmed by a mailed PIN,
// password change, deletion) and the progress bar of the self-update.
//
// The window keeps the pages' stacking, the entries built from the screens' registrations, the
// tiles, the menus and the session: FMStart.cpp the shell (creation, side menu, tabs, pages,
// scaling, navigation to the screens), FMStartSesja.cpp the connection attempt, sign-in and
// sign-out, FMStartOpcje.cpp the update and profile pages. The options page
// (FMStartOpcje.h), the sign-in page
// (FMStartLogowanie.h), the no-connection panel (FMStartPolaczenie.h) and the account pages
// (FMStartKonto.h) are classes of their own, reached through form().
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/FMWzorForm.h"
#include "mobile/screenkit/ScreenOpeners.h"
#include "mobile/server/CASCursor.h"
#include "mobile/server/CMobileVXSerwis.h"

#include <QPointer>

class QAction;
class QButtonGroup;
class QLabel;
class QListWidgetItem;
class QPropertyAnimation;
class QToolButton;

namespace Ui {
class TfrmStart;
}

namespace vx {

class TCzescStartu;

enum class TStartPB { asspbStart, asspbPosition };

// Result codes of a connection attempt beside the user's ID_TUH (0 or more).
inline constexpr int kBrakUzytkownika = -1;
inline constexpr int kNiepoprawneHaslo = -3;
inline constexpr int kKontoNieaktywne = -4;
inline constexpr int kWymaganaAktualizacja = -5;
inline constexpr int kBladPolaczenia = -6;

// The message shown for a connection result code after a successful connection test (empty: none).
QString komunikatLogowania(int aKod);
// The display scale of the options page's spin box value (1 → 1.0 … 5 → 1.4) and back.
double skalaZPozycji(int aPozycja);
int pozycjaZeSkali(double aSkala);

class TfrmStart : public TfrmWzorForm {
    Q_OBJECT
public:
    explicit TfrmStart(QWidget* parent = nullptr); // FormCreate
    ~TfrmStart() override;                         // FormDestroy

    // Connects to the server and signs the stored user in, on a background thread behind the busy
    // indicator. While an attempt runs, another call starts nothing.
    void OpenSerwer();
    bool polaczenieTrwa() const { return FZadania->busy(ui::Praca::Laczenie); }
    // The window's background work: the connection attempt, the account calls, the end.
    ui::FormTasks* zadania() const { return FZadania; }

    // Copies IMIE and NAZWISKO of the user record into the profile page.
    void UpdateProfil();

    // The last connection attempt failed; the start page says why and offers "Połącz ponownie".
    bool brakPolaczenia() const;

    // The progress bar of a download; callable on the UI thread only (the FTP handlers queue).
    void SetPbStart(TStartPB aTyp, qint64 aMaxPos, const QString& aNaglowek, qint64 aPosition);
    void SetPbStop();

    // Signed out for a code below 0; signed in for 0 or more: the user record is loaded from the
    // server first (on a task), then the arrangement is switched on.
    void UstawDostep(int aKod);
    // Signed in with a user record the caller has already loaded.
    void UstawDostep(int aKod, const TPolaLUZ& aUzytkownik);

    void UstawSkale(int aHeight, int aWidth, double aSkala) override;

    // The address handed over by "Aktualizacja"; nothing to open on the desktop.
    void OtworzStroneAktualizacji(const QString& aAdres);

    TServerMethodsClient* serverMethodsClient() const { return FServerMethodsClient; }
    IMobileVXSerwisPtr serwis() const { return FIMobileVXSerwis; }
    Ui::TfrmStart& form() { return *FUi; }
    // The side menu is open (slid in).
    bool menuBoczneOtwarte() const { return FMenuOtwarte; }
    void PokazMenuBoczne(bool aPokaz);
    void PokazStrone(QWidget* aStrona);

    // Actions of the window (caption = text); a page's own are the page's (form().tiLogowanie->acPolacz).
    QAction *acBack, *acOpcje, *acOpcjeZapisz, *acProfil, *acKonta, *acUstawienia, *acZakoncz, *acLogin,
        *acWyloguj, *acRejestracja, *acZmianaHasla, *acPUsers, *acPEdycja, *acUpdate;
    // The action of a screen's entry (TWejscie::Akcja, "acRejestr"); null when no linked screen
    // registered it. Its start-page row is "lb" + the name without "ac", its button "btn" + …, its
    // tab "tbD" + …, its side-menu item carries the action's name.
    QAction* akcja(const QString& aNazwa) const;
    QWidget* wejscieStartu(const QString& aNazwa) const;
    QToolButton* zakladka(const QString& aNazwa) const;

    static const QString kAdresProducenta;
    static const QString kAdresPobierania;
    static const QString kAdresPolityki; // the maker's page on data processing
    static const QString kAdresKontaktu; // the maker's contact e-mail address
    static const QString kAdresBiura;    // the maker's office: a copy of every welcome mail

signals:
    // After the result of a connection attempt has been applied (code as in WynikLogowania).
    void polaczenieZakonczone(int aWynik);
    // After the sign-in has been written to the server's activity log (or failed to be).
    void logowanieZapisane();

protected:
    void showEvent(QShowEvent* event) override; // FormShow on the first show
    // Escape closes the side menu, and leaves the sign-up and password-change pages.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Back on the window (a screen closed or left): the entries' figures are read again.
    void changeEvent(QEvent* event) override;

private:
    // Writes the settings from the program-wide values and PolaLUZ; a failure is shown, not raised.
    void zapiszUstawienia();
    void FormShow();
    void utworzAkcje();
    void polaczKontrolki();
    void zbudujMenuBoczne();
    void przygotujCzesci();
    void tcMainChange();
    void wynikPolaczenia(int aWynik, bool aPolaczony, const TPolaLUZ& aUzytkownik, const QString& aBlad,
                         const QString& aKomunikat = {});
    void zapiszKodLogowania();
    void ustawWylogowany();
    void ustawDostepAkcji(bool aWlaczone);
    void powiazAkcje();
    void zaznaczZakladke(int aIndeks); // -1: none
    // The entries' figures (TWejscie::Liczniki) for the signed-in user, read on the pool; shown by
    // pokazLiczniki, the captions made plain again by a sign-out.
    void odswiezLiczniki();
    void czytajPoZalogowaniu();
    void pokazLiczniki(const QString& aAkcja, const TLiczniki& aLiczniki);
    void otworzLicznik(const QString& aAkcja, const QString& aNazwa);

    void acBackExecute();
    void acOpcjeExecute();
    void acOpcjeZapiszExecute();
    void acWylogujExecute();
    void acZakonczExecute();
    void acUzytkownicyExecute();
    void acProfilExecute();
    void acKontaExecute();
    void acZmianaHaslaExecute();
    void acPEdycjaExecute();
    void zbudujWejscia(); // the screens' entries: actions, start page, tabs
    void ulozMenu();      // the visible start-page entries, two to a row
    void wypelnijProfil();
    void lbMenuPomItemClick(QListWidgetItem* aItem);
    void ulozMenuBoczne();
    TEkranKontekst kontekst(int aIdRsr = 0) const;

    Ui::TfrmStart* FUi;
    QWidget* FKontener = nullptr; // holds the designed layout
    QWidget* FZaslona = nullptr;  // dims the pages while the side menu is open
    QButtonGroup* FZakladki = nullptr;
    QPropertyAnimation* FAnimacjaMenu = nullptr;

    TServerMethodsClient* FServerMethodsClient = nullptr;
    IMobileVXSerwisPtr FIMobileVXSerwis;
    ui::FormTasks* FZadania = nullptr;
    qint64 FMaxPos = 0;
    int FHeight = 0, FWidth = 0;
    bool FPokazany = false;
    bool FZalogowany = false;
    bool FMenuOtwarte = false;
    // The screens' entries as registered, with what the window made for each.
    struct Wejscie {
        TWejscie dane;
        QAction* akcja = nullptr;
        QWidget* start = nullptr; // the start page's row, when it shows there
        QToolButton* przycisk = nullptr;
        QToolButton* zakladka = nullptr;
        QLabel* liczniki = nullptr;    // the figures under the start page's button, as links
        std::vector<TLicznik> pozycje; // what they open
    };
    std::vector<Wejscie> FWejscia;
    std::vector<TCzescStartu*> FCzesci; // the parts with classes of their own
    int FZakladkaUstawien = 1;          // the settings tab's id in FZakladki
    bool FLicznikiPonownie = false;     // figures asked for while a reading ran
};

extern TfrmStart* frmStart;

} // namespace vx
