#include "passwords.h"

#include "errors.h"

#include <sodium.h>

namespace vx::server {

void initCrypto() {
    if (sodium_init() < 0) throw Error(QStringLiteral("Nie można uruchomić biblioteki kryptograficznej"));
}

QByteArray hashPassword(const QString& password, PasswordCost cost) {
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const bool min = cost == PasswordCost::Min;
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()),
                          min ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          min ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Error(QStringLiteral("Brak pamięci na zabezpieczenie hasła"));
    return QByteArray(out);
}

bool verifyPassword(const QByteArray& hash, const QString& password) {
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), pw.constData(), quint64(pw.size())) == 0;
}

QString randomToken(int bytes) {
    QByteArray buf(bytes, Qt::Uninitialized);
    randombytes_buf(buf.data(), size_t(buf.size()));
    return QString::fromLatin1(buf.toHex());
}

quint32 randomBelow(quint32 bound) { return randombytes_uniform(bound); }

} // namespace vx::server
