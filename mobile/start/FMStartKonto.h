#pragma once
// The main window's account pages: the sign-up confirmed by a mailed PIN, the password change with
// proposals, and the account's settings with its deletion.
#include "mobile/start/FMStartCzesc.h"

class QAction;
class QTimer;

namespace vx {

// The welcome mail's text for a new login (lines joined by CR LF, no break after the last).
QString trescPowitania(const QString& aLogin);

class TStronaRejestracji : public TCzescStartu {
    Q_OBJECT
public:
    using TCzescStartu::TCzescStartu;

    void przygotuj(const TUslugiStartu& aUslugi) override;
    // A PIN panel left open from an earlier visit goes.
    void pokazana() override;

    QAction* acRejUzyt = nullptr; // "Zarejestruj się"
    QAction* acMailKod = nullptr; // sends a PIN; disabled while one is pending
    // While it runs, a mailed PIN is pending; it ends the PIN one minute after it was sent.
    QTimer* timMailKod = nullptr;
    // The pending PIN no longer counts, and "Wyślij pononie kod" sends a new one.
    void timMailKodTimer();

signals:
    // The account exists and its credentials are stored: the new user is signed in.
    void zarejestrowano();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void acMailKodExecute();
    void acRejUzytExecute();
    void sprawdzona(int aWynik, const QString& aLogin, const QString& aHaslo);
    void utworzKonto(const QString& aLogin, const QString& aHaslo);

    QAction* ebNewPass = nullptr;
    QString FKodPIN;
};

class TStronaZmianyHasla : public TCzescStartu {
    Q_OBJECT
public:
    using TCzescStartu::TCzescStartu;

    void przygotuj(const TUslugiStartu& aUslugi) override;
    // Empty fields for a new change.
    void wyczysc();

    QAction* acZmienHaslo = nullptr; // "Zmień hasło"

private:
    void acZmienHasloExecute();

    QAction* ebZHNewPass = nullptr;
};

class TStronaKonta : public TCzescStartu {
    Q_OBJECT
public:
    using TCzescStartu::TCzescStartu;

    void przygotuj(const TUslugiStartu& aUslugi) override;
    // The signed-in login as the account's description.
    void pokazana() override;
    void skaluj(double aSkala) override;

    QAction* acDeactiveAccount = nullptr; // "Usuń konto", asked first

signals:
    void oAplikacji();
    void zmianaHasla();
    void wyloguj();
    // The server deleted the account: its user leaves.
    void kontoUsuniete();

private:
    void acDeactiveAccountExecute();
    void kasujKonto();
};

} // namespace vx
