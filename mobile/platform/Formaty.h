#pragma once
// One way to show a GPS position, a quantity and a date on every screen (lists, view pages,
// print-out captions): the screens' calculated fields and labels take their texts from here.
#include <QDate>
#include <QString>

namespace vx::ui {

// "52.229700, 21.012200": six decimals with a point whatever the locale, as map sites write a
// position and as the GPS fields take it back when pasted; empty when there is none (0, 0).
QString tekstGps(double aN, double aE);
// "1 234,5 szt": "###,##0.###" in the locale (groups of three, at most three decimals, no
// trailing zeros), a blank and the unit code.
QString tekstIlosci(double aIlosc, const QString& aJm);
// The locale's short date ("2.01.2025"); an invalid date is an empty text.
QString tekstDaty(const QDate& aData);

} // namespace vx::ui
