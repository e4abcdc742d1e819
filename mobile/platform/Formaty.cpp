/*
 * Formats positions, quantities and dates for display. The quantity is built by hand from an
 * integer count of thousandths, so the grouping and the trimming of zeros follow the fixed pattern
 * while the sign, the separators and the decimal point come from the locale.
 */
#include "mobile/platform/Formaty.h"

#include "dataset/convert.h"

#include <QLocale>
#include <cmath>

namespace vx::ui {

QString tekstGps(double aN, double aE) {
    if (aN == 0 && aE == 0) return {};
    return QString::number(aN, 'f', 6) + QStringLiteral(", ") + QString::number(aE, 'f', 6);
}

QString tekstIlosci(double aIlosc, const QString& aJm) {
    const QLocale locale;
    // Read below as thousandths: 1234500 gives digits 1234 and decimals 500, trimmed to 5.
    const qint64 scaled = roundToScaled(std::fabs(aIlosc), 3);
    QString digits = QString::number(scaled / 1000);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, locale.groupSeparator());
    QString decimals = QStringLiteral("%1").arg(scaled % 1000, 3, 10, QLatin1Char('0'));
    while (decimals.endsWith(u'0'))
        decimals.chop(1);
    // No sign when the value rounds to zero, so a tiny negative shows as 0.
    QString text = (aIlosc < 0 && scaled != 0 ? locale.negativeSign() : QString()) + digits;
    if (!decimals.isEmpty()) text += locale.decimalPoint() + decimals;
    return text + u' ' + aJm;
}

QString tekstDaty(const QDate& aData) {
    return aData.isValid() ? QLocale().toString(aData, QLocale::ShortFormat) : QString();
}

} // namespace vx::ui
