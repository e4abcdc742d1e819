#pragma once
// The template of the screen forms: a 48 px tool bar with the screen title (DetailLabel) and the
// back button (MasterButton) that closes the form; Escape does what the back button does (so a
// form on an edit page leaves that page first). Screen forms free themselves when closed.
#include "mobile/start/FMWzorForm.h"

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

protected:
    // A form that must first leave an edit page overrides this; the template closes the form.
    virtual void MasterButtonClick();
    void keyPressEvent(QKeyEvent* event) override; // FormKeyDown

private:
    Ui::TfrmWzorFormHead* FUi;
};

} // namespace vx
