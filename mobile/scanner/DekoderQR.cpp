/*
 * Turns pictures into code texts with zxing: each picture is painted onto white and made 8-bit
 * grey, then wrapped as a luminance view using its own row stride. The single-code reads stop at
 * the first readable code. The collecting read gathers every code of each picture, sorts them into
 * reading order, skips repeats and overlong texts, and stops at kMaksKodow. obrazyPliku reads a
 * file through the Qt image reader with its orientation applied, or as a PDF when it starts with
 * the PDF marker, keeping each picture within kMaksPikseli.
 */
#include "mobile/scanner/DekoderQR.h"

#include "dataset/errors.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <cmath>

namespace vx::skaner {

QString dekoduj(const QImage& aObraz) {
    if (aObraz.isNull()) return {};
    // zxing reads luminance; a grey copy also drops any alpha the frame carried.
    const QImage szary = naBialym(aObraz).convertToFormat(QImage::Format_Grayscale8);
    // The stride is passed because Qt pads each scanline to 4 bytes; a grey image 101 pixels wide
    // has 104 bytes per row.
    const ZXing::ImageView widok(szary.constBits(), szary.width(), szary.height(), ZXing::ImageFormat::Lum,
                                 int(szary.bytesPerLine()));
    const ZXing::Result wynik = ZXing::ReadBarcode(widok);
    if (!wynik.isValid()) return {};
    return QString::fromStdString(wynik.text());
}

QString dekoduj(const QList<QImage>& aObrazy) {
    for (const QImage& obraz : aObrazy)
        if (QString kod = dekoduj(obraz); !kod.isEmpty()) return kod;
    return {};
}

QStringList dekodujWszystkie(const QList<QImage>& aObrazy) {
    QStringList kody;
    for (const QImage& obraz : aObrazy) {
        if (obraz.isNull()) continue;
        const QImage szary = naBialym(obraz).convertToFormat(QImage::Format_Grayscale8);
        const ZXing::ImageView widok(szary.constBits(), szary.width(), szary.height(),
                                     ZXing::ImageFormat::Lum, int(szary.bytesPerLine()));
        ZXing::Results wyniki = ZXing::ReadBarcodes(widok);
        // Rows of labels read row by row: a code whose top lies within half its height of the
        // row's first counts as the same row.
        std::sort(wyniki.begin(), wyniki.end(), [](const ZXing::Result& a, const ZXing::Result& b) {
            const auto pa = a.position().topLeft(), pb = b.position().topLeft();
            // The row tolerance is half the first code's height, at least 1. A code at y 100
            // reaching y 160 gives 30: a code at y 120 counts as the same row and is ordered by x,
            // while one at y 140 comes after it.
            const int wys = std::max(1, (a.position().bottomLeft().y - pa.y) / 2);
            if (std::abs(pa.y - pb.y) > wys) return pa.y < pb.y;
            return pa.x < pb.x;
        });
        for (const ZXing::Result& w : wyniki) {
            if (!w.isValid()) continue;
            const QString kod = QString::fromStdString(w.text());
            // kody spans all pictures, so a text already taken from an earlier picture is skipped
            // too.
            if (kod.isEmpty() || kod.size() > kMaksDlugoscKodu || kody.contains(kod)) continue;
            kody << kod;
            // The cap is checked right after each addition, so the list never exceeds kMaksKodow
            // and later pictures are not decoded.
            if (kody.size() >= kMaksKodow) return kody;
        }
    }
    return kody;
}

QString ileKodow(int aLiczba) {
    // 1 takes the singular; other numbers ending in 2 to 4, except 12 to 14, take "kody"; the rest
    // take "kodów". So 22 gives "kody", while 13, 5 and 0 give "kodów".
    const int jednosci = aLiczba % 10, dziesiatki = aLiczba % 100;
    if (aLiczba == 1) return QStringLiteral("Na obrazie jest 1 kod");
    if (jednosci >= 2 && jednosci <= 4 && (dziesiatki < 12 || dziesiatki > 14))
        return QStringLiteral("Na obrazie są %1 kody").arg(aLiczba);
    return QStringLiteral("Na obrazie jest %1 kodów").arg(aLiczba);
}

QImage naBialym(const QImage& aObraz) {
    // An opaque picture is returned as it is, with no repaint.
    if (!aObraz.hasAlphaChannel()) return aObraz;
    QImage out(aObraz.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, aObraz);
    return out;
}

namespace {

QSize ograniczony(QSize aRozmiar) {
    const qint64 piksele = qint64(aRozmiar.width()) * aRozmiar.height();
    if (piksele <= kMaksPikseli) return aRozmiar;
    // Both sides are scaled by the square root of the ratio so the area drops to the cap:
    // 10000×10000 gives a factor of about 0.707 and about 7071×7071. Truncation keeps the area
    // under the cap.
    const double skala = std::sqrt(double(kMaksPikseli) / double(piksele));
    return QSize(std::max(1, int(aRozmiar.width() * skala)), std::max(1, int(aRozmiar.height() * skala)));
}

QList<QImage> stronyPdf(const QString& aSciezka, int aDpi) {
    QPdfDocument doc;
    if (doc.load(aSciezka) != QPdfDocument::Error::None || doc.pageCount() < 1)
        throw Error(QStringLiteral("Nie można odczytać dokumentu PDF: %1").arg(aSciezka));
    QList<QImage> strony;
    for (int i = 0; i < doc.pageCount(); ++i) {
        // Page size is in points (1/72 inch): an A4 page of 595×842 points at 200 dpi gives
        // 1653×2339 pixels.
        const QSize rozmiar = ograniczony((doc.pagePointSize(i) * aDpi / 72.0).toSize());
        const QImage strona = doc.render(i, rozmiar);
        // A page that fails to render is skipped; the error comes only when no page rendered.
        if (!strona.isNull()) strony << naBialym(strona);
    }
    if (strony.isEmpty()) throw Error(QStringLiteral("Nie można odczytać dokumentu PDF: %1").arg(aSciezka));
    return strony;
}

} // namespace

QList<QImage> obrazyPliku(const QString& aSciezka, int aDpi) {
    if (!QFileInfo(aSciezka).isFile()) throw Error(QStringLiteral("Plik nieistnieje.\n%1").arg(aSciezka));
    QImageReader czytnik(aSciezka);
    if (!czytnik.canRead()) {
        QFile plik(aSciezka);
        // A file the image reader rejects is tried as a PDF by its first five bytes.
        if (plik.open(QIODevice::ReadOnly) && plik.peek(5) == "%PDF-") return stronyPdf(aSciezka, aDpi);
        throw Error(QStringLiteral("Plik nie jest obrazem ani dokumentem PDF: %1").arg(aSciezka));
    }
    czytnik.setAutoTransform(true); // a phone photo stands the way it was taken
    const QSize rozmiar = czytnik.size();
    // The scaled size is set before read, so the reader builds the smaller picture instead of the
    // full one.
    if (rozmiar.isValid() && ograniczony(rozmiar) != rozmiar) czytnik.setScaledSize(ograniczony(rozmiar));
    QImage obraz = czytnik.read();
    if (obraz.isNull())
        throw Error(
            QStringLiteral("Nie można odczytać obrazu: %1 (%2)").arg(aSciezka, czytnik.errorString()));
    return {naBialym(obraz)};
}

QString filtrPlikow() {
    return QStringLiteral(
        "Obrazy i dokumenty PDF (*.jpg *.jpeg *.png *.bmp *.gif *.webp *.tif *.tiff *.pdf);;"
        "Wszystkie pliki (*)");
}

} // namespace vx::skaner
