#include "appserver/pdf/labels.h"

#include "appserver/pdf/pdfpage.h"
#include "appserver/pdf/qrpaint.h"
#include "appserver/pdf/tags.h"

#include <QFontMetricsF>

namespace vx::pdf {
namespace {

// Three labels across, five down: 70 x 59.4 mm cells with 5 mm inner padding, large enough for a
// 32 mm code that phone cameras read from an arm's length.
constexpr int kCols = 3;
constexpr int kRows = 5;
constexpr double kCellW = kPageWidthMm / kCols;
constexpr double kCellH = kPageHeightMm / kRows;
constexpr double kQrMm = 34.0;

struct Label {
    QString tag;
    QStringList lines; // first line bold
};

void drawLabel(QPainter& p, const QRectF& cell, const Label& label) {
    const double pad = PdfPage::mm(3);
    const QRectF inner = cell.adjusted(pad, pad, -pad, -pad);

    // Thin grey cutting guide around the cell.
    p.setPen(QPen(QColor(190, 190, 190), PdfPage::mm(0.15), Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell);

    const double qr = PdfPage::mm(kQrMm);
    const QRectF qrBox(inner.center().x() - qr / 2, inner.top(), qr, qr);
    paintQr(p, qrBox, label.tag);

    double y = qrBox.bottom() + PdfPage::mm(0.5);
    p.setPen(Qt::black);
    for (int i = 0; i < label.lines.size(); ++i) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(i == 0 ? 9.5 : 8);
        font.setBold(i == 0);
        p.setFont(font);
        const QFontMetricsF fm(font, p.device());
        const double lineH = fm.height();
        if (y + lineH > inner.bottom() + 0.01) break;
        // A long card name or street is cut with an ellipsis rather than spilling into the
        // neighbouring label.
        const QString text = fm.elidedText(label.lines.at(i), Qt::ElideRight, inner.width());
        p.drawText(QRectF(inner.left(), y, inner.width(), lineH), Qt::AlignHCenter | Qt::AlignTop, text);
        y += lineH;
    }
}

} // namespace

QByteArray renderLabelSheet(const QList<ColumnLabels>& columns) {
    // Every tag first: a key too wide for its field refuses the whole sheet before any page exists.
    QList<Label> labels;
    QStringList numbers;
    for (const auto& [column, positions] : columns) {
        const QString colTag = columnTag(column.idInst, column.idRsr);
        labels.append({colTag, {column.numerId, column.miejscowosc, column.ulica, colTag}});
        for (const PositionLabel& pos : positions) {
            const QString tag = positionTag(column.idInst, column.idRsr, pos.idLwp, pos.idKwp);
            labels.append({tag, {pos.nazwa, column.numerId, tag}});
        }
        numbers.append(column.numerId);
    }

    PdfPage doc(QStringLiteral("Etykiety QR %1").arg(numbers.join(QStringLiteral(", "))));
    QPainter& p = doc.painter();
    const int perPage = kCols * kRows;
    for (int i = 0; i < labels.size(); ++i) {
        if (i > 0 && i % perPage == 0) doc.newPage();
        const int slot = i % perPage;
        const QRectF cell = PdfPage::mmRect((slot % kCols) * kCellW, (slot / kCols) * kCellH, kCellW, kCellH);
        drawLabel(p, cell, labels.at(i));
    }
    return doc.finish();
}

} // namespace vx::pdf
