#pragma once
// The frame of the multi-page print-outs (event report, crew's worksheet): on every page the
// firm's name and the document's title at the top, the print date and "Strona i z n" at the
// bottom; between them blocks that flow from page to page; at the end a signature line.
//
// Blocks are laid out first and painted at finish(), when the number of pages is known, so each
// block is a height and a function that paints it later: it must capture what it paints by value.
#include "appserver/pdf/pdfpage.h"

#include <QDate>
#include <QFont>
#include <QString>

#include <functional>
#include <vector>

namespace vx::pdf {

struct SheetHeading {
    QString firm;  // the firm's name, top left
    QString title; // top right
    QDate date;    // printed at the bottom left
};

class Sheet {
public:
    using Paint = std::function<void(QPainter& p, const QRectF& box)>;

    Sheet(const QString& pdfTitle, SheetHeading heading);

    static QFont font(double points, bool bold = false);
    // Metrics of a font on the PDF's device (the units every height and width here are in).
    QFontMetricsF metrics(const QFont& font) const;
    double width() const { return m_content.width(); }
    double pageHeight() const { return m_content.height(); }

    // A block `height` high across the content's width; starts a new page when it does not fit
    // on what is left of this one. A block taller than a page gets a page of its own (and is cut).
    void add(double height, Paint paint);
    // Starts a new page unless `height` fits on what is left of this one (a heading kept with
    // what follows it).
    void keepTogether(double height);
    // Blank space, dropped at the top of a page.
    void addSpace(double height);
    // Text wrapped to the content's width less `indent`, one block per line, so a long text flows
    // onto the next pages instead of being cut.
    void addText(const QString& text, const QFont& font, double indent = 0);
    // The lines `text` takes at `width`: wrapped at word boundaries (anywhere in a word longer than
    // a line), its own line breaks kept, an empty text one empty line.
    QStringList wrap(const QString& text, const QFont& font, double width) const;
    // The space left on the current page.
    double remaining() const;
    // "____________ / caption" at the right, kept on one page with a little room above it.
    void addSignature(const QString& caption);

    // Paints every page with its frame and answers the PDF.
    QByteArray finish();

private:
    struct Placed {
        int page;
        QRectF box;
        Paint paint;
    };
    void paintFrame(QPainter& p, int page, int pages) const;

    PdfPage m_doc;
    SheetHeading m_heading;
    QRectF m_content;
    int m_page = 0;
    double m_y = 0; // from the content's top on the current page
    std::vector<Placed> m_blocks;
};

} // namespace vx::pdf
