#include "appserver/pdf/report.h"

#include "appserver/pdf/sheet.h"

#include <QBuffer>
#include <QImageReader>

namespace vx::pdf {
namespace {

constexpr double kGapMm = 6;           // between the two pictures of a row, and between rows
constexpr double kMaxPictureHMm = 100; // a portrait photo keeps a page for two rows
constexpr double kMinPictureMm = 40;   // a small picture is not printed as a stamp
constexpr int kAllocationMb = 256;     // a decoded picture larger than this is skipped

// A picture as it will be printed: its size in pixels as shown (orientation applied) and on paper.
struct Placed {
    PictureLoader load;
    QSize pixels;
    QSizeF paperMm;
};

struct Reader {
    QBuffer buffer;
    QImageReader reader;
    explicit Reader(const QByteArray& data) {
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setAutoTransform(true);
        reader.setAllocationLimit(kAllocationMb);
    }
    bool transposed() { return reader.transformation() & QImageIOHandler::TransformationRotate90; }
    // The picture's size as it will be shown; invalid when it is not a picture we can read.
    QSize size() {
        if (!reader.canRead()) return {};
        const QSize s = reader.size();
        return transposed() ? s.transposed() : s;
    }
};

// The largest size of the picture's proportions inside the box, but not so large that it prints
// below kMinPictureDpi when the picture has few pixels (down to kMinPictureMm).
QSizeF paperSize(QSize pixels, QSizeF boxMm) {
    QSizeF mm = QSizeF(pixels).scaled(boxMm, Qt::KeepAspectRatio);
    const double longest = std::max(pixels.width(), pixels.height()) * 25.4 / kMinPictureDpi;
    const double cap = std::max(longest, kMinPictureMm);
    if (std::max(mm.width(), mm.height()) > cap) mm = mm.scaled(cap, cap, Qt::KeepAspectRatio);
    return mm;
}

// Decoded at the print resolution: JPEG readers scale while decoding, so a 40-megapixel photo
// never becomes a full-size image in memory.
QImage decodeForPrint(const QByteArray& data, QSizeF paperMm) {
    Reader r(data);
    QSize stored = r.reader.size();
    if (!stored.isValid()) return {};
    QSize want = (paperMm * kPictureDpi / 25.4).toSize();
    if (r.transposed()) want.transpose();
    if (stored.width() > want.width() || stored.height() > want.height())
        r.reader.setScaledSize(stored.scaled(want, Qt::KeepAspectRatio));
    QImage img = r.reader.read();
    return img.isNull()
               ? QImage()
               : img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

void addField(Sheet& s, const char* caption, const QString& value) {
    const QFont f = Sheet::font(10);
    const double captionW = PdfPage::mm(38);
    // The caption sits on the value's first line; further lines of a long value wrap under it.
    QString cap = QString::fromUtf8(caption);
    for (const QString& line :
         s.wrap(value.isEmpty() ? QStringLiteral("—") : value, f, s.width() - captionW)) {
        s.add(s.metrics(f).lineSpacing(), [f, cap, line, captionW](QPainter& p, const QRectF& box) {
            p.setFont(f);
            p.setPen(QColor(85, 85, 85));
            p.drawText(QRectF(box.left(), box.top(), captionW, box.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, cap);
            p.setPen(Qt::black);
            p.drawText(box.adjusted(captionW, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, line);
        });
        cap.clear();
    }
}

void addHeading(Sheet& s, const QString& text, double points) {
    const QFont f = Sheet::font(points, true);
    s.addSpace(PdfPage::mm(3));
    s.add(s.metrics(f).lineSpacing() * 1.3, [f, text](QPainter& p, const QRectF& box) {
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    });
}

} // namespace

QByteArray renderEventReport(const EventReport& r) {
    const QString column = QStringList{r.numerId, r.miejscowosc, r.ulica}.join(QStringLiteral(", "));
    Sheet s(QStringLiteral("Raport zdarzenia %1").arg(column),
            {r.firma, QStringLiteral("Raport zdarzenia %1").arg(r.numerId), r.printed});

    addHeading(s, QStringLiteral("Raport zdarzenia"), 16);
    addField(s, "Słup:", r.numerId);
    addField(s, "Miejscowość:", r.miejscowosc);
    addField(s, "Ulica:", r.ulica);
    addField(s, "Typ zdarzenia:", r.typ);
    addField(s, "Nazwa:", r.nazwa);
    addField(s, "Data:", r.data.isValid() ? r.data.toString(QStringLiteral("yyyy-MM-dd")) : QString());
    addField(s, "Wprowadził:", r.kto);

    addHeading(s, QStringLiteral("Uwagi"), 12);
    s.addText(r.uwagi.isEmpty() ? QStringLiteral("—") : r.uwagi, Sheet::font(10));

    // Sizes first, one picture in memory at a time; the pixels are read again when painted.
    const double cellMm = (s.width() / PdfPage::mm(1) - kGapMm) / 2;
    QList<Placed> shown;
    for (const PictureLoader& load : r.pictures) {
        const QByteArray data = load();
        if (data.isEmpty()) continue;
        Reader reader(data);
        const QSize px = reader.size();
        if (!px.isValid() || px.isEmpty()) continue;
        shown.append({load, px, paperSize(px, {cellMm, kMaxPictureHMm})});
    }
    addHeading(s, QStringLiteral("Zdjęcia (%1)").arg(shown.size()), 12);
    if (shown.isEmpty()) s.addText(QStringLiteral("Brak zdjęć."), Sheet::font(10));
    for (qsizetype i = 0; i < shown.size(); i += 2) {
        const QList<Placed> row = shown.mid(i, 2);
        double rowMm = 0;
        for (const Placed& pic : row)
            rowMm = std::max(rowMm, pic.paperMm.height());
        s.add(PdfPage::mm(rowMm + kGapMm), [row, cellMm](QPainter& p, const QRectF& box) {
            for (qsizetype k = 0; k < row.size(); ++k) {
                const Placed& pic = row.at(k);
                const QImage img = decodeForPrint(pic.load(), pic.paperMm);
                if (img.isNull()) continue;
                const QRectF cell(box.left() + k * PdfPage::mm(cellMm + kGapMm), box.top(),
                                  PdfPage::mm(cellMm), box.height() - PdfPage::mm(kGapMm));
                const QSizeF size(PdfPage::mm(pic.paperMm.width()), PdfPage::mm(pic.paperMm.height()));
                p.drawImage(QRectF(QPointF(cell.center().x() - size.width() / 2, cell.top()), size), img);
            }
        });
    }
    s.addSignature(QStringLiteral("Podpis wykonawcy"));
    return s.finish();
}

} // namespace vx::pdf
