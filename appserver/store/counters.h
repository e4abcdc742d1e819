#pragma once
// Counters kept in the database, so several servers on one PostgreSQL never hand out the same
// value: each call increments atomically and returns the new value (the first is 1).
#include "appserver/store/database.h"

namespace vx::store {

// Next value of the counter (tenant, code). Safe under any number of concurrent callers on both
// engines; runs in the caller's transaction when there is one.
qint64 nextCounter(Database& db, int idInst, const QString& code);

} // namespace vx::store
