#pragma once
// A column's identifying number (NUMERID) names one column of a firm: it is printed on its label
// and searched for. Every write of a number and every number drawn goes through here, so what
// counts as "in use" is decided once (a column kept in a trash would be added here).
#include "appserver/store/database.h"

#include <QString>

namespace vx::methods {

// The refusal, in Polish and naming the other column, when `numer` is held by a column of the
// firm other than `idRsr`; empty when it is free (an empty number always is). On PostgreSQL it
// first takes the firm's lock on numbers for the caller's transaction, so two servers checking
// at once see each other's writes; SQLite writes one transaction at a time anyway.
QString numerSlupaZajety(store::Database& db, int idInst, const QString& numer, int idRsr);

// The Polish refusal for a write the database's unique index stopped (a race the check above
// could not see, e.g. a number written behind the server's back); empty for any other error.
QString numerSlupaZBledu(const QString& blad, const QString& numer);

// The number as the register forms it from a sequence number and a year ("%.5d-%d").
QString numerSlupa(qint64 numer, int rok);

} // namespace vx::methods
