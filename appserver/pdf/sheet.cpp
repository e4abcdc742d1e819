/*
 * Lays out a paged A4 document in two passes. add, addText, addSpace and addSignature stack blocks
 * down the content area, each recorded with its page, its box and a paint callback, and a block
 * that does not fit goes to a new page. finish then paints every page's frame (firm and title
 * above, print date and "Strona x z y" below) and replays the blocks in order, each clipped to its
 * box. The page count is known only once every block is added, so painting is deferred until then.
 * finish comes last.
 */
#include "appserver/pdf/sheet.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace vx::pdf {
namespace {

constexpr double kMarginMm = 15;
constexpr double kHeaderMm = 12; // from the top margin to where content starts
constexpr double kFooterMm = 10; // from where content ends to the bottom margin

} // namespace

// The content area is 180 mm wide and 245 mm high (297 − 2·15 − 12 − 10), starting 27 mm from the
// top.
Sheet::Sheet(const QString& pdfTitle, SheetHeading heading)
    : m_doc(pdfTitle), m_heading(std::move(heading)),
      m_content(PdfPage::mmRect(kMarginMm, kMarginMm + kHeaderMm, kPageWidthMm - 2 * kMarginMm,
                                kPageHeightMm - 2 * kMarginMm - kHeaderMm - kFooterMm)) {}

QFont Sheet::font(double points, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures: bold DejaVu would draw "fi" as one glyph, which a reader copying or searching
    // the text then gets as one character. Polish needs no shaping (its letters are precomposed).
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QFontMetricsF Sheet::metrics(const QFont& font) const {
    return QFontMetricsF(font, m_doc.device());
}

// m_y is measured in device units from the top of the content area.
double Sheet::remaining() const {
    return m_content.height() - m_y;
}

void Sheet::keepTogether(double height) {
    // At the top of a page (m_y == 0) the block stays put even when it is too tall, since a new
    // page would not give it more room.
    if (m_y > 0 && height > remaining()) {
        ++m_page;
        m_y = 0;
    }
}

void Sheet::add(double height, Paint paint) {
    keepTogether(height);
    // A block taller than a page is cut to the page height, e.g. 300 mm becomes 245 mm, and finish
    // clips its paint to that box. This keeps m_y within the content height.
    const double h = std::min(height, m_content.height());
    m_blocks.push_back(
        {m_page, QRectF(m_content.left(), m_content.top() + m_y, m_content.width(), h), std::move(paint)});
    m_y += h;
}

void Sheet::addSpace(double height) {
    // Space is dropped at the top of a page, so content after a page break starts flush. Capping
    // it at the page height makes the next add break the page.
    if (m_y == 0) return;
    m_y = std::min(m_y + height, m_content.height());
}

QStringList Sheet::wrap(const QString& text, const QFont& font, double width) const {
    QString plain = text;
    // CRLF must be replaced before lone CR, or each CRLF would become two breaks.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines;
    for (const QString& paragraph : plain.split(u'\n')) {
        QTextLayout layout(paragraph, font, m_doc.device());
        QTextOption option;
        // A word wider than the line is broken mid-word instead of overflowing.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        const qsizetype before = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Trimming drops the spaces left at each wrap point.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // A paragraph that yielded no line still takes one empty line, so blank lines keep their
        // spacing.
        if (lines.size() == before) lines << QString();
    }
    return lines;
}

void Sheet::addText(const QString& text, const QFont& font, double indent) {
    const double lineH = metrics(font).lineSpacing();
    // Each line is its own block, so long text can break across pages between lines.
    for (const QString& line : wrap(text, font, width() - indent))
        add(lineH, [font, line, indent](QPainter& p, const QRectF& box) {
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(box.adjusted(indent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, line);
        });
}

void Sheet::addSignature(const QString& caption) {
    const QFont f = font(9);
    const double lineH = metrics(f).lineSpacing();
    // The signature block is 22 mm plus one line tall and is kept together. Its dotted 70 mm rule
    // sits at the right, 1 mm above the caption.
    add(PdfPage::mm(22) + lineH, [f, caption, lineH](QPainter& p, const QRectF& box) {
        const double w = PdfPage::mm(70);
        const double y = box.bottom() - lineH - PdfPage::mm(1);
        p.setPen(QPen(Qt::black, PdfPage::mm(0.2), Qt::DotLine));
        p.drawLine(QPointF(box.right() - w, y), QPointF(box.right(), y));
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(box.right() - w, y + PdfPage::mm(1), w, lineH), Qt::AlignHCenter | Qt::AlignTop,
                   caption);
    });
}

void Sheet::paintFrame(QPainter& p, int page, int pages) const {
    const double left = PdfPage::mm(kMarginMm), right = PdfPage::mm(kPageWidthMm - kMarginMm);
    const double top = PdfPage::mm(kMarginMm);
    const QFont firmFont = font(10, true), small = font(8);
    const double firmH = metrics(firmFont).lineSpacing();
    p.setPen(Qt::black);
    p.setFont(firmFont);
    const QRectF head(left, top, right - left, firmH);
    // The firm is elided to 55% of the width and the title to 40%, so they cannot overlap on one
    // line.
    p.drawText(head, Qt::AlignLeft | Qt::AlignVCenter,
               metrics(firmFont).elidedText(m_heading.firm, Qt::ElideRight, head.width() * 0.55));
    p.setFont(small);
    p.drawText(head, Qt::AlignRight | Qt::AlignVCenter,
               metrics(small).elidedText(m_heading.title, Qt::ElideRight, head.width() * 0.4));
    p.setPen(QPen(QColor(120, 120, 120), PdfPage::mm(0.2)));
    p.drawLine(QPointF(left, top + firmH + PdfPage::mm(1)), QPointF(right, top + firmH + PdfPage::mm(1)));

    const double smallH = metrics(small).lineSpacing();
    const double bottom = PdfPage::mm(kPageHeightMm - kMarginMm);
    const QRectF foot(left, bottom - smallH, right - left, smallH);
    p.drawLine(QPointF(left, foot.top() - PdfPage::mm(1)), QPointF(right, foot.top() - PdfPage::mm(1)));
    p.setPen(Qt::black);
    p.setFont(small);
    if (m_heading.date.isValid())
        p.drawText(
            foot, Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Data wydruku: %1").arg(m_heading.date.toString(QStringLiteral("yyyy-MM-dd"))));
    // Pages are counted from zero internally.
    p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Strona %1 z %2").arg(page + 1).arg(pages));
}

QByteArray Sheet::finish() {
    QPainter& p = m_doc.painter();
    const int pages = m_page + 1;
    // Blocks are already in page order because m_page only grows, so one iterator walks all pages.
    auto block = m_blocks.begin();
    for (int page = 0; page < pages; ++page) {
        if (page > 0) m_doc.newPage();
        paintFrame(p, page, pages);
        for (; block != m_blocks.end() && block->page == page; ++block) {
            // save, clip and restore stop a block from painting outside its box or leaving pen and
            // font changes for the next block.
            p.save();
            p.setClipRect(block->box);
            block->paint(p, block->box);
            p.restore();
        }
    }
    // Drops the paint callbacks and everything they captured, such as picture loaders, before the
    // document is closed.
    m_blocks.clear();
    return m_doc.finish();
}

} // namespace vx::pdf
