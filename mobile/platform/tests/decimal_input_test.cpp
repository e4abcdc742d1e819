// Decimal boxes on real QDoubleSpinBoxes under the Polish and the C locale: typed dots and commas
// both give the fraction, a paste is read whole or refused (marked, the value kept), and a GPS pair
// pasted into the first box fills both.
#include "mobile/platform/DecimalInput.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/Toast.h"

#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QTest>

using namespace vx;

// Lambdas given to ui::setToastSink append each toast to toasts, so a test can compare the
// messages shown with the refusal it expects.
class DecimalInputTest : public QObject {
    Q_OBJECT
    QStringList toasts;

    // Two boxes on one widget: n and e are owned by w through their parent, so they are deleted
    // with the Okno.
    struct Okno {
        QWidget w;
        QDoubleSpinBox* n = new QDoubleSpinBox(&w);
        QDoubleSpinBox* e = new QDoubleSpinBox(&w);
        explicit Okno(const QLocale& l) {
            auto* lay = new QHBoxLayout(&w);
            // n gets the range ±90 and e ±180, so a north value of 151.5 falls outside n while
            // 19.4 would fit e.
            for (auto [box, range] : {std::pair{n, 90.0}, std::pair{e, 180.0}}) {
                box->setLocale(l);
                box->setDecimals(6);
                box->setRange(-range, range);
                box->setButtonSymbols(QAbstractSpinBox::NoButtons);
                // With keyboard tracking off, typed text reaches value() only when the text is
                // interpreted, which is why typeInto ends with interpretText().
                box->setKeyboardTracking(false);
                lay->addWidget(box);
            }
            // Only n is given e as a second box, so only a paste into n can fill both; e gets the
            // plain decimal handling.
            ui::poleDziesietne(n, e);
            ui::poleDziesietne(e);
            w.show();
        }
    };

    // Selecting all and pressing Delete clears the box first, so the typed text replaces the old
    // value instead of being inserted into it.
    static void typeInto(QDoubleSpinBox* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
        box->interpretText();
    }

private slots:
    void init() {
        toasts.clear();
        ui::setToastSink([this](const QString& m) { toasts << m; });
    }
    // Clearing the sink after each test keeps toasts raised between tests out of the list.
    void cleanup() { ui::setToastSink(nullptr); }

    void readingTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        QTest::newRow("dot") << "19.45678" << true << 19.45678;
        QTest::newRow("comma") << "19,45678" << true << 19.45678;
        QTest::newRow("negative, blanks around") << " -0.5 " << true << -0.5;
        // A space between groups of three is accepted, so "1 234,5" reads as 1234.5 with the comma
        // as the fraction.
        QTest::newRow("groups of three") << "1 234,5" << true << 1234.5;
        QTest::newRow("integer") << "17" << true << 17.0;
        // A dot and a comma together are refused rather than one being taken as a group separator.
        QTest::newRow("two separators") << "1.234,5" << false << 0.0;
        QTest::newRow("letters after") << "19.4abc" << false << 0.0;
        QTest::newRow("degree sign") << "19.45678°" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        // A pair is refused here, although the pastes test shows the same text, pasted into n,
        // fills both boxes.
        QTest::newRow("a pair is not one number") << "51.76543, 19.45678" << false << 0.0;
    }
    void readingTexts() {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(double, value);
        const std::optional<double> v = ui::czytajLiczbe(text);
        QCOMPARE(v.has_value(), read);
        if (read) QCOMPARE(*v, value);
    }

    void typedSeparators_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("typed");
        // Two rows per locale: the C locale expects a dot and the Polish locale a comma, so each
        // locale also meets the separator it does not use.
        for (const auto& [name, l] :
             {std::pair{"Polish", QLocale(QLocale::Polish, QLocale::Poland)}, std::pair{"C", QLocale::c()}}) {
            QTest::newRow(QByteArray(name).append(", dot").constData()) << l << QStringLiteral("19.45678");
            QTest::newRow(QByteArray(name).append(", comma").constData()) << l << QStringLiteral("19,45678");
        }
    }
    void typedSeparators() {
        QFETCH(QLocale, locale);
        QFETCH(QString, typed);
        Okno o(locale);
        typeInto(o.e, typed);
        QCOMPARE(o.e->value(), 19.45678);
    }

    void pastes_data() {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<double>("north");
        QTest::addColumn<double>("east");
        // QString() in this column means the paste is expected to be taken, with no toast and no
        // marker.
        QTest::addColumn<QString>("refusal"); // empty: taken
        QTest::newRow("one number, dot") << "51.76543" << 51.76543 << 1.0 << QString();
        QTest::newRow("a pair as map sites copy it")
            << "51.76543, 19.45678" << 51.76543 << 19.45678 << QString();
        QTest::newRow("a pair with commas and a semicolon")
            << "51,76543; 19,45678" << 51.76543 << 19.45678 << QString();
        QTest::newRow("text") << "Łódź" << 2.0 << 1.0
                              << QStringLiteral(
                                     "Nie można odczytać liczby z tekstu „Łódź”: wklej samą liczbę (np. "
                                     "19.45678 albo 19,45678) albo parę współrzędnych (np. 51.76543, "
                                     "19.45678).");
        // The pair is refused whole: e keeps 1 even though 19.4 fits its range.
        QTest::newRow("north out of range")
            << "151.5, 19.4" << 2.0 << 1.0
            << QStringLiteral("Wartość 151,5 jest poza zakresem od -90 do 90.");
    }
    void pastes() {
        QFETCH(QString, clip);
        QFETCH(double, north);
        QFETCH(double, east);
        QFETCH(QString, refusal);
        Okno o(QLocale(QLocale::Polish, QLocale::Poland));
        // The starting values 2 and 1 show an untouched box: a refusal keeps both, and a single
        // number changes only n.
        o.n->setValue(2);
        o.e->setValue(1);
        QApplication::clipboard()->setText(clip);
        o.n->setFocus();
        QTest::keyClick(o.n, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(o.n->value(), north);
        QCOMPARE(o.e->value(), east);
        // A refused paste gives exactly one toast and a taken paste gives none.
        QCOMPARE(toasts, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        // The box that received the paste is expected to carry a marker only when the paste was
        // refused.
        QCOMPARE(ui::markerOf(&o.w, o.n) != nullptr, !refusal.isEmpty());
    }
};

QTEST_MAIN(DecimalInputTest)
#include "decimal_input_test.moc"
