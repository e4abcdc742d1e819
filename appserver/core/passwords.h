#pragma once
// Password hashes (argon2id, libsodium's self-describing string form) and random tokens.
#include "appserver/core/config.h"

#include <QByteArray>
#include <QString>

namespace vx::server {

void initCrypto(); // once, before any other call; Error when libsodium cannot start
QByteArray hashPassword(const QString& password, PasswordCost cost);
bool verifyPassword(const QByteArray& hash, const QString& password);
QString randomToken(int bytes = 16); // lower-case hex
quint32 randomBelow(quint32 bound);
// A fresh password the client's strength rule accepts: 12 characters, a letter first, at least one
// upper-case letter, one digit and one special character; no look-alike characters (0/O, 1/l/I),
// so a person can type it from a mail.
QString temporaryPassword();

} // namespace vx::server
