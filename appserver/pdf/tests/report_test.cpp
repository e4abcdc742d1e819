/*
 * Tests renderEventReport end to end by reading its PDFs back. Extracted text covers the fields
 * and the page frame; embedded images and raster colours cover the pictures; page counts cover
 * long remarks; image size and pixel density cover print resolution. The last test runs several
 * renders on worker threads at once. sample() gives a report whose texts carry Polish letters, a
 * line break and markup-like characters.
 */
#include "appserver/pdf/report.h"
#include "appserver/pdf/tests/pdf_tools.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <gtest/gtest.h>

using namespace vx::pdf;

namespace {

// Encodes an image of `size` filled with `color`, with its top-left quarter black, in `format`; a
// 640×480 picture gets a black 320×240 corner.
QByteArray picture(const char* format, QSize size, QColor color) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    QPainter(&img).fillRect(QRect(QPoint(0, 0), size / 2), Qt::black);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return buf.data();
}

EventReport sample() {
    EventReport r;
    r.numerId = QStringLiteral("00042-2025");
    r.miejscowosc = QStringLiteral("Gdańsk");
    r.ulica = QStringLiteral("ul. Długa 1");
    r.typ = QStringLiteral("Przegląd");
    r.nazwa = QStringLiteral("Zażółć gęślą jaźń");
    r.data = QDate(2025, 10, 27);
    // The \r\n, the <b> tags and the & must come out as plain text: the next test looks for the
    // literal "Druga <b>linia</b> & więcej".
    r.uwagi = QStringLiteral("Pierwsza linia uwag\r\nDruga <b>linia</b> & więcej");
    r.kto = QStringLiteral("Łucja Żak");
    r.firma = QStringLiteral("Reklama Słupowa Żuraw sp. z o.o.");
    r.printed = QDate(2026, 1, 5);
    return r;
}

