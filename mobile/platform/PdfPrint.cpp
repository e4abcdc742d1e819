/*
 * Prints a PDF print-out through the system's print dialog. askPrint shows the dialog, limited to
 * the document's pages, or hands the printer to a test's sink instead. drukujPdf then turns the
 * chosen 1-based range into 0-based pages, renders each page on white at no more than
 * kMaksDpiDruku, and draws it centred in the printable area, shrunk only when it is larger.
 * Failures come back as Polish texts, not exceptions.
 */
#include "mobile/platform/PdfPrint.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <cmath>

namespace vx::ui {

namespace {
// A function-local static, so the sink exists on first use, whichever of setPrintDialogSink or
// askPrint comes first.
PrintDialogSink& printDialogSink() {
    static PrintDialogSink sink;
    return sink;
}
} // namespace

QString drukujPdf(QPdfDocument& aDokument, QPrinter& aDrukarka) {
    const int stron = aDokument.pageCount();
    if (aDokument.status() != QPdfDocument::Status::Ready || stron < 1)
        return QStringLiteral("Nie można odczytać wydruku.");
    int od = 0, doStrony = stron - 1;
    // A range only counts when its start is set. For example, "3–5" on a 4-page document gives od
    // = 2 and doStrony = 3, because toPage 5 is bounded to the last page. A toPage of 0 means up
    // to the end.
    if (aDrukarka.printRange() == QPrinter::PageRange && aDrukarka.fromPage() > 0) {
        od = qBound(0, aDrukarka.fromPage() - 1, stron - 1);
        doStrony = qBound(od, aDrukarka.toPage() > 0 ? aDrukarka.toPage() - 1 : stron - 1, stron - 1);
    }
    // The printer's page follows the print-out's: a landscape sheet prints in landscape.
    const QSizeF pierwsza = aDokument.pagePointSize(od);
    // Only the first printed page decides the orientation, for the whole job.
    aDrukarka.setPageOrientation(pierwsza.width() > pierwsza.height() ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&aDrukarka)) return QStringLiteral("Nie można rozpocząć drukowania.");
    // A 1200 dpi printer renders at 600 with skala = 2. The image is then drawn twice as large in
    // printer pixels, so the page keeps its physical size.
    const int dpi = qMin(aDrukarka.resolution(), kMaksDpiDruku);
    const double skala = double(aDrukarka.resolution()) / dpi; // 1 unless capped
    for (int i = od; i <= doStrony; ++i) {
        // begin() already opened the first sheet, so a new page is asked for only between pages.
        if (i > od && !aDrukarka.newPage()) return QStringLiteral("Drukowanie przerwane.");
        const QSizeF punkty = aDokument.pagePointSize(i);
        // An A4 page of 595 × 842 pt at 600 dpi gives 4958 × 7017 pixels. qMax keeps a degenerate
        // page from giving an empty image.
        const QSize piksele(qMax(1, int(std::lround(punkty.width() / 72.0 * dpi))),
                            qMax(1, int(std::lround(punkty.height() / 72.0 * dpi))));
        QImage strona(piksele, QImage::Format_RGB32);
        strona.fill(Qt::white); // a rendered page is transparent where nothing is drawn
        {
            QPainter p(&strona);
            p.drawImage(0, 0, aDokument.render(i, piksele));
        }
        // The page at its own size, or smaller to fit the printable area; centred there.
        const QRectF obszar = aDrukarka.pageLayout().paintRectPixels(aDrukarka.resolution());
        QSizeF cel = QSizeF(piksele) * skala;
        if (cel.width() > obszar.width() || cel.height() > obszar.height())
            cel.scale(obszar.size(), Qt::KeepAspectRatio);
        // The offsets are measured from the printable area's corner, where the printer's painter
        // has its origin.
        const QRectF miejsce(
            QPointF((obszar.width() - cel.width()) / 2, (obszar.height() - cel.height()) / 2), cel);
        painter.drawImage(miejsce, strona);
    }
    if (!painter.end()) return QStringLiteral("Drukowanie nie powiodło się.");
    return {};
}

// Swapping leaves the new sink in place and hands back the old one.
PrintDialogSink setPrintDialogSink(PrintDialogSink sink) {
    std::swap(printDialogSink(), sink);
    return sink;
}

bool askPrint(QPrinter& aDrukarka, int aStron, QWidget* parent) {
    // With a sink set, neither the dialog nor the printer's range is touched here.
    if (const PrintDialogSink& sink = printDialogSink()) return sink(aDrukarka);
    // The range is preset to the whole document before the dialog opens, and the dialog accepts no
    // page outside 1…aStron.
    aDrukarka.setFromTo(1, aStron);
    QPrintDialog dialog(&aDrukarka, parent);
    dialog.setWindowTitle(QStringLiteral("Drukuj"));
    dialog.setMinMax(1, aStron);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace vx::ui
