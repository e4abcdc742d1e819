#pragma once
// Counters kept in the database, so several servers on one PostgreSQL never hand out the same
// value: each call increments atomically and returns the new value (the first is 1).
#include "appserver/store/database.h"

namespace vx::store {

// Next value of the counter (tenant, code). Safe under any number of concurrent callers on both
// engines; runs in the caller's transaction when there is one.
qint64 nextCounter(Database& db, int idInst, const QString& code);
// Takes `n` (≥ 1) values at once and returns the last: the caller owns last - n + 1 … last.
qint64 reserveCounter(Database& db, int idInst, const QString& code, int n);

} // namespace vx::store
