/*
 * Keeps process-wide tables of screen openers, keyed by screen name, and of main-window entries,
 * sorted by order, plus the camera answer. Each table is a function-local static, so static
 * registration objects in other sources can register before main. An entry opens by running its
 * Przygotuj on its own copy of the context and then looking up its screen's opener.
 */
#include "mobile/screenkit/ScreenOpeners.h"

#include <algorithm>
#include <map>

namespace vx {

namespace {
// A set answer overrides the detector until ustawKamere(nullopt) clears it.
std::optional<bool> kamera; // a test's answer
std::function<bool()>& wykrywanieKamery() {
    static std::function<bool()> wykrywanie;
    return wykrywanie;
}
std::map<QString, TOtwieranieEkranu>& registry() {
    static std::map<QString, TOtwieranieEkranu> openers;
    return openers;
}
std::vector<TWejscie>& entries() {
    static std::vector<TWejscie> list;
    return list;
}
} // namespace

TAccess TEkranKontekst::dostep(wire::ScreenKind aRodzaj) const {
    // No signed-in record means no access.
    return Pola ? TAccess(int(wire::access(Pola->GRUPA, aRodzaj))) : TAccess::uacDeny;
}

void zarejestrujEkran(TEkran aEkran, TOtwieranieEkranu aOpener) {
    // A second registration under the same name replaces the first; an empty opener removes the
    // name, so later opens return false.
    if (aOpener)
        registry()[aEkran.nazwa().toString()] = std::move(aOpener);
    else
        registry().erase(aEkran.nazwa().toString());
}

bool otworzEkran(TEkran aEkran, const TEkranKontekst& aKontekst) {
    auto it = registry().find(aEkran.nazwa().toString());
    if (it == registry().end()) return false;
    it->second(aKontekst);
    return true;
}

bool czyEkranDostepny(TEkran aEkran) {
    return registry().count(aEkran.nazwa().toString()) > 0;
}

void zarejestrujWejscie(TWejscie aWejscie) {
    auto& list = entries();
    // Equal orders keep the order of registration.
    auto at = std::upper_bound(list.begin(), list.end(), aWejscie.Kolejnosc,
                               [](int order, const TWejscie& w) { return order < w.Kolejnosc; });
    list.insert(at, std::move(aWejscie));
}

std::vector<TWejscie> wejscia() {
    // Returns a copy, so callers cannot change the registry through it.
    return entries();
}

bool czyWejscieDostepne(const TWejscie& aWejscie) {
    return std::all_of(aWejscie.Wymaga.begin(), aWejscie.Wymaga.end(),
                       [](TEkran e) { return czyEkranDostepny(e); });
}

bool czyWejscieDostepne(const TWejscie& aWejscie, const TEkranKontekst& aKontekst) {
    // An entry with no Dla is offered to everyone signed in.
    return czyWejscieDostepne(aWejscie) && (!aWejscie.Dla || aWejscie.Dla(aKontekst));
}

bool otworzWejscie(const TWejscie& aWejscie, TEkranKontekst aKontekst) {
    // An entry without a screen opens nothing.
    if (!aWejscie.Ekran) return false;
    if (aWejscie.Przygotuj) aWejscie.Przygotuj(aKontekst);
    return otworzEkran(*aWejscie.Ekran, aKontekst);
}

bool jestKamera() {
    if (kamera) return *kamera;
    // Without a registered detector there is no camera; the detector is called on every call, not
    // cached.
    return wykrywanieKamery() && wykrywanieKamery()();
}

void ustawKamere(std::optional<bool> aJest) {
    kamera = aJest;
}

void ustawWykrywanieKamery(std::function<bool()> aWykrywanie) {
    wykrywanieKamery() = std::move(aWykrywanie);
}

} // namespace vx
