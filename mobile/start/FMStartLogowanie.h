#pragma once
// The main window's sign-in page: the address and password with their checks, the password
// reminder and the way to the sign-up.
#include "mobile/start/FMStartCzesc.h"

class QAction;

namespace vx {

class TStronaLogowania : public TCzescStartu {
    Q_OBJECT
public:
    using TCzescStartu::TCzescStartu;

    void przygotuj(const TUslugiStartu& aUslugi) override;
    // The remembered address, an empty password, the cursor in the address.
    void pokazana() override;

    QAction* acPolacz = nullptr; // "Zaloguj"

signals:
    // The typed credentials passed the checks and are in PolaLUZ: save them and connect.
    void zaloguj();
    void rejestracja();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void acPolaczExecute();
    void labPrzypomnijHasloClick();

    QAction* ebPHaslo = nullptr;
};

} // namespace vx
