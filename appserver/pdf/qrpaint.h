#pragma once
// Paints a QR code as filled vector modules, so it stays sharp at any print resolution.
#include <QRectF>
#include <QString>

class QPainter;

namespace vx::pdf {

// Paints `text` as a QR code (error correction M) centred in `box`, as large as fits, keeping a
// quiet zone of four modules inside the box and painting it white (labels may sit on a tint).
void paintQr(QPainter& painter, const QRectF& box, const QString& text);

} // namespace vx::pdf
