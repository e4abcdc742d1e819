// The pages' one look, on pages laid out the ways the screens' .ui files lay them out: the list
// tool bar's order and what it leaves behind, captions moved left of their fields from columns
// and from grids, the page's buttons, and the one text of a GPS position.
#include "mobile/platform/Formaty.h"
#include "mobile/screenkit/PageLook.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vx;
using namespace vx::ui;

namespace {

QLabel* caption(const QString& text, QWidget* parent, const char* role = "caption") {
    auto* l = new QLabel(text, parent);
    l->setProperty("role", QString::fromLatin1(role));
    return l;
}

QList<QWidget*> rowWidgets(QLayout* row) {
    QList<QWidget*> out;
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* w = row->itemAt(i)->widget()) out << w;
    return out;
}

} // namespace

class PageLookTest : public QObject {
    Q_OBJECT
private slots:
    // A page as the catalogue's was: the buttons in a panel, the box below, then the list. The
    // bar comes first, in the one order; the emptied panel goes; a button the screen hid for the
    // role stays hidden; the search-now button goes but still searches when clicked.
    void listBarFromAPanel() {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(9, 9, 9, 9);
        auto* panel = new QFrame(&page);
        auto* panelRow = new QHBoxLayout(panel);
        auto* refresh = new QPushButton(QStringLiteral("Odśwież"), panel);
        auto* add = new QPushButton(QStringLiteral("Dodaj"), panel);
        auto* now = new QPushButton(QStringLiteral("Szukaj"), panel);
        panelRow->addWidget(refresh);
        panelRow->addWidget(add);
        panelRow->addWidget(now);
        auto* search = new QLineEdit(&page);
        auto* tool = new QToolButton(&page);
        tool->hide();
        auto* list = new QListView(&page);
        column->addWidget(panel);
        column->addWidget(search);
        column->addWidget(tool);
        column->addWidget(list);
        int searched = 0;
        connect(now, &QPushButton::clicked, this, [&] { ++searched; });

        QFrame* bar = listToolBar(
            &page, {.refresh = refresh, .search = search, .searchNow = now, .tools = {tool}, .add = add});
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(column->itemAt(0)->widget(), bar);
        QCOMPARE(bar->property("role").toString(), QStringLiteral("subbar"));
        QCOMPARE(rowWidgets(bar->layout()), (QList<QWidget*>{refresh, search, tool, add}));
        QVERIFY(panel->isHidden());
        QVERIFY(tool->isHidden());
        QVERIFY(now->isHidden());
        now->click();
        QCOMPARE(searched, 1);
        QVERIFY(refresh->text().isEmpty() && add->text().isEmpty());
        QCOMPARE(refresh->toolTip(), QStringLiteral("Odśwież (F5)"));
        QCOMPARE(add->toolTip(), QStringLiteral("Dodaj"));
        QVERIFY(!refresh->icon().isNull() && !add->icon().isNull());
        QVERIFY(search->width() > page.width() / 2); // the box takes the width
    }

    // A bar the buttons already sat in is kept, and put in order.
    void listBarReusesItsBar() {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* bar = new QFrame(&page);
        bar->setProperty("role", QStringLiteral("subbar"));
        auto* row = new QHBoxLayout(bar);
        auto* add = new QToolButton(bar);
        auto* refresh = new QToolButton(bar);
        row->addWidget(add);
        row->addWidget(refresh);
        column->addWidget(bar);
        column->addWidget(new QListView(&page));
        QCOMPARE(listToolBar(&page, {.refresh = refresh, .add = add}), bar);
        QCOMPARE(rowWidgets(row), (QList<QWidget*>{refresh, add}));
        QCOMPARE(column->itemAt(0)->widget(), bar); // no second bar
    }

    // A refresh showing its action keeps the key in its tip when the action changes later.
    void refreshTipOutlivesItsActionsChanges() {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        QAction odswiez(QStringLiteral("Odśwież"), &page);
        auto* refresh = new QToolButton(&page);
        refresh->setDefaultAction(&odswiez);
        column->addWidget(refresh);
        column->addWidget(new QListView(&page));
        listToolBar(&page, {.refresh = refresh});
        odswiez.setEnabled(false);
        QCOMPARE(refresh->toolTip(), QStringLiteral("Odśwież (F5)"));
    }

