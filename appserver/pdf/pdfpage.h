#pragma once
// Shared page set-up of the print-outs: A4 portrait, no printer margins, millimetre coordinates.
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include <memory>

namespace vx::pdf {

inline constexpr int kDpi = 600;
inline constexpr double kPageWidthMm = 210.0;
inline constexpr double kPageHeightMm = 297.0;

// Owns the buffer, writer and painter of one document. The painter works in device units; mm()
// converts, and fonts take ordinary point sizes.
class PdfPage {
public:
    explicit PdfPage(const QString& title) {
        m_buffer.open(QIODevice::WriteOnly);
        m_writer = std::make_unique<QPdfWriter>(&m_buffer);
        m_writer->setResolution(kDpi);
        m_writer->setPageSize(QPageSize(QPageSize::A4));
        m_writer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        m_writer->setTitle(title);
        m_writer->setCreator(QStringLiteral("Vexil"));
        m_painter = std::make_unique<QPainter>(m_writer.get());
        m_painter->setRenderHint(QPainter::Antialiasing, false);
    }
    QPainter& painter() { return *m_painter; }
    const QPaintDevice* device() const { return m_writer.get(); }
    void newPage() { m_writer->newPage(); }
    static double mm(double millimetres) { return millimetres * kDpi / 25.4; }
    static QRectF mmRect(double x, double y, double w, double h) { return {mm(x), mm(y), mm(w), mm(h)}; }
    QByteArray finish() {
        m_painter->end();
        m_painter.reset();
        m_writer.reset();
        return m_buffer.data();
    }

private:
    QBuffer m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace vx::pdf
