#pragma once
// Reading a code out of a picture: a camera frame or an image file (a photo of a label, or the
// pages of a label sheet in PDF). Plain functions over copies of the pictures, callable on any
// thread: the scanner runs them on a worker.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace vx::skaner {

// A read text longer than this is no tag of ours (a tag has at most 20 characters): it is not
// handed on, so nothing downstream holds or shows a text of unbounded length.
inline constexpr int kMaksDlugoscKodu = 1024;

// The text of a code zxing finds in the picture (any format it knows), or an empty text when it
// finds none. A code found but not readable (damaged, cut off) counts as none.
QString dekoduj(const QImage& aObraz);

// The same over several pictures: the first code found.
QString dekoduj(const QList<QImage>& aObrazy);

// Every code zxing finds in the pictures (a label page holds a column's code and its equipment
// codes; a sheet, many columns), in reading order: picture by picture, top to bottom, left to
// right. Each text once; at most kMaksKodow, texts longer than kMaksDlugoscKodu left out.
inline constexpr int kMaksKodow = 200;
QStringList dekodujWszystkie(const QList<QImage>& aObrazy);

// "Na obrazie jest N kodów", with the Polish plural of the number.
QString ileKodow(int aLiczba);

// The pictures of a file to read a code from: the image itself, or each page of a PDF rendered
// at `aDpi` and painted on white (a rendered page is transparent where nothing is drawn, and a
// transparent background reads as black). Throws vx::Error with a Polish message when the file
// cannot be read or holds no picture; a picture or page larger than kMaksPikseli is scaled down
// rather than allocated whole.
QList<QImage> obrazyPliku(const QString& aSciezka, int aDpi = 200);

// The picture painted on an opaque white background.
QImage naBialym(const QImage& aObraz);

inline constexpr qint64 kMaksPikseli = qint64(50) * 1000 * 1000;

// Filter of the file dialog "Wczytaj kod z obrazu…".
QString filtrPlikow();

} // namespace vx::skaner
