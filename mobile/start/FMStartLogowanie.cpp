// The main window's sign-in page.
#include "mobile/start/FMStartLogowanie.h"

#include "dataset/convert.h"
#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/LowerCase.h"
#include "mobile/screenkit/VexilLook.h"
#include "ui_FMStart.h"

#include <QAction>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace vx {

// Wires the page once: the login field accepts mail characters and is forced to lower case, the
// password field gets a trailing show/hide action, and the sign-in button, the password's Enter
// key and the two link labels are connected to their handlers.
void TStronaLogowania::przygotuj(const TUslugiStartu& aUslugi) {
    TCzescStartu::przygotuj(aUslugi);
    acPolacz = akcja("acPolacz", QStringLiteral("Zaloguj"), [this] { acPolaczExecute(); });
    Ui::TfrmStart& k = u();
    k.edUzytLogin->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    ui::lowerCaseInput(k.edUzytLogin);
    const QColor fieldIcon(0x4d, 0x5f, 0x6d);
    // The icon names what the next click will do: "reveal" while the text is masked and "conceal"
    // once it is shown, so the handler swaps both the echo mode and the icon together.
    ebPHaslo = k.edUzytHaslo->addAction(ui::extraIcon(QStringLiteral("reveal"), fieldIcon),
                                        QLineEdit::TrailingPosition);
    ebPHaslo->setObjectName(QStringLiteral("ebPHaslo"));
    ebPHaslo->setToolTip(QStringLiteral("Pokaż hasło"));
    connect(ebPHaslo, &QAction::triggered, this, [this, fieldIcon] {
        QLineEdit* e = u().edUzytHaslo;
        const bool masked = e->echoMode() == QLineEdit::Password;
        e->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
        ebPHaslo->setIcon(
            ui::extraIcon(masked ? QStringLiteral("conceal") : QStringLiteral("reveal"), fieldIcon));
    });
    ui::podepnij(k.btnLog, acPolacz);
    // Enter follows the button's enabled state, so it cannot start a sign-in while the button is
    // disabled, for example while a connection task is running.
    connect(k.edUzytHaslo, &QLineEdit::returnPressed, this, [this] {
        if (u().btnLog->isEnabled()) acPolacz->trigger();
    });
    connect(k.labPrzypomnijHaslo, &QLabel::linkActivated, this, [this] { labPrzypomnijHasloClick(); });
    connect(k.labRejestracja, &QLabel::linkActivated, this, &TStronaLogowania::rejestracja);
    k.btnLog->installEventFilter(this);
    // The task runner re-evaluates this predicate, so "Zaloguj" is enabled only while no
    // ui::Praca::Laczenie job is busy.
    F.zadania->bindAction(acPolacz, [z = F.zadania] { return !z->busy(ui::Praca::Laczenie); });
}

void TStronaLogowania::pokazana() {
    // PolaLUZ may be null here; the address field is then left empty.
    u().edUzytLogin->setText(PolaLUZ ? PolaLUZ->LOGIN : QString());
    u().edUzytHaslo->clear();
    if (u().edUzytLogin->isVisible() && u().edUzytLogin->isEnabled()) u().edUzytLogin->setFocus();
}

bool TStronaLogowania::eventFilter(QObject* watched, QEvent* event) {
    // On a touch screen the keyboard would stay over the button.
    if (F.kontrolki && watched == u().btnLog && event->type() == QEvent::FocusIn)
        if (QInputMethod* im = QGuiApplication::inputMethod()) im->hide();
    return TCzescStartu::eventFilter(watched, event);
}

// The checks run in order, and the first one that fails marks its field and stops. The address is
// lower-cased with the system locale before SprawdzEmail sees it, so the stored login is always
// lower case. The password is tested trimmed but stored untrimmed, so "   " is refused while " x "
// is kept with its spaces. PolaLUZ is written without a null test, so it must exist by the time
// the action fires.
void TStronaLogowania::acPolaczExecute() {
    QLineEdit* login = u().edUzytLogin;
    QLineEdit* haslo = u().edUzytHaslo;
    kasujAlerty({login, haslo});
    const QString lc = QLocale::system().toLower(login->text());
    QString message;
    if (F.serwis->SprawdzEmail(lc, message) != 0) {
        odmowPola(login, message);
        return;
    }
    if (trimmed(haslo->text()).isEmpty()) {
        odmowPola(haslo, QStringLiteral("Proszę wprowadzić hasło dostępu"));
        return;
    }
    PolaLUZ->LOGIN = lc;
    PolaLUZ->HASLO = haslo->text();
    emit zaloguj();
}

// This validates the address as typed and lower-cases it only for the mail request (kind 3, with
// an empty second argument). The request runs as a Wysylanie task whose callbacks capture their
// own copy of the service pointer rather than this, and both the result code and any error end up
// as a toast.
void TStronaLogowania::labPrzypomnijHasloClick() {
    QLineEdit* login = u().edUzytLogin;
    kasujAlerty({login});
    QString message;
    if (F.serwis->SprawdzEmail(login->text(), message) != 0) {
        odmowPola(login, message);
        return;
    }
    const QString lc = QLocale::system().toLower(login->text());
    IMobileVXSerwisPtr service = F.serwis;
    F.zadania->run(
        ui::Praca::Wysylanie, [service, lc] { return service->WyslijMail(3, QString(), lc); },
        [service](qint16 code) { service->Toast(komunikatMaila(code)); },
        [service](const QString& error) { service->Toast(error); });
}

} // namespace vx
