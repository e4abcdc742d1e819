#pragma once
// The signed-in user's record, filled from the server's user JSON; the settings keep its EMAIL,
// LOGIN and HASLO.
#include <QString>

namespace vx {

class TPolaLUZ {
public:
    QString ID_APP;
    int ID_INST = 0;
    int ID_TUH = 0;
    int ID_DZL = 0;
    QString EMAIL;
    QString LOGIN;
    QString HASLO;
    QString IMIE;
    QString NAZWISKO;
    int GRUPA = 0;
    qint16 AKT = 0;
};

} // namespace vx
