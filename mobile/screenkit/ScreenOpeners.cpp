#include "mobile/screenkit/ScreenOpeners.h"

#include <map>

namespace vx {

namespace {
std::optional<bool> kamera; // a test's answer
std::function<bool()>& wykrywanieKamery() {
    static std::function<bool()> wykrywanie;
    return wykrywanie;
}
std::map<TEkran, TOtwieranieEkranu>& registry() {
    static std::map<TEkran, TOtwieranieEkranu> openers;
    return openers;
}
} // namespace

TAccess TEkranKontekst::dostep(wire::ScreenKind aRodzaj) const {
    return Pola ? TAccess(int(wire::access(Pola->GRUPA, aRodzaj))) : TAccess::uacDeny;
}

void zarejestrujEkran(TEkran aEkran, TOtwieranieEkranu aOpener) {
    if (aOpener)
        registry()[aEkran] = std::move(aOpener);
    else
        registry().erase(aEkran);
}

bool otworzEkran(TEkran aEkran, const TEkranKontekst& aKontekst) {
    auto it = registry().find(aEkran);
    if (it == registry().end()) return false;
    it->second(aKontekst);
    return true;
}

bool czyEkranDostepny(TEkran aEkran) {
    return registry().count(aEkran) > 0;
}

bool jestKamera() {
    if (kamera) return *kamera;
    return wykrywanieKamery() && wykrywanieKamery()();
}

void ustawKamere(std::optional<bool> aJest) {
    kamera = aJest;
}

void ustawWykrywanieKamery(std::function<bool()> aWykrywanie) {
    wykrywanieKamery() = std::move(aWykrywanie);
}

} // namespace vx
