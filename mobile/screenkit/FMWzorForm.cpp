/*
 * Builds the template window as a zero-margin column of a stretching body over a fixed-height
 * footer, and sizes it from design dimensions times a scale. The fixed size and the minimum are
 * both capped to the screen's work area, and UstawSkale also restyles and centres the window.
 */
#include "mobile/screenkit/FMWzorForm.h"

#include "mobile/screenkit/VexilLook.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace vx {

namespace {
constexpr int kFooterHeight = 40;
}

TfrmWzorForm::TfrmWzorForm(QWidget* parent) : QWidget(parent) {
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    FBody = new QWidget(this);
    FBody->setObjectName(QStringLiteral("body"));
    FLayout->addWidget(FBody, 1);
    loStopka = new QWidget(this);
    loStopka->setObjectName(QStringLiteral("loStopka"));
    loStopka->setFixedHeight(kFooterHeight);
    FLayout->addWidget(loStopka);
    setStyleSheet(ui::styleSheet(1.0));
}

void TfrmWzorForm::UstawMinimum(int aWidth, int aHeight, double aSkala) {
    // Each side is truncated after scaling, so 360 × 1.5 gives 540 and 361 × 1.25 (451.25) gives
    // 451.
    QSize minimum(int(std::trunc(aWidth * aSkala)), int(std::trunc(aHeight * aSkala)));
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        minimum = minimum.boundedTo(s->availableGeometry().size());
    setMinimumSize(minimum);
}

// Takes height before width, the reverse of UstawMinimum.
void TfrmWzorForm::UstawSkale(int aHeight, int aWidth, double aSkala) {
    int W = int(std::trunc(aWidth * aSkala));
    int H = int(std::trunc(aHeight * aSkala));
    QRect area(0, 0, W, H);
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // A window larger than the screen could not be used: it is kept within the work area.
        area = screen->availableGeometry();
        W = qMin(W, area.width());
        H = qMin(H, area.height());
    }
    // A 1080-wide area at x 0 with W 540 gives left 270; with no screen the area is 0,0,W,H, so
    // left and top stay 0.
    const int left = area.x() + int(std::trunc((area.width() - W) / 2.0));
    const int top = area.y() + int(std::trunc((area.height() - H) / 2.0));
    setStyleSheet(ui::styleSheet(aSkala));
    loStopka->setFixedHeight(int(std::trunc(kFooterHeight * aSkala)));
    if (layout()) layout()->activate();
    setGeometry(left, top, W, H);
}

} // namespace vx
