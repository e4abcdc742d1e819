#pragma once
// The screens the main window opens. Each screen unit registers its opener (PokazRejestr,
// PokazZdarzenia, …) here; until a screen has registered, its actions exist with their enabled
// states and opening it does nothing.
#include "mobile/server/CMobileVXSerwis.h"

#include <functional>

namespace vx {

enum class TEkran { Rejestr, Zdarzenia, Podzespoly, Uzytkownicy, EProfil, Skaner };

// What the main window hands to a screen when it opens it.
struct TEkranKontekst {
    TServerMethodsClient* ServerMethodsClient = nullptr;
    IMobileVXSerwisPtr Serwis; // the main window's service (profile editing)
    TPolaLUZ* Pola = nullptr;  // the signed-in user's record (profile editing)
    int IdRsr = 0;             // events: 0 means the events of all columns
};

using TOtwieranieEkranu = std::function<void(const TEkranKontekst&)>;

// Registers (or, with an empty function, removes) the opener of a screen. UI thread only.
void zarejestrujEkran(TEkran aEkran, TOtwieranieEkranu aOpener);
// Opens the screen when its opener is registered; answers whether one was.
bool otworzEkran(TEkran aEkran, const TEkranKontekst& aKontekst);
bool czyEkranDostepny(TEkran aEkran);

} // namespace vx
