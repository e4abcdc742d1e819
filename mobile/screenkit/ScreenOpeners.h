#pragma once
// The screens the main window opens and the entries it shows for them. Each screen folder registers
// its opener (PokazRejestr, PokazZdarzenia, …) and its entries (caption, icon, where they show)
// itself in its form's source; the program links every screen folder with its registration
// (vexil_screen), so neither the start-up code nor the main window names a screen. Until a screen
// has registered, opening it does nothing.
#include "mobile/server/CMobileVXSerwis.h"
#include "wire/roles.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vx {

// A screen, known by the name of its folder ("register"). The constants name the screens other
// screens open; a new screen needs none: it registers under its folder's name (VEXIL_EKRAN).
class TEkran {
public:
    constexpr explicit TEkran(QStringView aNazwa) : FNazwa(aNazwa) {}
    constexpr QStringView nazwa() const { return FNazwa; }
    friend bool operator==(TEkran a, TEkran b) { return a.FNazwa == b.FNazwa; }
    friend bool operator!=(TEkran a, TEkran b) { return !(a == b); }

    static const TEkran Rejestr, Zdarzenia, Podzespoly, Uzytkownicy, EProfil, Skaner, Mapa, Przeglady;

private:
    QStringView FNazwa;
};
inline constexpr TEkran TEkran::Rejestr{u"register"};
inline constexpr TEkran TEkran::Zdarzenia{u"events"};
inline constexpr TEkran TEkran::Podzespoly{u"catalogue"};
inline constexpr TEkran TEkran::Uzytkownicy{u"users"};
inline constexpr TEkran TEkran::EProfil{u"profile"};
inline constexpr TEkran TEkran::Skaner{u"scanner"};
inline constexpr TEkran TEkran::Mapa{u"map"};
inline constexpr TEkran TEkran::Przeglady{u"inspections"};

// What the main window hands to a screen when it opens it: everything the screen may use, so a
// screen never reaches back into the main window.
struct TEkranKontekst {
    TServerMethodsClient* ServerMethodsClient = nullptr;
    IMobileVXSerwisPtr Serwis; // the main window's service (the profile editor)
    TPolaLUZ* Pola = nullptr;  // the signed-in user's record; lives as long as the main window
    int IdRsr = 0;             // events: 0 means the events of all columns; register: the column shown
    int IdLwp = 0;             // register: the equipment row of IdRsr to select (an equipment code read)
    bool Nowy = false;         // events: open on a new event of the column IdRsr
    int IdLzd = 0;             // events: the type of that new event (0: the usual one)
    int Horyzont = -1;         // inspections: the due list's horizon in days (-1: the screen's own)
    // The map: the columns to plan a route over (a route asked for from another screen); empty:
    // the map as it is, centred on IdRsr when that is set.
    std::vector<int> Slupy;
    // Events, attachments: whose items the screen lists (a column's number and address, an event's
    // or a card's name), for the window's title; empty: the screen finds out or shows its bare title.
    QString Czyje;
    // The scanner: what a read column tag opens (none: the register on that column; rsZdarzenie: a
    // new event of it; rsZalacznik: a new picture of it), and whether the code comes from an image
    // file instead of the camera.
    std::optional<TRodzajSkanu> RodzajSkanu;
    bool ZObrazu = false;
    QWidget* Okno = nullptr; // the main window: screens close with it
    // The main window's answer to a record the screen saved (the profile page shows the new
    // names); the screen calls it from a signal of its own. Empty: nobody listens.
    std::function<void()> PoZapisie;

    // The signed-in user's access to a kind of screen, by the table the server enforces; no
    // signed-in user, or a role outside the table: none.
    TAccess dostep(wire::ScreenKind aRodzaj) const;
};

// A window's title with whose items it lists: "Zdarzenia — 12/2024, Łódź; Piotrkowska 1".
inline QString tytulDla(const QString& aTytul, const QString& aCzyje) {
    return aCzyje.isEmpty() ? aTytul : aTytul + QStringLiteral(" — ") + aCzyje;
}

using TOtwieranieEkranu = std::function<void(const TEkranKontekst&)>;

// Registers (or, with an empty function, removes) the opener of a screen. UI thread only.
void zarejestrujEkran(TEkran aEkran, TOtwieranieEkranu aOpener);
// Opens the screen when its opener is registered; answers whether one was.
bool otworzEkran(TEkran aEkran, const TEkranKontekst& aKontekst);
bool czyEkranDostepny(TEkran aEkran);

// Where an entry shows in the main window (bits of TWejscie::Miejsca).
enum TMiejsceWejscia : unsigned {
    wsStart = 1,    // a button on the start page
    wsMenu = 2,     // a row of the side menu
    wsZakladki = 4, // a tab of the bottom bar
};

