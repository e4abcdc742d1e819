#pragma once
// Password hashes (argon2id, libsodium's self-describing string form) and random tokens.
#include "config.h"

#include <QByteArray>
#include <QString>

namespace vx::server {

void initCrypto(); // once, before any other call; Error when libsodium cannot start
QByteArray hashPassword(const QString& password, PasswordCost cost);
bool verifyPassword(const QByteArray& hash, const QString& password);
QString randomToken(int bytes = 16); // lower-case hex
quint32 randomBelow(quint32 bound);

} // namespace vx::server
