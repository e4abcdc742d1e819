#include "appserver/methods/temporary.h"

#include "appserver/core/passwords.h"

namespace vx::methods {

std::optional<QString> issueTemporaryPassword(store::Database& db, server::PasswordCost cost,
                                              const QString& login, int tenant) {
    const QString lc = login.trimmed().toLower();
    if (lc.isEmpty()) return std::nullopt;
    const QString password = server::temporaryPassword();
    const QString hash = QString::fromLatin1(server::hashPassword(password, cost));
    const qint64 until = store::nowMs() + kTemporaryPasswordMs;
    // A write first, so an SQLite transaction takes the write lock straight away instead of
    // reading a snapshot that another writer could make stale.
    QSqlQuery q = tenant > 0 ? store::exec(db,
                                           QStringLiteral("UPDATE tuh SET temp_hash = ?, temp_until_ms = ? "
                                                          "WHERE login_lc = ? AND id_inst = ?"),
                                           {hash, until, lc, tenant})
                             : store::exec(db,
                                           QStringLiteral("UPDATE tuh SET temp_hash = ?, temp_until_ms = ? "
                                                          "WHERE login_lc = ?"),
                                           {hash, until, lc});
    if (q.numRowsAffected() <= 0) return std::nullopt;
    return password;
}

} // namespace vx::methods
