/*
 * Shows a panel under the start page while connecting fails, and connects again once the server
 * answers. ustaw shows or hides the panel from an error text, splits that text into a headline and
 * details, and arms a single-shot timer. Each timeout probes the stored server on a RestConnection
 * of its own in a pool task. A completed probe emits polacz, while a failed one re-arms the timer
 * with a doubled pause, up to the longest. FBrak gates both outcomes and FSprawdzanie allows one
 * probe at a time. The retry button, or Enter in an address field, validates the typed address,
 * stores it if it changed and emits polacz.
 */
#include "mobile/start/FMStartPolaczenie.h"

#include "dataset/convert.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/TaskRunner.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "ui_FMStart.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace vx {

// The panel starts hidden and appears only when ustaw reports an error; the details label is
// hidden until its toggle button is checked.
void TPanelPolaczenia::przygotuj(const TUslugiStartu& aUslugi) {
    TCzescStartu::przygotuj(aUslugi);
    timPolaczenie = new QTimer(this);
    timPolaczenie->setObjectName(QStringLiteral("timPolaczenie"));
    timPolaczenie->setInterval(FOdstepPierwszyMs);
    timPolaczenie->setSingleShot(true); // each failed probe sets the next, longer pause
    connect(timPolaczenie, &QTimer::timeout, this, &TPanelPolaczenia::timPolaczenieTimer);
    Ui::TfrmStart& k = u();
    connect(k.btnPolaczPonownie, &QAbstractButton::clicked, this, [this] { polaczPonownie(); });
    for (QLineEdit* e : {k.edBPSerwer, k.edBPPort})
        connect(e, &QLineEdit::returnPressed, this, [this] {
            if (u().btnPolaczPonownie->isEnabled()) polaczPonownie();
        });
    k.labBPSzczegoly->hide();
    connect(k.btnBPSzczegoly, &QAbstractButton::toggled, k.labBPSzczegoly, &QWidget::setVisible);
    hide();
}

void TPanelPolaczenia::ustawDostepny(bool aDostepny) {
    u().btnPolaczPonownie->setEnabled(aDostepny);
}

// A null string hides the panel, while an empty but non-null one shows it with kBrakPolaczenia.
// For "Timeout\nSzczegóły: socket closed" the headline is "Timeout" and the details are "socket
// closed", where 11 is the length of "Szczegóły: ". With no newline, koniec is -1, left(-1)
// returns the whole text and the details fall back to "Brak dalszych informacji."
void TPanelPolaczenia::ustaw(const QString& aBlad) {
    const bool bylBrak = FBrak;
    FBrak = !aBlad.isNull();
    setVisible(FBrak);
    if (!FBrak) {
        timPolaczenie->stop();
        return;
    }
    Ui::TfrmStart& k = u();
    // The first line is what happened and what the window does about it; the transport's own
    // words wait behind "Szczegóły".
    const QString blad = aBlad.isEmpty() ? kBrakPolaczenia : aBlad;
    const qsizetype koniec = blad.indexOf(u'\n');
    QString szczegoly = koniec < 0 ? QString() : blad.mid(koniec + 1);
    if (szczegoly.startsWith(QStringLiteral("Szczegóły: "))) szczegoly.remove(0, 11);
    k.labBrakPolaczenia->setText(
        QStringLiteral("<b>%1</b><br>%2")
            .arg(blad.left(koniec).toHtmlEscaped(),
                 QStringLiteral("Program połączy się sam, gdy serwer zacznie odpowiadać. Jeśli serwer "
                                "działa pod innym adresem, wpisz go poniżej.")));
    k.labBPSzczegoly->setText(szczegoly.isEmpty() ? QStringLiteral("Brak dalszych informacji.") : szczegoly);
    // The address fields show what was tried; what the user is typing there stays.
    if (!bylBrak || (!k.edBPSerwer->hasFocus() && !k.edBPPort->hasFocus())) {
        k.edBPSerwer->setText(ParamSerwer);
        k.edBPPort->setText(ParamPort);
    }
    // Every reported failure restarts the backoff from the shortest pause.
    timPolaczenie->setInterval(FOdstepPierwszyMs);
    timPolaczenie->start();
}

// A running timer restarts at the new first pause at once; an idle one keeps its old interval
// until ustaw sets it again.
void TPanelPolaczenia::ustawOdstepy(int aPierwszyMs, int aNajdluzszyMs) {
    FOdstepPierwszyMs = aPierwszyMs;
    FOdstepNajdluzszyMs = aNajdluzszyMs;
    if (timPolaczenie->isActive()) timPolaczenie->start(aPierwszyMs);
}

// The port is checked only when the address itself was accepted, so the alert lands on the address
// field first. On success both fields show the host and port as parsed, ParamSerwer and ParamPort
// change only if they differ, and polacz is emitted either way.
void TPanelPolaczenia::polaczPonownie() {
    QLineEdit* serwer = u().edBPSerwer;
    QLineEdit* port = u().edBPPort;
    kasujAlerty({serwer, port});
    QString host, numer = trimmed(port->text());
    QString blad = rozbierzAdresSerwera(serwer->text(), host, numer);
    QLineEdit* zle = serwer;
    if (blad.isEmpty() && !poprawnyPort(numer)) {
        blad = QStringLiteral("Port to liczba od 1 do 65535.");
        zle = port;
    }
    if (!blad.isEmpty()) {
        odmowPola(zle, blad);
        return;
    }
    serwer->setText(host);
    port->setText(numer);
    if (host != ParamSerwer || numer != ParamPort) ustawAdresSerwera(host, numer);
    emit polacz();
}

void TPanelPolaczenia::timPolaczenieTimer() {
    // A probe on a connection of its own: the program's one connection and its session stay
    // untouched, and a server that still does not answer shows nothing.
    if (FSprawdzanie || F.zadania->busy(ui::Praca::Laczenie)) return;
    FSprawdzanie = true;
    // The pool task works on copies of the settings taken on this thread.
    const QString host = ParamSerwer, port = ParamPort, protokol = ParamProtokol;
    ui::runTask(
        this,
        [host, port, protokol] {
            RestConnection probe;
            probe.setHost(host);
            // A port that is not a number falls back to 8080.
            probe.setPort(strToIntDef(port, 8080));
            probe.setProtocol(protokol);
            probe.setTimeouts(3, 5);
            return !probe.platformName().isEmpty();
        },
        [this](bool) {
            FSprawdzanie = false;
            // The attempt starts only if the panel is still up; if ustaw(null) ran meanwhile, no
            // second connection is started.
            if (FBrak) emit polacz();
        },
        [this](const QString&) {
            FSprawdzanie = false;
            // Starting from 2000 ms the pause goes 4000, 8000, 16000, 32000 and then holds at the
            // 60000 cap.
            if (FBrak) timPolaczenie->start(qMin(timPolaczenie->interval() * 2, FOdstepNajdluzszyMs));
        });
}

} // namespace vx
