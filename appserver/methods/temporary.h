#pragma once
// Temporary passwords the server mails (password reminder, login parameters): never the stored
// password, but a new random one that works beside it for 24 hours and replaces it at its first
// successful sign-in.
#include "appserver/core/config.h"
#include "appserver/store/database.h"

#include <QString>
#include <optional>

namespace vx::methods {

inline constexpr qint64 kTemporaryPasswordMs = 24LL * 3600 * 1000;

// Makes and stores (hashed) a temporary password for the user with that login, among the users
// of `tenant` (0: any tenant), replacing an earlier one; returns it, or nothing when there is no
// such user. Runs on this thread's connection and joins a transaction the caller has open.
std::optional<QString> issueTemporaryPassword(store::Database& db, server::PasswordCost cost,
                                              const QString& login, int tenant);

} // namespace vx::methods
