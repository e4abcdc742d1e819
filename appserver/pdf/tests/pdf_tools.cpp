/*
 * Test helpers that turn a PDF back into what a reader sees. Each helper writes the bytes to a
 * fresh temporary directory, runs a poppler command-line tool on that file and parses its output;
 * decodeQr instead scans a raster with zxing. The temporary directory goes away when the helper
 * returns, so page images are loaded into memory before that. A failing write or tool throws
 * std::runtime_error rather than returning partial results.
 */
#include "appserver/pdf/tests/pdf_tools.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <ZXing/ReadBarcode.h>

#include <stdexcept>

namespace pdftest {
namespace {

QString writeTemp(const QTemporaryDir& dir, const QByteArray& pdf) {
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    QFile f(path);
    // A short write counts as a failure too, so a tool is never run on a truncated PDF.
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        throw std::runtime_error("cannot write temporary PDF");
    return path;
}

QByteArray run(const QString& program, const QStringList& args) {
    QProcess proc;
    proc.start(program, args);
    // Waits at most 120000 ms; a timeout, a crash or a nonzero exit code all throw, with the
    // tool's standard error in the message.
    if (!proc.waitForFinished(120000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        throw std::runtime_error(
            (program + QLatin1String(" failed: ") + QString::fromLocal8Bit(proc.readAllStandardError()))
                .toStdString());
    return proc.readAllStandardOutput();
}

} // namespace

QList<QImage> rasterise(const QByteArray& pdf, int dpi) {
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    // pdftoppm writes one PNG per page, named from the "page" prefix, into the same temporary
    // directory.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), path,
                                     dir.filePath(QStringLiteral("page"))});
    QList<QImage> pages;
    // Only the page images are picked up, in name order.
    const QStringList files =
        QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        pages.append(QImage(dir.filePath(f)));
    return pages;
}

QString textOf(const QByteArray& pdf) {
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    return QString::fromUtf8(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                          QStringLiteral("UTF-8"), path, QStringLiteral("-")}));
}

int pageCount(const QByteArray& pdf) {
    QTemporaryDir dir;
    const QString out = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {writeTemp(dir, pdf)}));
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

QList<EmbeddedImage> embeddedImages(const QByteArray& pdf) {
    QTemporaryDir dir;
    const QString out =
        QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), writeTemp(dir, pdf)}));
    QList<EmbeddedImage> images;
    // Two header lines, then one line per image: page num type width height color comp bpc enc
    // interp object ID x-ppi y-ppi size ratio; soft masks are listed as images of type "smask".
    for (const QString& line : out.split(QLatin1Char('\n')).mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // Lines with fewer than 14 fields, such as the empty one after the last newline, are
        // skipped. Indexes 3, 4, 12 and 13 are width, height, x-ppi and y-ppi in the column order
        // above.
        if (f.size() < 14 || f.at(2) == QLatin1String("smask")) continue;
        images.append({f.at(3).toInt(), f.at(4).toInt(), f.at(12).toInt(), f.at(13).toInt()});
    }
    return images;
}

int embeddedImageCount(const QByteArray& pdf) {
    return int(embeddedImages(pdf).size());
}

QStringList decodeQr(const QImage& page) {
    // A transparent background would read as black: flatten onto white first.
    QImage flat(page.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, page);
    // From here on the painter only fills white rectangles, which blank out codes already read.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);

    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setMaxNumberOfSymbols(255);
    QStringList out;
    // zxing's multi-symbol search can overlook a code among many; blank out what it found and look
    // again until nothing new turns up, as a person scanning the sheet code by code would.
    for (int pass = 0; pass < 50; ++pass) {
        const QImage gray = flat.convertToFormat(QImage::Format_Grayscale8);
        ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                              int(gray.bytesPerLine()));
        bool found = false;
        for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
            if (!r.isValid()) continue;
            out.append(QString::fromStdString(r.text()));
            const ZXing::Position& pos = r.position();
            QPolygon poly;
            for (int i = 0; i < 4; ++i)
                poly << QPoint(pos[i].x, pos[i].y);
            // The blanked area reaches 8 pixels past the code's bounding box on every side, so no
            // edge of the code is left to be found again.
            p.drawRect(poly.boundingRect().adjusted(-8, -8, 8, 8));
            found = true;
        }
        // A pass with no valid result ends the search.
        if (!found) break;
    }
    return out;
}

} // namespace pdftest
