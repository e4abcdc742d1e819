/*
 * Keeps one process-wide map from each screen to the function that opens it, so opening or probing
 * a screen that never registered answers false; a test can also override whether a camera is
 * reported present.
 */
#include "mobile/start/ScreenOpeners.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <map>

namespace vx {

namespace {
std::optional<bool> kamera; // a test's answer
std::map<TEkran, TOtwieranieEkranu>& registry() {
    static std::map<TEkran, TOtwieranieEkranu> openers;
    return openers;
}
} // namespace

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
    // A value set through ustawKamere wins over the real video inputs until it is reset with an
    // empty optional.
    return kamera ? *kamera : !QMediaDevices::videoInputs().isEmpty();
}

void ustawKamere(std::optional<bool> aJest) {
    kamera = aJest;
}

} // namespace vx
