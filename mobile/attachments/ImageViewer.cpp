/*
 * Shows one picture in a scroll area through a centred label that holds a pixmap scaled for the
 * current zoom. setImage, and each resize while m_fit is set, fit the picture to the viewport;
 * zoomIn, zoomOut and the Ctrl shortcuts clear m_fit, so later resizes keep the chosen zoom. Every
 * zoom goes through show, which rescales the whole picture and emits zoomChanged.
 */
#include "mobile/attachments/ImageViewer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

namespace vx {

namespace {
// Each zoom step multiplies or divides by 1.25, and every zoom stays within 0.02 to 8.
constexpr double kStep = 1.25;
constexpr double kMinZoom = 0.02;
constexpr double kMaxZoom = 8.0;
} // namespace

TImageViewer::TImageViewer(QWidget* parent) : QScrollArea(parent), m_label(new QLabel) {
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setObjectName(QStringLiteral("ivCanvas"));
    setWidget(m_label);
    setAlignment(Qt::AlignCenter);
    // show sizes the label, so a picture zoomed past the viewport scrolls instead of being
    // squeezed.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
}

void TImageViewer::setImage(const QImage& image) {
    m_image = image;
    fitToWindow();
}

void TImageViewer::clear() {
    m_image = QImage();
    m_label->clear();
    // A zero-sized label leaves nothing to scroll over.
    m_label->resize(0, 0);
}

void TImageViewer::fitToWindow() {
    m_fit = true;
    if (m_image.isNull()) return;
    const QSize area = viewport()->size();
    // Example: an 800×600 viewport and a 1600×1200 picture give min(0.5, 0.5) = 0.5.
    const double z = qMin(double(area.width()) / m_image.width(), double(area.height()) / m_image.height());
    show(qBound(kMinZoom, z, kMaxZoom));
}

void TImageViewer::zoomIn() {
    m_fit = false;
    show(qMin(kMaxZoom, m_zoom * kStep));
}

void TImageViewer::zoomOut() {
    m_fit = false;
    show(qMax(kMinZoom, m_zoom / kStep));
}

void TImageViewer::show(double zoom) {
    if (m_image.isNull()) return;
    m_zoom = zoom;
    // At least 1×1: a 3000×2 picture at zoom 0.02 gives 60×0, widened to 60×1.
    const QSize size = (QSizeF(m_image.size()) * zoom).toSize().expandedTo(QSize(1, 1));
    // Scaled once per zoom step, not per paint: a 24-megapixel picture stays smooth to pan.
    m_label->setPixmap(
        QPixmap::fromImage(m_image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_label->resize(size);
    emit zoomChanged();
}

void TImageViewer::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (m_fit) fitToWindow();
}

void TImageViewer::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Wheel turned away from the user (positive delta) zooms in.
        event->angleDelta().y() > 0 ? zoomIn() : zoomOut();
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void TImageViewer::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomIn();
            return;
        case Qt::Key_Minus:
            zoomOut();
            return;
        case Qt::Key_0:
            fitToWindow();
            return;
        default:
            break;
        }
    }
    QScrollArea::keyPressEvent(event);
}

} // namespace vx
