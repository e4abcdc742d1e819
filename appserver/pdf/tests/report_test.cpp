#include "appserver/pdf/report.h"
#include "appserver/pdf/tests/pdf_tools.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <gtest/gtest.h>

using namespace vx::pdf;

namespace {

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
    r.uwagi = QStringLiteral("Pierwsza linia uwag\r\nDruga <b>linia</b> & więcej");
    r.kto = QStringLiteral("Łucja Żak");
    return r;
}

TEST(EventReport, ShowsEveryFieldInPolish) {
    const QByteArray pdf = renderEventReport(sample());
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const QString text = pdftest::textOf(pdf);
    for (const char* s : {"Raport zdarzenia", "00042-2025", "Gdańsk", "ul. Długa 1", "Przegląd",
                          "Zażółć gęślą jaźń", "2025-10-27", "Łucja Żak", "Pierwsza linia uwag",
                          "Druga <b>linia</b> & więcej", "Miejscowość:", "Wprowadził:", "Brak zdjęć."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
}

TEST(EventReport, EmbedsDecodablePicturesAndSkipsBrokenOnes) {
    EventReport r = sample();
    r.pictures = {picture("PNG", {640, 480}, Qt::red), QByteArray("not a picture at all"),
                  picture("JPG", {3000, 2000}, Qt::blue), QByteArray()};
    const QByteArray pdf = renderEventReport(r);
    EXPECT_EQ(pdftest::embeddedImageCount(pdf), 2);
    EXPECT_TRUE(pdftest::textOf(pdf).contains(QStringLiteral("Zdjęcia (2)")));

    // The pictures really are on the page: a red and a blue area appear in the raster.
    const QImage page = pdftest::rasterise(pdf, 50).value(0).convertToFormat(QImage::Format_RGB32);
    bool red = false, blue = false;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            red |= c.red() > 200 && c.green() < 60 && c.blue() < 60;
            blue |= c.blue() > 200 && c.red() < 60 && c.green() < 60;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
}

TEST(EventReport, LongRemarksFlowOntoFurtherPages) {
    EventReport r = sample();
    r.uwagi.clear();
    for (int i = 0; i < 300; ++i)
        r.uwagi += QStringLiteral("Wiersz uwag numer %1\n").arg(i);
    const QByteArray pdf = renderEventReport(r);
    EXPECT_GE(pdftest::pageCount(pdf), 3);
    const QString text = pdftest::textOf(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Wiersz uwag numer 0")));
    EXPECT_TRUE(text.contains(QStringLiteral("Wiersz uwag numer 299")));
}

} // namespace

namespace {

TEST(EventReport, RendersOnWorkerThreadsAtTheSameTime) {
    const QList<int> ids{1, 2, 3};
    const QList<QByteArray> pdfs = QtConcurrent::blockingMapped(ids, [](int id) {
        EventReport r = sample();
        r.nazwa = QStringLiteral("Zdarzenie wątku %1").arg(id);
        r.pictures = {picture("PNG", {200, 100}, Qt::red)};
        return renderEventReport(r);
    });
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(
            pdftest::textOf(pdfs.at(i)).contains(QStringLiteral("Zdarzenie wątku %1").arg(ids.at(i))));
}

} // namespace
