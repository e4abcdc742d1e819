#pragma once
// The template of the screen forms: a 48 px tool bar with the screen title (DetailLabel) and the
// back button (MasterButton) that closes the form; Escape does what the back button does (so a
// form on an edit page leaves that page first). Screen forms free themselves when closed.
#include "mobile/screenkit/FMWzorForm.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QShowEvent;
class QToolButton;

namespace Ui {
class TfrmWzorFormHead;
}

namespace vx {

class TfrmWzorFormHead : public TfrmWzorForm {
    Q_OBJECT
public:
    explicit TfrmWzorFormHead(QWidget* parent = nullptr);
    ~TfrmWzorFormHead() override;

    QFrame* DetailToolbar = nullptr;
    QLabel* DetailLabel = nullptr;
    QToolButton* MasterButton = nullptr;

    // What the screen was opened with (its opener hands it over before showing the form): the
    // server client, the signed-in user, the column asked for. A screen reads the user's role only
    // from here, never from the program's globals.
    void setKontekst(const TEkranKontekst& aKontekst) { FKontekst = aKontekst; }
    const TEkranKontekst& kontekst() const { return FKontekst; }
    TAccess dostep(wire::ScreenKind aRodzaj) const { return FKontekst.dostep(aRodzaj); }

    // The window's title and the header's caption, one text.
    void ustawTytul(const QString& aTytul);

    // The server client the screen's calls go through (not owned); setting it hands it on to the
    // screen's model (klientUstawiony).
    TServerMethodsClient* ServerMethodsClient() const { return FServerMethodsClient; }
    void setServerMethodsClient(TServerMethodsClient* aClient);

    // Called when the form goes: jednaForma clears the screen's form variable with it, so no form
    // has to, and a form closed any way is never reached through the variable again.
    void przyZamknieciu(std::function<void()> aPo) { FPrzyZamknieciu = std::move(aPo); }

protected:
    // A form that must first leave an edit page overrides this; the template closes the form.
    virtual void MasterButtonClick();
    void keyPressEvent(QKeyEvent* event) override; // FormKeyDown

    // Leaving an edit page with Escape or the back button asks first when the user changed what the
    // page showed: the form notes the page's inputs once it has filled them (zapamietajEdycje, on
    // showing the page) and asks before it leaves (czyPorzucicEdycje: true when nothing changed or
    // the user agreed to lose the changes; the note is dropped then).
    void zapamietajEdycje(QWidget* aStrona);
    bool czyPorzucicEdycje();

    virtual void klientUstawiony(TServerMethodsClient* /*aClient*/) {}
    // Whether the showing is the form's own (not the system's restoring a window); the first one
    // sizes the window to its design size.
    bool pokazanie(QShowEvent* aEvent, int aWysokosc, int aSzerokosc);
    // The form's designer part, made in the form's constructor and freed with the form.
    template <class U> U* uiFormy() {
        auto u = std::make_shared<U>();
        FUiFormy = u;
        return u.get();
    }
    TServerMethodsClient* FServerMethodsClient = nullptr; // not owned
    bool FPokazany = false;

private:
    Ui::TfrmWzorFormHead* FUi;
    TEkranKontekst FKontekst;
    QPointer<QWidget> FStronaEdycji;
    QList<QPair<QPointer<QWidget>, QVariant>> FStanEdycji;
    std::shared_ptr<void> FUiFormy;
    std::function<void()> FPrzyZamknieciu;
};

// The parts of jednaForma that need no type: the pending events run first (a tap that opened the
// screen finishes), and the form closes with the context's window (else the program's main window).
void przedOtwarciem();
void zamykajZOknem(QWidget* aForma, const TEkranKontekst& aKontekst);
// Shows the form on top and gives it the keyboard.
void naWierzch(QWidget* aForma);

// The one form of a screen that is open at most once: made on the first opening (it closes with
// the context's window), handed the opening context and the server client each time. `aJedyna` is the
// screen's form variable, cleared when the form goes. Answers the form, null when it went
// while the events of the opening ran.
template <typename Forma> QPointer<Forma> jednaForma(Forma*& aJedyna, const TEkranKontekst& aKontekst) {
    przedOtwarciem();
    if (!aJedyna) {
        aJedyna = new Forma(nullptr);
        aJedyna->przyZamknieciu([&aJedyna, f = aJedyna] {
            if (aJedyna == f) aJedyna = nullptr;
        });
        zamykajZOknem(aJedyna, aKontekst);
    }
    QPointer<Forma> form = aJedyna;
    form->setKontekst(aKontekst);
    form->setServerMethodsClient(aKontekst.ServerMethodsClient);
    return form;
}

} // namespace vx