// A figure the start page shows under an entry for the signed-in firm ("Zaległe: 12"), opening
// its list: the screen (none: the entry's own) with what it fills into the window's context.
struct TLicznik {
    QString Nazwa; // the figure's object name ("licZalegle"): how tests and the screenshots find it
    QString Tekst;
    std::optional<TEkran> Ekran;
    std::function<void(TEkranKontekst&)> Przygotuj;
};
// What an entry's figures read: the start page's caption of the entry (empty: its Tytul) and the
// figures under it.
struct TLiczniki {
    QString Tytul;
    std::vector<TLicznik> Pozycje;
};

// One entry of a screen in the main window: an action the window makes and shows where Miejsca
// says, enabled while a user is signed in and the screens it needs are part of the program.
struct TWejscie {
    QString Akcja;         // the action's object name ("acRejestr"): how tests and the screenshots find it
    QString Tytul;         // the action's text: the start page's caption
    QString TytulMenu;     // the side menu's caption, when it differs
    QString TytulZakladki; // the tab's caption, when it differs
    int Ikona = -1;        // the glyph's index in the icon list (ui::ilWhite / ilDark)
    unsigned Miejsca = wsStart;
    // Order on the start page, in the menu and on the tabs; the hundreds are groups: a group starts
    // on a row of its own on the start page.
    int Kolejnosc = 0;
    std::optional<TEkran> Ekran; // what it opens
    // Shown only where there is a camera (jestKamera).
    bool ZKamera = false;
    // Screens the entry needs besides the one that registered it (a new event from a scan: the
    // events screen); the entry is enabled only once they are part of the program.
    std::vector<TEkran> Wymaga;
    // Fills what this entry asks of the screen into the window's context (the scanner's kind).
    std::function<void(TEkranKontekst&)> Przygotuj;
    // Whom the entry is offered to, by the signed-in user in the window's context (the trash: the
    // owner and administrators); empty: everyone signed in. The screen still checks on opening.
    std::function<bool(const TEkranKontekst&)> Dla;
    // Reads the entry's figures for the signed-in user on the pool (after the sign-in and each
    // return to the start page); an error leaves the entry's caption plain. Empty: no figures.
    std::function<TLiczniki(const TEkranKontekst&)> Liczniki;
    // Reads on the pool, after each sign-in, what the screen keeps of the server's settings for
    // whoever signed in, whether the entry is offered to them or not (the trash's period, which
    // every delete question names); an error keeps what the screen had.
    std::function<void(const TEkranKontekst&)> PoZalogowaniu;
};

// Registers an entry (UI thread, or static initialisation); the entries come back in their order.
void zarejestrujWejscie(TWejscie aWejscie);
std::vector<TWejscie> wejscia();
// Whether the screens the entry needs are part of the program.
bool czyWejscieDostepne(const TWejscie& aWejscie);
// The same, and the entry is offered to the user of the context.
bool czyWejscieDostepne(const TWejscie& aWejscie, const TEkranKontekst& aKontekst);
// Opens what the entry stands for with the window's context.
bool otworzWejscie(const TWejscie& aWejscie, TEkranKontekst aKontekst);

// Whether the machine has a camera: the camera's scanner entries are shown only then. The screen
// that drives the camera registers how to find one (ustawWykrywanieKamery; the scanner asks the
// media devices), so no other screen links the multimedia library; with none registered there is
// no camera. Tests fix the answer with ustawKamere (nullopt: ask the detector again).
bool jestKamera();
void ustawKamere(std::optional<bool> aJest);
void ustawWykrywanieKamery(std::function<bool()> aWykrywanie);

// Registers the opener of a screen and its entries before main() runs; the registry is built on
// first use.
struct TRejestracjaEkranu {
    TRejestracjaEkranu(TEkran aEkran, TOtwieranieEkranu aOpener, std::vector<TWejscie> aWejscia = {}) {
        zarejestrujEkran(aEkran, std::move(aOpener));
        for (TWejscie& w : aWejscia) {
            if (!w.Ekran) w.Ekran = aEkran;
            zarejestrujWejscie(std::move(w));
        }
    }
};

} // namespace vx

// A screen's registration, written once in its form's source at namespace scope, with the entries
// the main window shows for it:
//   VEXIL_EKRAN(users, &PokazUzytkownikow,
//               {{.Akcja = QStringLiteral("acUzytkownicy"), .Tytul = QStringLiteral("Lista operatorów"),
//                 .Ikona = 3, .Miejsca = wsStart, .Kolejnosc = 40}});
// `folder` is the name given to vexil_screen and the screen's name (TEkran(u"users")). The symbol
// vexil_ekran_<folder> defined here is what the program's link asks for, so the registration is
// linked even though nothing calls it.
#define VEXIL_EKRAN(folder, opener, ...)                                                                     \
    extern "C" {                                                                                             \
    extern const int vexil_ekran_##folder;                                                                   \
    const int vexil_ekran_##folder = 1;                                                                      \
    }                                                                                                        \
    static const ::vx::TRejestracjaEkranu vexil_rejestracja_##folder {                                       \
        ::vx::TEkran(u"" #folder), opener __VA_OPT__(, std::vector<::vx::TWejscie> __VA_ARGS__)              \
    }
