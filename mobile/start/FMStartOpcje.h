#pragma once
// The main window's options page: the connection settings as stored (shown, not edited), the
// program's version and the display scale.
#include "mobile/start/FMStartCzesc.h"

class QAction;

namespace vx {

class TStronaOpcji : public TCzescStartu {
    Q_OBJECT
public:
    using TCzescStartu::TCzescStartu;

    void przygotuj(const TUslugiStartu& aUslugi) override;
    // The stored settings read again into the page.
    void wypelnij();
    // "Połącz" carries out the window's connection attempt and follows its enabled state.
    void podepnijPolacz(QAction* aPolacz);
    void skaluj(double aSkala) override;

signals:
    // The user chose another display scale (1.0 … 1.4).
    void skalaZmieniona(double aSkala);

private:
    QString FPhoneNumber;
    QString FPermissionReadPhoneNumbers, FPermissionReadPhoneState;
};

} // namespace vx
