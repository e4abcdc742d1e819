#pragma once
// The firm's own settings (one row per tenant, defaults when there is none): its name for the
// print-outs' headers, an office address that also receives the weekly digest, and when the
// digest goes out. GetUstawieniaFirmy reads them (every signed-in role), ZmienUstawieniaFirmy
// changes them (owner and administrators).
#include "appserver/store/database.h"

#include <QString>

namespace vx::methods {

struct FirmSettings {
    QString nazwa;      // empty: not set
    QString emailBiura; // empty: none
    bool digestOn = true;
    int digestWeekday = 1; // 1 Monday … 7 Sunday
    int digestHour = 7;    // 0 … 23, server's local time
};

FirmSettings firmSettings(store::Database& db, int idInst);
// The name the print-outs head their pages with: the one set, else the owner's name, else the
// owner's login.
QString firmName(store::Database& db, int idInst);

} // namespace vx::methods
