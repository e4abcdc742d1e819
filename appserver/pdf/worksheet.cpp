/*
 * Renders the crews' worksheet PDF: one 40 mm row per record, with its column QR tag, address,
 * GPS, last and due dates, and space for the crew to fill in by hand. renderWorksheet builds every
 * tag, sorts the rows, and then adds to a Sheet a title block, a heading for each town and one
 * block per row. The Sheet paints these blocks at finish(), once the pages are known, and paintRow
 * draws a single row into the box the Sheet gives it.
 */
#include "appserver/pdf/worksheet.h"

#include "appserver/pdf/qrpaint.h"
#include "appserver/pdf/sheet.h"
#include "appserver/pdf/tags.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace vx::pdf {
namespace {

// Row layout in millimetres from the row's left edge: the QR code at 0, text from kTextLeftMm up
// to 3 mm before the fill-in box at kBoxLeftMm.
constexpr double kRowMm = 40;
constexpr double kQrMm = 28; // scanned from a hand's length, as on the labels
constexpr double kTextLeftMm = 32;
constexpr double kBoxLeftMm = 140;

void paintRow(QPainter& p, const QRectF& box, const WorksheetRow& r, int ordinal, const QString& tag) {
    const double mm = PdfPage::mm(1);
    paintQr(p, QRectF(box.left(), box.top() + mm, kQrMm * mm, kQrMm * mm), tag);

    const QFont bold = Sheet::font(10, true), normal = Sheet::font(9), small = Sheet::font(8);
    // The text column is 140 − 32 − 3 = 105 mm wide; longer lines are elided with an ellipsis
    // rather than wrapped, since the row is a fixed 40 mm high.
    const double textW = (kBoxLeftMm - kTextLeftMm - 3) * mm;
    double y = box.top() + mm;
    auto line = [&](const QFont& f, const QString& text) {
        // Metrics come from the painter's device, so line spacing is in the same units as the box.
        const QFontMetricsF fm(f, p.device());
        p.setFont(f);
        p.drawText(QRectF(box.left() + kTextLeftMm * mm, y, textW, fm.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, textW));
        y += fm.lineSpacing();
    };
    p.setPen(Qt::black);
    line(bold, QStringLiteral("%1. %2 — %3").arg(ordinal).arg(r.numerId, r.zadanie));
    line(normal, QStringList{r.ulica, r.miejscowosc}.join(QStringLiteral(", ")));
    line(normal, QStringLiteral("GPS: %1").arg(r.gps.isEmpty() ? QStringLiteral("—") : r.gps));
    // An invalid ostatnio prints "nigdy"; lateness turns zalegle into the words shown in brackets.
    line(normal, QStringLiteral("Ostatnio: %1   Termin: %2 (%3)")
                     .arg(r.ostatnio.isValid() ? r.ostatnio.toString(Qt::ISODate) : QStringLiteral("nigdy"),
                          r.termin.toString(Qt::ISODate), lateness(r.zalegle)));

    // What the crew fills in: the box, the date, and lines for remarks under the text.
    const double boxX = box.left() + kBoxLeftMm * mm;
    p.setPen(QPen(Qt::black, 0.3 * mm));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(boxX, box.top() + 2 * mm, 5 * mm, 5 * mm));
    p.setFont(normal);
    p.drawText(QRectF(boxX + 7 * mm, box.top() + 2 * mm, 35 * mm, 5 * mm), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("wykonano"));
    p.setFont(small);
    p.drawText(QRectF(boxX, box.top() + 10 * mm, 45 * mm, 5 * mm), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Data: ...................."));
    // The "Uwagi:" label sits under the four text lines, at the y they advanced to.
    p.drawText(QRectF(box.left() + kTextLeftMm * mm, y + 1 * mm, 20 * mm, 5 * mm),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Uwagi:"));
    p.setPen(QPen(QColor(120, 120, 120), 0.2 * mm, Qt::DotLine));
    for (int i = 0; i < 2; ++i) {
        const double ly = y + (6 + 7 * i) * mm;
        p.drawLine(QPointF(box.left() + (kTextLeftMm + 13) * mm, ly), QPointF(box.right(), ly));
    }
    p.setPen(QPen(QColor(190, 190, 190), 0.2 * mm));
    // A light rule 0.5 mm above the row's foot separates it from the next row.
    p.drawLine(QPointF(box.left(), box.bottom() - 0.5 * mm), QPointF(box.right(), box.bottom() - 0.5 * mm));
}

} // namespace

// A positive value gives "zaległy" with the count, zero gives "termin dziś", and a negative value
// gives "za" with the count made positive. For example, 1 gives "zaległy 1 dzień", 5 gives
// "zaległy 5 dni" and -3 gives "za 3 dni"; the singular form is used only for a count of exactly
// 1.
QString lateness(int zalegle) {
    const auto days = [](int n) {
        return n == 1 ? QStringLiteral("1 dzień") : QStringLiteral("%1 dni").arg(n);
    };
    if (zalegle > 0) return QStringLiteral("zaległy ") + days(zalegle);
    if (zalegle == 0) return QStringLiteral("termin dziś");
    return QStringLiteral("za ") + days(-zalegle);
}

QByteArray renderWorksheet(const Worksheet& w) {
    // Every tag first: a key too wide for its code refuses the sheet before any page exists.
    QList<QPair<WorksheetRow, QString>> rows;
    for (const WorksheetRow& r : w.rows)
        rows.append({r, columnTag(r.idInst, r.idRsr)});
    // The collator follows Polish alphabetical order, and its numeric mode compares runs of digits
    // by value, so "ul. 2" sorts before "ul. 10".
    QCollator coll{QLocale(QLocale::Polish, QLocale::Poland)};
    coll.setNumericMode(true);
    // Rows sort by miejscowosc, ulica and numerId through the collator, then by termin;
    // stable_sort keeps the input order for rows equal in all four.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        for (const auto& [x, y] :
             {std::pair{&a.first.miejscowosc, &b.first.miejscowosc},
              std::pair{&a.first.ulica, &b.first.ulica}, std::pair{&a.first.numerId, &b.first.numerId}})
            if (const int c = coll.compare(*x, *y); c != 0) return c < 0;
        return a.first.termin < b.first.termin;
    });

    const QString title = QStringLiteral("Karta pracy — przeglądy");
    Sheet s(title, {w.firma, title, w.date});
    const QFont heading = Sheet::font(14, true), town = Sheet::font(12, true);
    // The title block shows the number of rows in brackets after the title.
    s.add(s.metrics(heading).lineSpacing() * 1.4,
          [heading, title, n = rows.size()](QPainter& p, const QRectF& box) {
              p.setFont(heading);
              p.setPen(Qt::black);
              p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1 (%2)").arg(title).arg(n));
          });
    QString current;
    bool first = true;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto& [row, tag] = rows.at(i);
        // `first` forces a heading on the first row even when its miejscowosc is empty, and so
        // equal to the empty `current`; an empty name prints as "(bez miejscowości)".
        if (first || row.miejscowosc != current) {
            first = false;
            current = row.miejscowosc;
            const QString name = current.isEmpty() ? QStringLiteral("(bez miejscowości)") : current;
            // A town's heading is not left alone at the foot of a page.
            s.addSpace(PdfPage::mm(2));
            // Asks for room for the heading plus one full 40 mm row; if both do not fit, the page
            // breaks before the heading.
            s.keepTogether(s.metrics(town).lineSpacing() * 1.4 + PdfPage::mm(kRowMm));
            s.add(s.metrics(town).lineSpacing() * 1.4, [town, name](QPainter& p, const QRectF& box) {
                p.setFont(town);
                p.setPen(Qt::black);
                p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, name);
            });
        }
        // The ordinal counts from 1 in sorted order and runs on across towns rather than
        // restarting at each heading.
        s.add(PdfPage::mm(kRowMm), [row, tag, ordinal = int(i + 1)](QPainter& p, const QRectF& box) {
            paintRow(p, box, row, ordinal, tag);
        });
    }
    s.addSignature(QStringLiteral("Podpis wykonawcy"));
    return s.finish();
}

} // namespace vx::pdf
