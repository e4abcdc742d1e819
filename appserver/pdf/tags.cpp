/*
 * Builds the fixed-width QR tag texts: fourDigits checks each key and pads it with zeros to four
 * digits, and the two public functions join the padded keys behind their record letter with
 * hyphens.
 */
#include "appserver/pdf/tags.h"

#include "dataset/errors.h"

namespace vx::pdf {
namespace {

QString fourDigits(int value, const char* field) {
    // Both bounds are inclusive, so 0 and 9999 pass; the message carries `field`, so the refusal
    // names the key that broke the range.
    if (value < 0 || value > kMaxTagKey)
        throw Error(QStringLiteral("Klucz %1 = %2 nie mieści się w czterocyfrowym kodzie etykiety QR "
                                   "(dozwolone 0–%3); etykiety nie wydrukowano.")
                        .arg(QLatin1String(field))
                        .arg(value)
                        .arg(kMaxTagKey));
    // Pads to width four with zeros: 7 gives "0007", while 4021 stays "4021".
    return QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0'));
}

} // namespace

QString columnTag(int idInst, int idRsr) {
    return QLatin1Char('R') + fourDigits(idInst, "ID_INST") + QLatin1Char('-') + fourDigits(idRsr, "ID_RSR");
}

QString positionTag(int idInst, int idRsr, int idLwp, int idKwp) {
    return QLatin1Char('W') + fourDigits(idInst, "ID_INST") + QLatin1Char('-') + fourDigits(idRsr, "ID_RSR") +
           QLatin1Char('-') + fourDigits(idLwp, "ID_LWP") + QLatin1Char('-') + fourDigits(idKwp, "ID_KWP");
}

} // namespace vx::pdf
