#pragma once
// Renumbering the register: every listed column is given its number (the model's PrzenumerujRSR:
// the number it has is kept, one without draws the next free one of its mounting year). A
// function over values: it goes through the keys in order, checks the cancel flag before each
// column, keeps going past a column that fails (its message is kept) and reports its progress.
#include <QList>
#include <QStringList>
#include <atomic>
#include <functional>

namespace vx {

struct WynikNumeracji {
    int zmienione = 0;  // columns saved with a new number
    QStringList bledy;  // "key: message" of each column that failed; the others go on
    int przejrzane = 0; // columns looked at before the end or the cancel
};

// `aSlup(key)` renumbers one column and answers whether it was saved changed; it may throw Error.
// `aPostep(gotowe)` after every `aKrok` columns and the last.
WynikNumeracji przenumeruj(const QList<int>& aKlucze, const std::function<bool(int aIdRsr)>& aSlup,
                           const std::atomic<bool>& aPrzerwij, const std::function<void(int)>& aPostep = {},
                           int aKrok = 1);

} // namespace vx
