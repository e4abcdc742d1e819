/*
 * Writes the verification-code sentence around a PIN and reads the PIN back only from a body that
 * is exactly that sentence with four ASCII digits.
 */
#include "wire/mail.h"

#include <QRegularExpression>

namespace vx::wire {

QString pinMailBody(const QString& pin) {
    return QStringLiteral("Kod weryfikacyjny aplikacji: %1").arg(pin);
}

std::optional<QString> pinFromMailBody(const QString& body) {
    static const QRegularExpression re(QStringLiteral("^\\s*Kod weryfikacyjny aplikacji: ([0-9]{4})\\s*$"));
    const auto m = re.match(body);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

} // namespace vx::wire