// Dates are expected in ISO yyyy-MM-dd form, the print date after "Data wydruku: ".
TEST(EventReport, ShowsEveryFieldInPolish) {
    const QByteArray pdf = renderEventReport(sample());
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const QString text = pdftest::textOf(pdf);
    for (const char* s :
         {"Raport zdarzenia", "00042-2025", "Gdańsk", "ul. Długa 1", "Przegląd", "Zażółć gęślą jaźń",
          "2025-10-27", "Łucja Żak", "Pierwsza linia uwag", "Druga <b>linia</b> & więcej",
          "Miejscowość:", "Wprowadził:", "Brak zdjęć.", "Reklama Słupowa Żuraw sp. z o.o.", "Strona 1 z 1",
          "Data wydruku: 2026-01-05", "Podpis wykonawcy"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
}

TEST(EventReport, EmbedsDecodablePicturesAndSkipsBrokenOnes) {
    EventReport r = sample();
    // Two decodable pictures among four: the text bytes and the empty array must be dropped, so
    // exactly two images are embedded and the heading counts 2.
    r.pictures = {pictureBytes(picture("PNG", {640, 480}, Qt::red)), pictureBytes("not a picture at all"),
                  pictureBytes(picture("JPG", {3000, 2000}, Qt::blue)), pictureBytes({})};
    const QByteArray pdf = renderEventReport(r);
    EXPECT_EQ(pdftest::embeddedImageCount(pdf), 2);
    EXPECT_TRUE(pdftest::textOf(pdf).contains(QStringLiteral("Zdjęcia (2)")));

    // The pictures really are on the page: a red and a blue area appear in the raster.
    const QImage page = pdftest::rasterise(pdf, 50).value(0).convertToFormat(QImage::Format_RGB32);
    bool red = false, blue = false;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A pixel counts as red or blue only when that channel is above 200 and both others
            // are below 60, so black or mixed pixels do not count.
            red |= c.red() > 200 && c.green() < 60 && c.blue() < 60;
            blue |= c.blue() > 200 && c.red() < 60 && c.green() < 60;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
}

TEST(EventReport, LongRemarksFlowOntoFurtherPages) {
    EventReport r = sample();
    r.uwagi.clear();
    // 300 lines, each ending in a newline; the test expects them to push the report to at least
    // three pages.
    for (int i = 0; i < 300; ++i)
        r.uwagi += QStringLiteral("Wiersz uwag numer %1\n").arg(i);
    const QByteArray pdf = renderEventReport(r);
    const int pages = pdftest::pageCount(pdf);
    EXPECT_GE(pages, 3);
    const QString text = pdftest::textOf(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Wiersz uwag numer 0")));
    EXPECT_TRUE(text.contains(QStringLiteral("Wiersz uwag numer 299")));
    // Every page is numbered out of the whole; the firm heads each page; the signature comes last.
    for (int i = 1; i <= pages; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("Strona %1 z %2").arg(i).arg(pages))) << i;
    // The firm's name must appear exactly once per page, so the body may not print it anywhere
    // else.
    EXPECT_EQ(text.count(QStringLiteral("Reklama Słupowa Żuraw")), pages);
    // In the extracted text the signature must come after the last remark line.
    EXPECT_GT(text.indexOf(QStringLiteral("Podpis wykonawcy")),
              text.indexOf(QStringLiteral("Wiersz uwag numer 299")));
}

// Each picture keeps its proportions and is embedded with enough pixels for its printed size, not
// as a small thumbnail stretched; a tiny picture is not blown up past what its pixels hold.
TEST(EventReport, PicturesKeepTheirProportionsAtPrintResolution) {
    struct Case {
        const char* name;
        QSize size;
        const char* format;
        double aspect;
        int minPpi, maxPpi;
    };
    // The small picture must also reach kMinPictureDpi, so it can be printed no wider than 400 /
    // kMinPictureDpi inches; 300 ppi is the upper bound for every case.
    const Case cases[] = {
        {"large landscape photo", {6000, 4000}, "JPG", 1.5, kMinPictureDpi, 300},
        {"large portrait photo", {3000, 4000}, "JPG", 0.75, kMinPictureDpi, 300},
        {"wide panorama", {4000, 1000}, "JPG", 4.0, kMinPictureDpi, 300},
        {"small picture", {400, 300}, "PNG", 4.0 / 3, kMinPictureDpi, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventReport r = sample();
        r.pictures = {pictureBytes(picture(c.format, c.size, Qt::darkGreen))};
        const QByteArray pdf = renderEventReport(r);
        const QList<pdftest::EmbeddedImage> images = pdftest::embeddedImages(pdf);
        ASSERT_EQ(images.size(), 1);
        const auto& img = images.first();
        // The aspect is taken from the stored pixels, so a 6000×4000 photo must be embedded at 1.5
        // within 0.01, whatever size it is scaled to.
        EXPECT_NEAR(double(img.width) / img.height, c.aspect, 0.01) << img.width << "x" << img.height;
        // Square dots: the picture was not stretched on the page either.
        EXPECT_NEAR(img.xPpi, img.yPpi, 2);
        EXPECT_GE(img.xPpi, c.minPpi);
        EXPECT_LE(img.xPpi, c.maxPpi);
    }
}

} // namespace

namespace {

// Each of three renders on the thread pool gets its own name, and each PDF must carry the name for
// its own id.
TEST(EventReport, RendersOnWorkerThreadsAtTheSameTime) {
    const QList<int> ids{1, 2, 3};
    const QList<QByteArray> pdfs = QtConcurrent::blockingMapped(ids, [](int id) {
        EventReport r = sample();
        r.nazwa = QStringLiteral("Zdarzenie wątku %1").arg(id);
        r.pictures = {pictureBytes(picture("PNG", {200, 100}, Qt::red))};
        return renderEventReport(r);
    });
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(
            pdftest::textOf(pdfs.at(i)).contains(QStringLiteral("Zdarzenie wątku %1").arg(ids.at(i))));
}

} // namespace
