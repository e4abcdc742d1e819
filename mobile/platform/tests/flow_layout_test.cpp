// The wrapping button bar: one row packed to the right while the buttons fit, further rows when
// the bar is narrow, never a button outside the bar or over another; the bar may get as narrow
// as its widest button.
#include "mobile/platform/FlowLayout.h"

#include <QPushButton>
#include <QTest>

using namespace vx::ui;

class FlowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void wrapsWhenNarrow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::newRow("wide: one row") << 2000 << 1;
        QTest::newRow("narrow: two a row") << 280 << 2;
        QTest::newRow("narrowest: one button a row") << 10 << 4;
    }
    void wrapsWhenNarrow() {
        QFETCH(int, width);
        QFETCH(int, rows);
        QWidget bar;
        auto* flow = new FlowLayout(&bar, 8);
        flow->setContentsMargins(10, 6, 10, 6);
        QList<QPushButton*> buttons;
        for (const char* text : {"Kody QR", "Zdarzenie", "Załączniki", "Pokaż na mapie"}) {
            buttons << new QPushButton(QString::fromUtf8(text));
            buttons.last()->setFixedSize(120, 40);
            flow->addWidget(buttons.last());
        }
        QCOMPARE(flow->minimumSize(), QSize(120 + 20, 40 + 12));
        const int w = qMax(width, flow->minimumSize().width());
        const int h = flow->heightForWidth(w);
        QCOMPARE(h, rows * 40 + (rows - 1) * 8 + 12);
        bar.resize(w, h);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        QSet<int> tops;
        for (QPushButton* b : buttons) {
            QVERIFY2(bar.rect().contains(b->geometry()), qPrintable(b->text()));
            tops.insert(b->y());
            for (QPushButton* other : buttons)
                QVERIFY(b == other || !b->geometry().intersects(other->geometry()));
        }
        QCOMPARE(tops.size(), rows);
        // Packed to the right: the last button ends at the right margin.
        QCOMPARE(buttons.last()->geometry().right(), w - 10 - 1);
    }
};

QTEST_MAIN(FlowLayoutTest)
#include "flow_layout_test.moc"
