/*
 * Tests renderLabelSheet by reading its PDFs back as a person would. Pages are rasterised at 150
 * dpi and every QR code is scanned, text is extracted, and the results are compared with the tags
 * that columnTag and positionTag build for the same keys. Scanned tags are sorted before the
 * comparison, so the order in which the decoder finds them does not matter.
 */
#include "appserver/pdf/labels.h"
#include "appserver/pdf/tags.h"
#include "appserver/pdf/tests/pdf_tools.h"
#include "dataset/errors.h"

#include <QtConcurrent/QtConcurrentMap>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vx::pdf;

namespace {

// A column with tenant 37 and ID_RSR 4021, so its tag is "R0037-4021"; the texts hold Polish
// letters that must survive into the PDF's text.
ColumnLabel column() {
    return {37, 4021, QStringLiteral("00012-2024"), QStringLiteral("Łódź"),
            QStringLiteral("ul. Źródlana 5/7")};
}

// Position i gets idLwp 100+i and idKwp 9000+i, so position 1 under the column above scans as
// "W0037-4021-0101-9001".
QList<PositionLabel> positions(int n) {
    QList<PositionLabel> out;
    for (int i = 0; i < n; ++i)
        out.append({100 + i, 9000 + i, QStringLiteral("Zażółć gęślą jaźń %1").arg(i)});
    return out;
}

QStringList sorted(QStringList l) {
    std::sort(l.begin(), l.end());
    return l;
}

QStringList scanAll(const QByteArray& pdf) {
    QStringList found;
    for (const QImage& page : pdftest::rasterise(pdf, 150))
        found += pdftest::decodeQr(page);
    return found;
}

TEST(LabelSheet, EveryLabelScansToItsTagAcrossPages) {
    const ColumnLabel col = column();
    const QList<PositionLabel> pos = positions(17); // 18 labels: more than one page holds
    const QByteArray pdf = renderLabelSheet(col, pos);
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_EQ(pdftest::pageCount(pdf), 2);

    QStringList expected{columnTag(col.idInst, col.idRsr)};
    for (const PositionLabel& p : pos)
        expected.append(positionTag(col.idInst, col.idRsr, p.idLwp, p.idKwp));
    EXPECT_EQ(sorted(scanAll(pdf)), sorted(expected));
}

TEST(LabelSheet, PrintsPolishTextUnderTheCodes) {
    const QString text = pdftest::textOf(renderLabelSheet(column(), positions(2)));
    for (const char* s : {"00012-2024", "Łódź", "ul. Źródlana 5/7", "Zażółć gęślą jaźń 0",
                          "Zażółć gęślą jaźń 1", "R0037-4021", "W0037-4021-0101-9001"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
}

// With no positions only the column label is printed: exactly one code, on one page.
TEST(LabelSheet, ColumnWithoutPositionsGivesOneScannableLabel) {
    const QByteArray pdf = renderLabelSheet(column(), {});
    EXPECT_EQ(pdftest::pageCount(pdf), 1);
    EXPECT_EQ(scanAll(pdf), QStringList{QStringLiteral("R0037-4021")});
}

TEST(LabelSheet, SeveralColumnsFollowOneAnotherOnOneSheet) {
    ColumnLabel other = column();
    other.idRsr = 4022;
    other.numerId = QStringLiteral("00013-2024");
    // Two columns on one sheet, the first with one position and the second with none, give three
    // codes in all, still on a single page.
    const QByteArray pdf = renderLabelSheet({{column(), positions(1)}, {other, {}}});
    EXPECT_EQ(pdftest::pageCount(pdf), 1);
    EXPECT_EQ(sorted(scanAll(pdf)),
              sorted({columnTag(37, 4021), positionTag(37, 4021, 100, 9000), columnTag(37, 4022)}));
    EXPECT_TRUE(pdftest::textOf(pdf).contains(QStringLiteral("00013-2024")));
}

TEST(LabelSheet, KeyWiderThanFourDigitsRefusesTheWholeSheet) {
    QList<PositionLabel> pos = positions(3);
    // Only the third label is out of range, yet the whole call throws and no PDF is returned; the
    // message must name ID_KWP.
    pos[2].idKwp = 10000;
    try {
        renderLabelSheet(column(), pos);
        FAIL() << "printed a sheet with a tag that cannot hold its key";
    } catch (const vx::Error& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("ID_KWP"))) << e.what();
    }
    ColumnLabel col = column();
    col.idRsr = 10000;
    // A bad column key is refused even when there are no position labels.
    EXPECT_THROW(renderLabelSheet(col, {}), vx::Error);
}

TEST(LabelSheet, RendersOnWorkerThreadsAtTheSameTime) {
    // The server renders inside its request threads, several at once.
    QList<int> ids{1, 2, 3, 4};
    const QList<QByteArray> pdfs = QtConcurrent::blockingMapped(ids, [](int id) {
        ColumnLabel col = column();
        col.idRsr = id;
        return renderLabelSheet(col, positions(1));
    });
    // Each PDF is checked against its own id, so output swapped or mixed between concurrent
    // renders would fail.
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(sorted(scanAll(pdfs.at(i))),
                  sorted({columnTag(37, ids.at(i)), positionTag(37, ids.at(i), 100, 9000)}));
}

} // namespace
