#pragma once
// The parts of the main window that own the logic of their controls: the sign-in page, the
// no-connection panel of the start page, the sign-up, password-change and account-settings pages.
// Their controls stay in the window's one layout (resources/ui/FMStart.ui, where these classes
// stand in for the plain page widgets), so every control keeps its name and its place in the
// pictures. A part is handed what it may use of the window once that layout is built, and tells
// the window the rest through its signals.
#include "mobile/server/CMobileVXSerwis.h"

#include <QWidget>
#include <functional>
#include <initializer_list>

class QAction;
class QLabel;
class QLineEdit;

namespace Ui {
class TfrmStart;
}

namespace vx {

class TServerMethodsClient;

namespace ui {
class FormTasks;
}

// What the main window lends its parts.
struct TUslugiStartu {
    Ui::TfrmStart* kontrolki = nullptr; // the window's layout: a part touches its own controls only
    IMobileVXSerwisPtr serwis;
    // The window's background work: one busy indicator and one set of enabled-state rules.
    ui::FormTasks* zadania = nullptr;
    std::function<void(QWidget*)> pokazStrone;
    // Writes the settings from the program-wide values and PolaLUZ; a failure is shown, not raised.
    std::function<void()> zapiszUstawienia;
    // The connection of the last attempt (null before the first).
    std::function<TServerMethodsClient*()> klient;
};

class TCzescStartu : public QWidget {
    Q_OBJECT
public:
    explicit TCzescStartu(QWidget* parent = nullptr);

    // Once, after the window's layout is built: the part's controls are its children by then. A
    // part makes its own actions here, so they exist from the window's construction on.
    virtual void przygotuj(const TUslugiStartu& aUslugi) { F = aUslugi; }
    // The window has just brought this page up.
    virtual void pokazana() {}
    // After the window's fonts took a new display scale.
    virtual void skaluj(double) {}

protected:
    Ui::TfrmStart& u() const { return *F.kontrolki; }
    QAction* akcja(const char* aNazwa, const QString& aTekst, std::function<void()> aWykonaj);
    // The marks sit on the window, as on every other form, not on the part.
    void kasujAlerty(std::initializer_list<QWidget*> aPola);
    void odmowPola(QLineEdit* aPole, const QString& aKomunikat, bool aFokus = true);
    // The captions of a panel share one width so that its values line up at every scale.
    static void jednaSzerokosc(std::initializer_list<QLabel*> aEtykiety, double aSkala);

    TUslugiStartu F;
};

} // namespace vx
