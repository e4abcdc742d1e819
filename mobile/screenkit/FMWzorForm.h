#pragma once
// The form template every window of the program derives from: a body for the form's own content
// above a 40 px footer strip, the program's style, and scaling to the display scale.
#include <QWidget>

class QVBoxLayout;

namespace vx {

class TfrmWzorForm : public QWidget {
    Q_OBJECT
public:
    explicit TfrmWzorForm(QWidget* parent = nullptr);

    // Footer strip at the bottom, 40 px at design size.
    QWidget* loStopka = nullptr;

    // The area above the footer that the derived form fills.
    QWidget* body() const { return FBody; }

    // Sizes the window to Trunc(w × s) × Trunc(h × s) (kept within the screen), centres it on the
    // screen and scales the style of every control by s.
    virtual void UstawSkale(int aHeight, int aWidth, double aSkala);
    // The smallest size the window takes, Trunc(w × s) × Trunc(h × s), at most the screen's work
    // area: the pages scroll below their design size, and below this they are of no use.
    void UstawMinimum(int aWidth, int aHeight, double aSkala);

protected:
    QVBoxLayout* FLayout = nullptr; // body, then footer

private:
    QWidget* FBody = nullptr;
};

} // namespace vx
