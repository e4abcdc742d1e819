/*
 * Draws twelve spokes around its centre as a child of the owner widget, with a timer advancing the
 * brightest spoke every 80 ms so the ring appears to turn. The owner's resize events reach
 * eventFilter, which keeps the indicator centred. stop ends the timer and hides the widget, and
 * isSpinning reports whether the timer still runs.
 */
#include "mobile/platform/BusyIndicator.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace vx::ui {

BusyIndicator::BusyIndicator(QWidget* owner, int size) : QWidget(owner), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("BusyIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(size, size);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The step cycles through 0 to 11, one spoke per tick, so a full turn takes 12 × 80 ms =
        // 960 ms.
        m_step = (m_step + 1) % 12;
        update();
    });
    m_timer->start(80);
    if (owner) owner->installEventFilter(this);
    recentre();
    raise();
    show();
}

bool BusyIndicator::isSpinning() const {
    return m_timer->isActive();
}

void BusyIndicator::stop() {
    m_timer->stop();
    setEnabled(false);
    hide();
}

void BusyIndicator::recentre() {
    // Integer halves: a 300 px wide parent and a 100 px indicator give x = 100.
    if (auto* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
}

bool BusyIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) recentre();
    return QWidget::eventFilter(watched, event);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double r = std::min(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor c(0x2b, 0x6c, 0xb0);
        // The spoke at m_step gets distance 0 and alpha 0.15; the spoke just before it gets 11 and
        // alpha 1.0, so the bright end moves on one spoke per step.
        c.setAlphaF(0.15 + 0.85 * double((i + 12 - m_step) % 12) / 11.0);
        p.setPen(QPen(c, r / 6.0, Qt::SolidLine, Qt::RoundCap));
        // Each spoke runs from 45 % to 85 % of the radius, pointing up before the rotations.
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.85));
        p.rotate(30);
    }
}

} // namespace vx::ui
