#pragma once
// Decimal number boxes (GPS positions, quantities) that read what people type and paste: the dot
// and the comma both as the decimal separator whatever the locale (map sites write the dot, a
// Polish desktop the comma), a pasted text read whole or refused with the box marked and left as
// it was (never the digits before the first character it could not read), and a GPS pair pasted
// into the first of two boxes filling both.
#include <QString>
#include <optional>
#include <utility>

class QDoubleSpinBox;

namespace vx::ui {

// A decimal number: blanks around, an optional sign, digits with group blanks (a space or a
// no-break space between groups of three) and a fraction after one dot or one comma. nullopt for
// anything else.
std::optional<double> czytajLiczbe(const QString& aTekst);
// Two numbers as map sites copy a position ("51.76543, 19.45678", "51,76543; 19,45678",
// "51.76543 19.45678"). nullopt unless the text is exactly two numbers.
std::optional<std::pair<double, double>> czytajPareLiczb(const QString& aTekst);

// Makes the box take both separators and read a paste whole (Ctrl+V, Shift+Insert and the context
// menu's "Wklej"); with `aDruga` a pasted pair fills this box and `aDruga`. A paste that is no
// number (or pair), or out of the box's range, is refused with a message and the box marked on
// its window. Idempotent per box.
void poleDziesietne(QDoubleSpinBox* aPole, QDoubleSpinBox* aDruga = nullptr);

} // namespace vx::ui
