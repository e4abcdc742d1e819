#pragma once
// The start page's panel shown while the last connection attempt failed: why, the transport's
// details, an address to try instead, and the quiet probes that connect again once the server
// answers.
#include "mobile/start/FMStartCzesc.h"

class QTimer;

namespace vx {

class TPanelPolaczenia : public TCzescStartu {
    Q_OBJECT
public:
    using TCzescStartu::TCzescStartu;

    void przygotuj(const TUslugiStartu& aUslugi) override;

    // A null error: connected (or refused), the panel goes. Otherwise it says why and the probes
    // start again from the shortest pause.
    void ustaw(const QString& aBlad);
    bool brakPolaczenia() const { return FBrak; }
    // "Połącz ponownie" can act only while a connection attempt could start.
    void ustawDostepny(bool aDostepny);

    // Each tick asks the server (quietly, on the pool) whether it answers again. The pause between
    // ticks doubles from the first to the longest, so a server that stays away costs next to nothing.
    QTimer* timPolaczenie = nullptr;
    void ustawOdstepy(int aPierwszyMs, int aNajdluzszyMs);

signals:
    // Time for a connection attempt (the address may have changed).
    void polacz();

private:
    void polaczPonownie();
    void timPolaczenieTimer();

    bool FBrak = false;
    bool FSprawdzanie = false; // a probe is under way
    // Short at first (the server may be starting), then doubling up to a minute.
    int FOdstepPierwszyMs = 2000, FOdstepNajdluzszyMs = 60000;
};

} // namespace vx
