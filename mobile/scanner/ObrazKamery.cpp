#include "mobile/scanner/ObrazKamery.h"

#include "mobile/screenkit/VexilLook.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vx {

namespace {
constexpr int kRamka = 150; // the aiming frame's side
constexpr int kGruboscLinii = 3;
constexpr int kPrzebiegMs = 1500; // one sweep up or down
} // namespace

TObrazKamery::TObrazKamery(QWidget* parent) : QWidget(parent), FAnimacja(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("imgCamera"));
    setMinimumSize(kRamka + 20, kRamka + 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    FZnak = ui::ilWhite(24);
    FAnimacja->setStartValue(0.1);
    FAnimacja->setEndValue(0.9);
    FAnimacja->setDuration(kPrzebiegMs);
    FAnimacja->setEasingCurve(QEasingCurve::InOutSine);
    connect(FAnimacja, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        FLinia = v.toDouble();
        update();
    });
    // Down and up again, for as long as it runs.
    connect(FAnimacja, &QVariantAnimation::finished, this, [this] {
        FAnimacja->setDirection(FAnimacja->direction() == QAbstractAnimation::Forward
                                    ? QAbstractAnimation::Backward
                                    : QAbstractAnimation::Forward);
        FAnimacja->start();
    });
}

void TObrazKamery::setObraz(const QImage& aObraz) {
    FObraz = aObraz;
    update();
}

void TObrazKamery::startLinia() {
    if (FAnimacja->state() != QAbstractAnimation::Running) FAnimacja->start();
}

void TObrazKamery::stopLinia() {
    // Stopping emits no finished(), so the loop above ends here.
    FAnimacja->stop();
    FLinia = 0.9;
    update();
}

bool TObrazKamery::liniaBiegnie() const {
    return FAnimacja->state() == QAbstractAnimation::Running;
}

void TObrazKamery::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1d, 0x24, 0x2b));
    if (!FObraz.isNull()) {
        const QSize rozmiar = FObraz.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect cel(QPoint((width() - rozmiar.width()) / 2, (height() - rozmiar.height()) / 2), rozmiar);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(cel, FObraz);
    }
    const QRect ramka((width() - kRamka) / 2, (height() - kRamka) / 2, kRamka, kRamka);
    // White over a dark edge: the frame shows over a dark scene and over a white page alike.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x1d, 0x24, 0x2b), 4));
    p.drawRect(ramka);
    p.setPen(QPen(Qt::white, 2));
    p.drawRect(ramka);
    const int y = ramka.top() + int(FLinia * kRamka);
    p.fillRect(QRect(ramka.left() + 6, y - kGruboscLinii / 2, kRamka - 12, kGruboscLinii), Qt::red);
    p.setOpacity(0.5);
    FZnak.paint(&p, QRect(8, 8, 32, 32));
}

} // namespace vx
