/*
 * Carries a binary file inside a JSON text answer by mapping each byte to the character of the
 * same code, and maps such text back to bytes.
 */
#include "appserver/pdf/chartext.h"

#include "dataset/errors.h"

namespace vx::pdf {

QString toCharText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes); // Latin-1 is exactly "code b <-> byte b"
}

QByteArray fromCharText(const QString& text) {
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Only codes 0 to FF can round-trip; for example U+20AC at position 3 throws, with the
        // code printed as four hex digits.
        if (c > 0xFF)
            throw Error(QStringLiteral("Znak U+%1 na pozycji %2 nie odpowiada żadnemu bajtowi pliku.")
                            .arg(int(c), 4, 16, QLatin1Char('0'))
                            .arg(i));
        out[i] = char(c);
    }
    return out;
}

} // namespace vx::pdf