    // Captions written above their fields (a column, or a grid of one column) end up left of them;
    // headings, expanders and lone labels span the width; a caption of a tall field is not
    // stretched; a page already in columns keeps its layout.
    void fieldsLeftOfTheirCaptions_data() {
        QTest::addColumn<bool>("grid");
        QTest::newRow("column") << false;
        QTest::newRow("grid") << true;
    }
    void fieldsLeftOfTheirCaptions() {
        QFETCH(bool, grid);
        QWidget page;
        auto* heading = caption(QStringLiteral("Nowe zdarzenie"), &page, "heading");
        auto* name = caption(QStringLiteral("Nazwa"), &page, "group");
        auto* edit = new QLineEdit(&page);
        auto* gps = caption(QStringLiteral("GPS"), &page);
        auto* pair = new QHBoxLayout;
        pair->addWidget(new QLineEdit(&page));
        pair->addWidget(new QToolButton(&page));
        auto* remarks = caption(QStringLiteral("Uwagi"), &page);
        auto* memo = new QPlainTextEdit(&page);
        auto* last = caption(QStringLiteral("Bez pola"), &page);
        const QList<QObject*> items{heading, name, edit, gps, pair, remarks, memo, last};
        if (grid) {
            auto* g = new QGridLayout(&page);
            for (int i = 0; i < int(items.size()); ++i) {
                if (auto* w = qobject_cast<QWidget*>(items[i]))
                    g->addWidget(w, i, 0);
                else
                    g->addLayout(static_cast<QLayout*>(items[i]), i, 0);
            }
        } else {
            auto* v = new QVBoxLayout(&page);
            for (QObject* o : items) {
                if (auto* w = qobject_cast<QWidget*>(o))
                    v->addWidget(w);
                else
                    v->addLayout(static_cast<QLayout*>(o));
            }
        }

        fieldsLeft(&page);
        auto* form = qobject_cast<QFormLayout*>(page.layout());
        QVERIFY(form);
        QCOMPARE(form->rowCount(), 5);
        QCOMPARE(form->itemAt(0, QFormLayout::SpanningRole)->widget(), heading);
        QCOMPARE(form->labelForField(edit), name);
        QCOMPARE(name->property("role").toString(), QStringLiteral("caption"));
        QCOMPARE(form->labelForField(pair), gps);
        QCOMPARE(form->labelForField(memo), remarks);
        QCOMPARE(form->itemAt(4, QFormLayout::SpanningRole)->widget(), last);
        QVERIFY(remarks->minimumHeight() < memo->sizeHint().height());

        fieldsLeft(&page); // a second call finds it done
        QCOMPARE(page.layout(), form);
        QCOMPARE(form->rowCount(), 5);
    }

    // "Anuluj" moves from the far left to just before "Zapisz"; other buttons stay on the left.
    void cancelBesideOkAtTheRight() {
        QWidget bar;
        auto* row = new QHBoxLayout(&bar);
        auto* cancel = new QPushButton(QStringLiteral("Anuluj"), &bar);
        auto* report = new QPushButton(QStringLiteral("Raport"), &bar);
        auto* ok = new QPushButton(QStringLiteral("Zapisz"), &bar);
        row->addWidget(cancel);
        row->addWidget(report);
        row->addWidget(ok);
        cancelBesideOk(cancel, ok);
        QCOMPARE(rowWidgets(row), (QList<QWidget*>{report, cancel, ok}));
        QVERIFY(row->itemAt(1)->spacerItem()); // the pair at the right end
        QCOMPARE(row->indexOf(ok), row->count() - 1);
        QCOMPARE(cancel->property("role").toString(), QStringLiteral("secondary"));
    }

    // A tool built in code shows its icon alone and follows its action: a text changed later (a
    // count) becomes its tip, a disabled action disables it, a click triggers it.
    void barToolFollowsItsAction() {
        QWidget page;
        QAction action(QStringLiteral("Słupy bez GPS"), &page);
        int triggered = 0;
        connect(&action, &QAction::triggered, this, [&] { ++triggered; });
        QToolButton* tool = barTool(&page, "btnBezGps", &action, 20);
        QCOMPARE(tool->objectName(), QStringLiteral("btnBezGps"));
        QCOMPARE(tool->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QVERIFY(!tool->icon().isNull());
        QCOMPARE(tool->property("role").toString(), QStringLiteral("tool"));
        action.setText(QStringLiteral("2 słupy bez GPS"));
        QCOMPARE(tool->toolTip(), QStringLiteral("2 słupy bez GPS"));
        tool->click();
        QCOMPARE(triggered, 1);
        action.setEnabled(false);
        QVERIFY(!tool->isEnabled());
    }

    void gpsFieldsAsTheRegisters() {
        QDoubleSpinBox north, east;
        north.setDecimals(5);
        gpsFields(&north, &east);
        for (QDoubleSpinBox* f : {&north, &east}) {
            QCOMPARE(f->decimals(), 6);
            QCOMPARE(f->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        }
        QCOMPARE(north.maximum(), 90.0);
        QCOMPARE(east.minimum(), -180.0);
        north.setValue(51.7594451);
        QCOMPARE(north.value(), 51.759445);
    }

    void gpsText_data() {
        QTest::addColumn<double>("n");
        QTest::addColumn<double>("e");
        QTest::addColumn<QString>("text");
        QTest::newRow("position") << 51.759445 << -19.5 << QStringLiteral("51.759445, -19.500000");
        QTest::newRow("rounded to six") << 52.2296999 << 21.0122004 << QStringLiteral("52.229700, 21.012200");
        QTest::newRow("none") << 0.0 << 0.0 << QString();
        QTest::newRow("on the equator") << 0.0 << 32.5 << QStringLiteral("0.000000, 32.500000");
    }
    void gpsText() {
        QFETCH(double, n);
        QFETCH(double, e);
        QFETCH(QString, text);
        QCOMPARE(tekstGps(n, e), text); // a point, whatever the locale (Polish here)
    }
};

int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    QApplication app(argc, argv);
    PageLookTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "page_look_test.moc"
