#include "appserver/pdf/qrpaint.h"

#include <QPainter>
#include <QPainterPath>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace vx::pdf {

void paintQr(QPainter& painter, const QRectF& box, const QString& text) {
    constexpr int kQuiet = 4;
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(0).setEccLevel(4); // level "M" in zxing's 0..8 scale
    // Size 0 asks for the bare module matrix: one element per module.
    const ZXing::BitMatrix m = writer.encode(text.toStdString(), 0, 0);
    const int modules = m.width();
    const int total = modules + 2 * kQuiet;
    const double side = std::min(box.width(), box.height());
    const double unit = side / total;
    const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(origin, QSizeF(side, side)), Qt::white);
    // One path of horizontal runs: adjacent modules share edges, so no hairline seams appear when
    // the page is rasterised with anti-aliasing.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < modules; ++y) {
        int x = 0;
        while (x < modules) {
            if (!m.get(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < modules && m.get(end, y))
                ++end;
            path.addRect(QRectF(origin.x() + (kQuiet + x) * unit, origin.y() + (kQuiet + y) * unit,
                                (end - x) * unit, unit));
            x = end;
        }
    }
    painter.setBrush(Qt::black);
    painter.drawPath(path);
    painter.restore();
}

} // namespace vx::pdf
