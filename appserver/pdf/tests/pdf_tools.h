#pragma once
// Reading print-outs back the way a person would: poppler rasterises or extracts text, zxing
// scans the QR codes in the raster.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace pdftest {

// Pages of the PDF rendered by `pdftoppm -r <dpi> -png`.
QList<QImage> rasterise(const QByteArray& pdf, int dpi = 150);
// `pdftotext -layout` of the whole document.
QString textOf(const QByteArray& pdf);
// Number of pages reported by `pdfinfo`.
int pageCount(const QByteArray& pdf);
// Images embedded in the PDF, as listed by `pdfimages -list`.
int embeddedImageCount(const QByteArray& pdf);
// One line of `pdfimages -list` (soft masks left out): pixels stored and pixels per inch of paper
// where the image is drawn.
struct EmbeddedImage {
    int width = 0, height = 0;
    int xPpi = 0, yPpi = 0;
};
QList<EmbeddedImage> embeddedImages(const QByteArray& pdf);
// Every QR code zxing finds on the page, as text.
QStringList decodeQr(const QImage& page);

} // namespace pdftest

// Readable QString output in test failures.
#include <ostream>
#ifndef VX_TEST_QSTRING_PRINTTO
#define VX_TEST_QSTRING_PRINTTO
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
#endif
