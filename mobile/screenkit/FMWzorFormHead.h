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

class QFrame;
class QLabel;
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

private:
    Ui::TfrmWzorFormHead* FUi;
    TEkranKontekst FKontekst;
    QPointer<QWidget> FStronaEdycji;
    QList<QPair<QPointer<QWidget>, QVariant>> FStanEdycji;
};

} // namespace vx
