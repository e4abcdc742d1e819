// Print-outs through the running server: the label sheet's QR codes scan back to the tags of the
// column and its positions, the event report carries its text and picture, the answer's text
// gives back the PDF byte for byte, and what cannot be printed is answered clearly.
#include "appserver/pdf/tests/pdf_tools.h"
#include "appserver/tests/testkit.h"

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QJsonDocument>
#include <QSet>

using namespace vx;
using namespace vx::test;

namespace {

QString tag4(int n) {
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

// The text answer back to bytes: each character is one byte; a character above 255 is a fault.
QByteArray bytesOf(const QString& text, bool* ok) {
    QByteArray out;
    out.reserve(text.size());
    *ok = true;
    for (QChar ch : text) {
        if (ch.unicode() > 0xFF) *ok = false;
        out.append(char(ch.unicode()));
    }
    return out;
}

QByteArray pngBytes() {
    QImage img(160, 120, QImage::Format_RGB32);
    img.fill(QColor(30, 120, 200));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

class Printouts : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        acc = createAccount(server->port(), "wydruki@firma.pl");
        c = acc.client.get();
        inst = QString::number(acc.idInst);
        col = addRecord(*c, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                        {{"NUMERID", "00042-2025"},
                         {"MIEJSCOWOSC", QStringLiteral("Łódź")},
                         {"ULICA", QStringLiteral("Piotrkowska 1/3")}});
    }
    // The PDF of a print-out answer; fails the test unless it is a PDF carried one byte per char.
    QByteArray pdfOf(const QString& method, const QString& key) {
        const QJsonArray r = c->call(method, {inst, key});
        if (r.isEmpty()) return {};
        bool ok = false;
        const QByteArray pdf = bytesOf(r.last().toString(), &ok);
        EXPECT_TRUE(ok) << "a character above 255 in the answer";
        EXPECT_TRUE(pdf.startsWith("%PDF-")) << method.toStdString();
        return pdf;
    }
    Account acc;
    Client* c = nullptr;
    QString inst;
    int col = 0;
};

TEST_P(Printouts, LabelSheetQrCodesScanBackToTheTagsOfColumnAndPositions) {
    const int lamp = addRecord(*c, acc.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                               {{"NAZWA", QStringLiteral("Oprawa żarowa")}, {"KOD", "OZ"}});
    const int foil = addRecord(*c, acc.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                               {{"NAZWA", QStringLiteral("Folia świetlna")}, {"KOD", "FS"}});
    c->call("GenerujPozycjeLWP",
            {inst, QStringLiteral("%1\r\n%2\r\n").arg(lamp).arg(foil), QString::number(col)});
    MemTable pos = c->load("GetPozPodz", {inst, QString::number(col)});
    ASSERT_EQ(pos.recordCount(), 2);

    QSet<QString> expected{"R" + tag4(acc.idInst) + "-" + tag4(col)};
    for (pos.first(); !pos.eof(); pos.next())
        expected << "W" + tag4(acc.idInst) + "-" + tag4(col) + "-" + tag4(pos.field(u"ID_LWP").asInteger()) +
                        "-" + tag4(pos.field(u"ID_KWP").asInteger());

    const QByteArray pdf = pdfOf("WdrQR", QString::number(col));
    QSet<QString> scanned;
    for (const QImage& page : pdftest::rasterise(pdf, 200))
        for (const QString& t : pdftest::decodeQr(page))
            scanned << t;
    EXPECT_EQ(scanned, expected);

    const QString text = pdftest::textOf(pdf);
    for (const QString& s :
         {QStringLiteral("00042-2025"), QStringLiteral("Łódź"), QStringLiteral("Piotrkowska 1/3"),
          QStringLiteral("Oprawa żarowa"), QStringLiteral("Folia świetlna")})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
}

TEST_P(Printouts, EventReportShowsTheEventAndItsPicture) {
    c->call("UpdateProfil", {inst, "0", QStringLiteral("Zuzanna"), QStringLiteral("Wąsik")});
    const int ev = addRecord(*c, acc.idInst, "GetPolaRZD", "ApplyChangesPolaRZD", "RZD",
                             {{"ID_RSR", col},
                              {"ID_LZD", 2},
                              {"NAZWA", QStringLiteral("Wymiana żarówki")},
                              {"UWAGI", QStringLiteral("Słup pochylony, do obejrzenia")},
                              {"ID_TUH", 0},
                              {"DATAOPER", QDate(2025, 3, 7)}});
    addRecord(*c, acc.idInst, "GetPolaPIC", "ApplyChangesPolaPIC", "PIC",
              {{"ID_RZD", ev}, {"NAZWA", "foto.png"}, {"PICT", pngBytes()}});

    const QByteArray pdf = pdfOf("WdrRzd", QString::number(ev));
    const QString text = pdftest::textOf(pdf);
    for (const QString& s :
         {QStringLiteral("00042-2025"), QStringLiteral("Łódź"), QStringLiteral("Przegląd"),
          QStringLiteral("Wymiana żarówki"), QStringLiteral("2025-03-07"),
          QStringLiteral("Słup pochylony, do obejrzenia"), QStringLiteral("Zuzanna Wąsik")})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(pdftest::embeddedImageCount(pdf), 1);
}

TEST_P(Printouts, AnswerTextCarriesEveryByteValueUnchanged) {
    // A compressed PDF holds every byte value; the raw JSON answer must map back to a document
    // poppler reads, and all 256 values must survive the trip.
    const QByteArray pdf = pdfOf("WdrQR", QString::number(col));
    QSet<uchar> values;
    for (char b : pdf)
        values.insert(uchar(b));
    EXPECT_EQ(values.size(), 256);
    EXPECT_EQ(pdftest::pageCount(pdf), 1);
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
}

TEST_P(Printouts, NothingToPrintIsEmptyAndWhatCannotBeTaggedIsRefused) {
    EXPECT_EQ(c->text("WdrQR", {inst, "777"}), QString());
    EXPECT_EQ(c->text("WdrRzd", {inst, "777"}), QString());

    // A key wider than four digits would shift every later field of the tag.
    server->exec("INSERT INTO rsr (id_inst, id_rsr, numerid) VALUES (?, 10000, 'X')", {acc.idInst});
    const Answer wide = c->get("WdrQR", {inst, "10000"});
    EXPECT_EQ(wide.status, 500);
    EXPECT_TRUE(wide.error().contains("10000")) << wide.error().toStdString();
    EXPECT_TRUE(wide.error().contains(QStringLiteral("czterocyfrow"))) << wide.error().toStdString();

    // Another tenant's column, and a key that is not a number, are refused.
    Account other = createAccount(server->port(), "obcy@firma.pl");
    EXPECT_EQ(other.client->get("WdrQR", {inst, QString::number(col)}).status, 500);
    EXPECT_EQ(other.client->text("WdrQR", {QString::number(other.idInst), QString::number(col)}), QString());
    EXPECT_EQ(c->get("WdrRzd", {inst, "1 OR 1=1"}).status, 500);
}

TEST_P(Printouts, ListedColumnsGetOneLabelEachInTheOrderListed) {
    const int second = addRecord(*c, acc.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                                 {{"NUMERID", "00043-2025"}, {"MIEJSCOWOSC", QStringLiteral("Kraków")}});
    // A card on the first column: a listed column prints its own label only.
    const int lamp = addRecord(*c, acc.idInst, "GetPolaKWP", "ApplyChangesPolaKWP", "KWP",
                               {{"NAZWA", QStringLiteral("Oprawa")}});
    c->call("GenerujPozycjeLWP", {inst, QString::number(lamp), QString::number(col)});
    Account other = createAccount(server->port(), "obcy.lista@firma.pl");
    // Keys count per tenant: the other tenant's column must not share a key with ours.
    int foreign = 0;
    for (int n = 0; foreign <= second; ++n) // a number names one column of a firm: a new one each
        foreign = addRecord(*other.client, other.idInst, "GetPolaRSR", "ApplyChangesPolaRSR", "RSR",
                            {{"NUMERID", QStringLiteral("9999%1-2025").arg(n)}});

    // Listed twice, a key of no column and another tenant's column: each known column once.
    const QString list = QStringLiteral("%1\r\n%2\r\n%1\r\n777\r\n%3\r\n").arg(second).arg(col).arg(foreign);
    const Answer a = c->post("WdrQRLista", {inst, list});
    ASSERT_TRUE(a.ok()) << a.error().toStdString();
    bool ok = false;
    const QByteArray pdf = bytesOf(a.result().last().toString(), &ok);
    ASSERT_TRUE(ok && pdf.startsWith("%PDF-"));
    QStringList scanned;
    for (const QImage& page : pdftest::rasterise(pdf, 200))
        scanned << pdftest::decodeQr(page);
    scanned.sort();
    QStringList expected{"R" + tag4(acc.idInst) + "-" + tag4(col),
                         "R" + tag4(acc.idInst) + "-" + tag4(second)};
    expected.sort();
    EXPECT_EQ(scanned, expected);
    const QString text = pdftest::textOf(pdf);
    EXPECT_LT(text.indexOf("00043-2025"), text.indexOf("00042-2025")) << text.toStdString();
    EXPECT_FALSE(text.contains("9999"));
    EXPECT_FALSE(text.contains("Oprawa"));

    // Nothing of the tenant's listed: nothing to print. A list that is not keys, or longer than
    // any sheet can tag, is refused.
    EXPECT_EQ(c->post("WdrQRLista", {inst, QString::number(foreign)}).result().last().toString(), QString());
    EXPECT_EQ(c->post("WdrQRLista", {inst, QString()}).result().last().toString(), QString());
    EXPECT_EQ(c->post("WdrQRLista", {inst, "1\r\n2 OR 1=1"}).status, 500);
    const Answer longList = c->post("WdrQRLista", {inst, QStringLiteral("1\n").repeated(10001)});
    EXPECT_EQ(longList.status, 500);
    EXPECT_EQ(longList.error(), QStringLiteral("Za dużo kluczy słupa na liście: najwyżej 10000"));
    EXPECT_EQ(other.client->post("WdrQRLista", {inst, QString::number(col)}).status, 500);
}

INSTANTIATE_TEST_SUITE_P(Db, Printouts, testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
