/*
 * Walks the keys in order and counts the columns saved, failed and looked at into one result.
 */
#include "mobile/register/Numeracja.h"

#include "dataset/errors.h"

#include <algorithm>

namespace vx {

WynikNumeracji przenumeruj(const QList<int>& aKlucze, const std::function<bool(int)>& aSlup,
                           const std::atomic<bool>& aPrzerwij, const std::function<void(int)>& aPostep,
                           int aKrok) {
    WynikNumeracji w;
    // A step of zero or less becomes 1, so the modulo below never divides by zero.
    const int krok = std::max(1, aKrok);
    for (int id : aKlucze) {
        if (aPrzerwij) break;
        try {
            if (aSlup(id)) ++w.zmienione;
        } catch (const Error& e) {
            w.bledy << QStringLiteral("%1: %2").arg(id).arg(e.message());
        }
        ++w.przejrzane;
        // With step 3 and 10 keys, progress is reported at 3, 6, 9 and at the last key, 10.
        if (aPostep && (w.przejrzane % krok == 0 || w.przejrzane == int(aKlucze.size())))
            aPostep(w.przejrzane);
    }
    return w;
}

} // namespace vx
