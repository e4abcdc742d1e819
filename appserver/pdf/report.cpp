#include "appserver/pdf/report.h"

#include <QBuffer>
#include <QImageReader>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

namespace vx::pdf {
namespace {

constexpr int kThumbPx = 480; // longest side of an embedded picture
constexpr int kThumbsPerRow = 3;

// Decodes at (close to) thumbnail size: JPEG readers scale while decoding, so a 40-megapixel
// photo never becomes a full-size image in memory. Undecodable or oversized data gives a null image.
QImage thumbnail(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(64); // MB
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kThumbPx || size.height() > kThumbPx))
        reader.setScaledSize(size.scaled(kThumbPx, kThumbPx, Qt::KeepAspectRatio));
    QImage img = reader.read();
    if (img.isNull()) return {};
    if (img.width() > kThumbPx || img.height() > kThumbPx)
        img = img.scaled(kThumbPx, kThumbPx, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

QString cell(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—")
                          : text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br/>"));
}

QString row(const char* caption, const QString& value) {
    return QStringLiteral("<tr><td style=\"color:#555555; padding-right:12px\">%1</td><td>%2</td></tr>")
        .arg(QString::fromUtf8(caption), value);
}

} // namespace

QByteArray renderEventReport(const EventReport& r) {
    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    doc.setDefaultFont(font);

    QString uwagi = r.uwagi;
    uwagi.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString column = QStringList{r.numerId, r.miejscowosc, r.ulica}.join(QStringLiteral(", "));

    QString html = QStringLiteral("<h2>Raport zdarzenia</h2><table cellspacing=\"2\">");
    html += row("Słup:", cell(r.numerId));
    html += row("Miejscowość:", cell(r.miejscowosc));
    html += row("Ulica:", cell(r.ulica));
    html += row("Typ zdarzenia:", cell(r.typ));
    html += row("Nazwa:", cell(r.nazwa));
    html +=
        row("Data:", r.data.isValid() ? r.data.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("—"));
    html += row("Wprowadził:", cell(r.kto));
    html += QStringLiteral("</table><h3>Uwagi</h3><p>%1</p>").arg(cell(uwagi));

    int shown = 0;
    QString pics;
    for (const QByteArray& data : r.pictures) {
        const QImage img = thumbnail(data);
        if (img.isNull()) continue;
        const QString name = QStringLiteral("pic%1").arg(shown);
        doc.addResource(QTextDocument::ImageResource, QUrl(name), img);
        if (shown % kThumbsPerRow == 0) pics += shown ? QStringLiteral("</tr><tr>") : QStringLiteral("<tr>");
        // Width in layout pixels: about 55 mm on the page, height follows the picture.
        pics += QStringLiteral("<td style=\"padding:4px\"><img src=\"%1\" width=\"200\"/></td>").arg(name);
        ++shown;
    }
    html += QStringLiteral("<h3>Zdjęcia (%1)</h3>").arg(shown);
    if (shown)
        html += QStringLiteral("<table>") + pics + QStringLiteral("</tr></table>");
    else
        html += QStringLiteral("<p>Brak zdjęć.</p>");

    doc.setHtml(html);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QStringLiteral("Raport zdarzenia %1").arg(column));
        writer.setCreator(QStringLiteral("Vexil"));
        doc.print(&writer);
    }
    return buffer.data();
}

} // namespace vx::pdf
