#pragma once
// The screens the main window opens. Each screen folder registers its opener (PokazRejestr,
// PokazZdarzenia, …) itself with VEXIL_EKRAN in its sources; the program links every screen folder
// with its registration (vexil_screen), so no start-up code names a screen. Until a screen has
// registered, its actions exist with their enabled states and opening it does nothing.
#include "mobile/server/CMobileVXSerwis.h"
#include "wire/roles.h"

#include <functional>
#include <optional>

class QWidget;

namespace vx {

enum class TEkran { Rejestr, Zdarzenia, Podzespoly, Uzytkownicy, EProfil, Skaner };

// What the main window hands to a screen when it opens it: everything the screen may use, so a
// screen never reaches back into the main window.
struct TEkranKontekst {
    TServerMethodsClient* ServerMethodsClient = nullptr;
    IMobileVXSerwisPtr Serwis; // the main window's service (the profile editor)
    TPolaLUZ* Pola = nullptr;  // the signed-in user's record; lives as long as the main window
    int IdRsr = 0;             // events: 0 means the events of all columns; register: the column shown
    int IdLwp = 0;             // register: the equipment row of IdRsr to select (an equipment code read)
    bool Nowy = false;         // events: open on a new event of the column IdRsr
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

using TOtwieranieEkranu = std::function<void(const TEkranKontekst&)>;

// Registers (or, with an empty function, removes) the opener of a screen. UI thread only.
void zarejestrujEkran(TEkran aEkran, TOtwieranieEkranu aOpener);
// Opens the screen when its opener is registered; answers whether one was.
bool otworzEkran(TEkran aEkran, const TEkranKontekst& aKontekst);
bool czyEkranDostepny(TEkran aEkran);

// Whether the machine has a camera: the camera's scanner entries are shown only then. The screen
// that drives the camera registers how to find one (ustawWykrywanieKamery; the scanner asks the
// media devices), so no other screen links the multimedia library; with none registered there is
// no camera. Tests fix the answer with ustawKamere (nullopt: ask the detector again).
bool jestKamera();
void ustawKamere(std::optional<bool> aJest);
void ustawWykrywanieKamery(std::function<bool()> aWykrywanie);

// Registers the opener of a screen before main() runs; the registry is built on first use.
struct TRejestracjaEkranu {
    TRejestracjaEkranu(TEkran aEkran, TOtwieranieEkranu aOpener) {
        zarejestrujEkran(aEkran, std::move(aOpener));
    }
};

} // namespace vx

// A screen's registration, written once in its form's source at namespace scope:
//   VEXIL_EKRAN(users, TEkran::Uzytkownicy, &PokazUzytkownikow)
// `folder` is the name given to vexil_screen. The symbol vexil_ekran_<folder> defined here is what
// the program's link asks for, so the registration is linked even though nothing calls it.
#define VEXIL_EKRAN(folder, ekran, opener)                                                                   \
    extern "C" {                                                                                             \
    extern const int vexil_ekran_##folder;                                                                   \
    const int vexil_ekran_##folder = 1;                                                                      \
    }                                                                                                        \
    static const ::vx::TRejestracjaEkranu vexil_rejestracja_##folder {                                       \
        ekran, opener                                                                                        \
    }
