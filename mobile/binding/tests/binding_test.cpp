// The model layer against real tables: every table change a screen causes, followed through
// QAbstractItemModelTester and a real QListView; detach and attach around a reload on a worker;
// the delegate's rows; the mapper writing a control's value when it is left.
#include "dataset/memtable.h"
#include "mobile/binding/FieldMapper.h"
#include "mobile/binding/ListDelegate.h"
#include "mobile/binding/TableModel.h"
#include "mobile/platform/Toast.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QThreadPool>
#include <functional>

using namespace vx;
using namespace vx::ui;

namespace {

struct User {
    int id;
    const char* imie;
    const char* nazwisko;
    const char* email;
};

FieldDefs usersLayout() {
    return {FieldDef::integer("ID_TUH", true, true),
            FieldDef::string("IMIE", 50),
            FieldDef::string("NAZWISKO", 50),
            FieldDef::string("EMAIL", 80),
            FieldDef::integer("GRUPA"),
            FieldDef::calculated("SOpis", FieldType::String, [](const RecordView& r) {
                return QVariant(r.asString(u"IMIE").trimmed() + u' ' + r.asString(u"NAZWISKO").trimmed());
            })};
}

void fill(MemTable& t, const QList<User>& users) {
    for (const User& u : users)
        t.appendRecord(
            {u.id, QString::fromUtf8(u.imie), QString::fromUtf8(u.nazwisko), QString::fromUtf8(u.email), 2});
}

MemTable usersTable(const QList<User>& users) {
    MemTable t(QStringLiteral("mtListaTUH"));
    t.setFieldDefs(usersLayout());
    t.setCachedUpdates(true);
    t.open();
    fill(t, users);
    t.commitUpdates(); // as loaded from the server
    t.first();
    return t;
}

const QList<User> kUsers{{1, "Anna", "Nowak", "anna@firma.pl"},
                         {2, "Anna", "Nowak", "anna.n@firma.pl"},
                         {3, "Jan", "Kos", "jan@firma.pl"},
                         {4, "Łucja", "Żak", "lucja@firma.pl"}};

// What the model shows: "# group" for a header row, the text role otherwise.
QStringList shown(const QAbstractItemModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QModelIndex i = m.index(r, 0);
        out << (i.data(HeaderRole).toBool() ? QStringLiteral("# ") + i.data().toString()
                                            : i.data(TextRole).toString());
    }
    return out;
}

using Change = std::function<void(MemTable&)>;

// A list view showing the model as a screen shows it.
struct ShownList {
    QListView view;
    ListDelegate delegate;
    explicit ShownList(TableModel& model) {
        prepareListView(&view, &model, &delegate);
        view.resize(300, 600);
        view.show();
    }
};

void editRow(MemTable& t, int row, const char* field, const QVariant& v) {
    t.setRecNo(row);
    t.edit();
    t.field(QString::fromLatin1(field)).setValue(v);
    t.post();
}

} // namespace

class BindingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland)); }

    void followsTheTable_data() {
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"anna@firma.pl", "anna.n@firma.pl", "jan@firma.pl", "lucja@firma.pl"};
        const QStringList allGrouped{"# Anna Nowak", "anna@firma.pl", "anna.n@firma.pl", "# Jan Kos",
                                     "jan@firma.pl", "# Łucja Żak",   "lucja@firma.pl"};
        struct Case {
            const char* name;
            Change change;
            QStringList flat, grouped;
        };
        const Case cases[] = {
            {"as loaded", [](MemTable&) {}, all, allGrouped},
            {"reset by a reload",
             [](MemTable& t) {
                 MemTable fresh = usersTable({{9, "Ewa", "Lis", "ewa@firma.pl"}});
                 t.loadFrom(std::move(fresh));
             },
             {"ewa@firma.pl"},
             {"# Ewa Lis", "ewa@firma.pl"}},
            {"insert joining the last group",
             [](MemTable& t) {
                 t.appendRecord({5, "Łucja", "Żak", "l2@firma.pl", 3});
             },
             all + QStringList{"l2@firma.pl"}, allGrouped + QStringList{"l2@firma.pl"}},
            {"insert opening a group",
             [](MemTable& t) {
                 t.appendRecord({5, "Olga", "Mróz", "olga@firma.pl", 3});
             },
             all + QStringList{"olga@firma.pl"}, allGrouped + QStringList{"# Olga Mróz", "olga@firma.pl"}},
            {"edit inside its group", [](MemTable& t) { editRow(t, 2, "EMAIL", "kos@firma.pl"); },
             QStringList{"anna@firma.pl", "anna.n@firma.pl", "kos@firma.pl", "lucja@firma.pl"},
             QStringList{"# Anna Nowak", "anna@firma.pl", "anna.n@firma.pl", "# Jan Kos", "kos@firma.pl",
                         "# Łucja Żak", "lucja@firma.pl"}},
            {"edit renaming a one-row group", [](MemTable& t) { editRow(t, 2, "IMIE", "Janusz"); }, all,
             QStringList{"# Anna Nowak", "anna@firma.pl", "anna.n@firma.pl", "# Janusz Kos", "jan@firma.pl",
                         "# Łucja Żak", "lucja@firma.pl"}},
            {"edit splitting a group", [](MemTable& t) { editRow(t, 1, "IMIE", "Ania"); }, all,
             QStringList{"# Anna Nowak", "anna@firma.pl", "# Ania Nowak", "anna.n@firma.pl", "# Jan Kos",
                         "jan@firma.pl", "# Łucja Żak", "lucja@firma.pl"}},
            {"delete a row of a group",
             [](MemTable& t) {
                 t.setRecNo(0);
                 t.deleteRecord();
             },
             QStringList{"anna.n@firma.pl", "jan@firma.pl", "lucja@firma.pl"},
             QStringList{"# Anna Nowak", "anna.n@firma.pl", "# Jan Kos", "jan@firma.pl", "# Łucja Żak",
                         "lucja@firma.pl"}},
            {"delete a group's only row",
             [](MemTable& t) {
                 t.setRecNo(2);
                 t.deleteRecord();
             },
             QStringList{"anna@firma.pl", "anna.n@firma.pl", "lucja@firma.pl"},
             QStringList{"# Anna Nowak", "anna@firma.pl", "anna.n@firma.pl", "# Łucja Żak",
                         "lucja@firma.pl"}},
            {"delete the last row",
             [](MemTable& t) {
                 t.last();
                 t.deleteRecord();
             },
             all.mid(0, 3), allGrouped.mid(0, 5)},
            {"filter on",
             [](MemTable& t) {
                 t.setFilter([](const RecordView& r) { return r.asString(u"EMAIL").startsWith(u'a'); });
                 t.setFiltered(true);
             },
             all.mid(0, 2), allGrouped.mid(0, 3)},
            {"filter on and off",
             [](MemTable& t) {
                 t.setFilter([](const RecordView& r) { return r.asString(u"EMAIL").startsWith(u'a'); });
                 t.setFiltered(true);
                 t.setFiltered(false);
             },
             all, allGrouped},
            {"cached changes cancelled",
             [](MemTable& t) {
                 editRow(t, 0, "EMAIL", "x@firma.pl");
                 t.appendRecord({5, "Olga", "Mróz", "olga@firma.pl", 3});
                 t.cancelUpdates();
             },
             all, allGrouped},
            {"emptied", [](MemTable& t) { t.emptyTable(); }, {}, {}},
            {"closed", [](MemTable& t) { t.close(); }, {}, {}},
        };
        for (const Case& c : cases) {
            QTest::addRow("%s", c.name) << false << c.change << c.flat;
            QTest::addRow("%s, grouped", c.name) << true << c.change << c.grouped;
        }
    }

    void followsTheTable() {
        QFETCH(bool, grouped);
        QFETCH(Change, change);
        QFETCH(QStringList, expected);
        MemTable t = usersTable(kUsers);
        TableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAppearance({QStringLiteral("EMAIL"), QStringLiteral("GRUPA"), {}, {}});
        model.setKeyField(QStringLiteral("ID_TUH"));
        if (grouped) model.setGroupField(QStringLiteral("SOpis"));
        model.attach(t);
        ShownList list(model);
        QListView& view = list.view;
        change(t);
        QCOMPARE(shown(model), expected);
        // The view agrees: every row laid out, the last one below the first.
        QCOMPARE(view.model()->rowCount(), expected.size());
        if (expected.size() > 1)
            QVERIFY(view.visualRect(model.index(expected.size() - 1)).top() >
                    view.visualRect(model.index(0)).top());
        // Keys: the row's ID_TUH, 0 on a header; the tag maps back to the table row.
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            if (model.isHeader(r)) {
                QCOMPARE(i.data(KeyRole).toInt(), 0);
                QCOMPARE(model.tableRow(r), -1);
            } else {
                QCOMPARE(i.data(KeyRole).toInt(), t.record(model.tableRow(r)).asInteger(u"ID_TUH"));
                QCOMPARE(model.indexOfTableRow(model.tableRow(r)), i);
            }
        }
    }

    // The reload of a screen: detached, a worker fills the table, attached again in the completion.
    void detachedWhileAWorkerReloads() {
        MemTable t = usersTable(kUsers);
        TableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setGroupField(QStringLiteral("SOpis"));
        model.setAppearance({QStringLiteral("EMAIL"), {}, {}, {}});
        model.attach(t);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.detach();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(resets.count(), 1);
        bool done = false;
        QThreadPool::globalInstance()->start([&t, &done] {
            MemTable fresh =
                usersTable({{7, "Ewa", "Lis", "ewa@firma.pl"}, {8, "Olga", "Mróz", "olga@firma.pl"}});
            t.loadFrom(std::move(fresh));
            t.appendRecord({9, "Olga", "Mróz", "o2@firma.pl", 1});
            done = true;
        });
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(done);
        QCoreApplication::processEvents();
        QCOMPARE(resets.count(), 1); // the model heard nothing of the reload
        QCOMPARE(model.rowCount(), 0);
        model.attach(t);
        QCOMPARE(shown(model),
                 (QStringList{"# Ewa Lis", "ewa@firma.pl", "# Olga Mróz", "olga@firma.pl", "o2@firma.pl"}));
    }

    // A screen drops the model object that owns a table before the list over it goes: the list
    // lets go of the table then, so its own end (or a detach) reaches nothing freed, and it tells no
    // one (the screen's slots go with it).
    void tableDestroyedBeforeTheModel() {
        auto t = std::make_unique<MemTable>(usersTable(kUsers));
        TableModel model;
        model.setAppearance({QStringLiteral("EMAIL"), {}, {}, {}});
        model.attach(*t);
        QVERIFY(model.isAttached());
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy attached(&model, &TableModel::attachedChanged);
        t.reset();
        QVERIFY(!model.isAttached());
        QCOMPARE(model.table(), nullptr);
        QCOMPARE(model.currentRow(), -1);
        QCOMPARE(model.index(0).data(TextRole), QVariant());
        QCOMPARE(resets.count() + attached.count(), 0);
        model.detach(); // nothing left to let go of
        QCOMPARE(attached.count(), 0);
    }

    void rolesPerField() {
        MemTable t = usersTable(kUsers);
        TableModel model;
        model.setAppearance({QStringLiteral("EMAIL"), QStringLiteral("SOpis"), QStringLiteral("GRUPA"), {}});
        model.attach(t);
        const QModelIndex i = model.index(3);
        QCOMPARE(i.data(model.fieldRole(u"IMIE")).toString(), QStringLiteral("Łucja"));
        QCOMPARE(i.data(model.fieldRole(u"ID_TUH")).toInt(), 4);
        QCOMPARE(i.data(DetailRole).toString(), QStringLiteral("Łucja Żak"));
        QCOMPARE(i.data(AccessoryRole).toString(), QStringLiteral("2"));
        QCOMPARE(model.fieldRole(u"NIEMA"), -1);
        QCOMPARE(model.roleNames().value(model.fieldRole(u"NAZWISKO")), QByteArray("NAZWISKO"));
        t.setRecNo(3);
        t.edit();
        t.field(u"IMIE").clear();
        t.post();
        QVERIFY(!i.data(model.fieldRole(u"IMIE")).isValid()); // NULL stays distinct from ""
    }

    // Choosing a row in the view makes it the table's current record; a header cannot be chosen.
    // And back: the row the table makes current is the one the view shows selected.
    void selectionMovesTheCurrentRecord() {
        MemTable t = usersTable(kUsers);
        TableModel model;
        model.setGroupField(QStringLiteral("SOpis"));
        model.attach(t);
        ShownList list(model);
        QListView& view = list.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(4)).center());
        QCOMPARE(t.field(u"ID_TUH").asInteger(), 3);
        QCOMPARE(model.currentRow(), 4);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(5)).center());
        QCOMPARE(t.field(u"ID_TUH").asInteger(), 3); // the header of Łucja Żak
        QVERIFY(!(model.flags(model.index(5)) & Qt::ItemIsSelectable));

        QVERIFY(t.locate(u"ID_TUH", 4));
        QTRY_COMPARE(view.currentIndex(), model.index(6));
        QVERIFY(view.selectionModel()->isSelected(model.index(6)));
        QCOMPARE(t.field(u"ID_TUH").asInteger(), 4);
        t.loadFrom(usersTable({{9, "Ewa", "Lis", "ewa@firma.pl"}})); // a reload: its first row
        QTRY_COMPARE(view.currentIndex(), model.index(1));
        model.detach();
        QTRY_VERIFY(!view.currentIndex().isValid());
        model.attach(t);
        QTRY_COMPARE(view.currentIndex(), model.index(1));
        t.emptyTable();
        QTRY_VERIFY(!view.selectionModel()->hasSelection());
    }

    // Rows of one height, header band and text drawn, the thumbnail slot showing the picture,
    // decoded once.
    void delegateDrawsTheListItem() {
        MemTable t(QStringLiteral("mtListaPIC"));
        t.setFieldDefs(
            {FieldDef::integer("ID_PIC", true, true), FieldDef::string("NAZWA", 50), FieldDef::blob("MINI")});
        t.open();
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        red.save(&buf, "PNG");
        t.appendRecord({1, QStringLiteral("zdjęcie"), png});
        t.appendRecord({2, QStringLiteral("brak"), QVariant()});
        TableModel model;
        model.setGroupField(QStringLiteral("ID_PIC"));
        model.setAppearance({QStringLiteral("NAZWA"), {}, {}, QStringLiteral("MINI")});
        model.attach(t);
        QListView view;
        ListDelegate delegate;
        delegate.setRowHeight(65, 1.2);
        delegate.setThumbnailSlot(true);
        prepareListView(&view, &model, &delegate);
        view.resize(320, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(delegate.rowHeight(), 78);
        for (int r = 0; r < model.rowCount(); ++r) {
            QCOMPARE(view.visualRect(model.index(r)).height(), 78);
            QCOMPARE(view.visualRect(model.index(r)).width(),
                     view.viewport()->width()); // as wide as the list
        }
        const QImage shot = view.viewport()->grab().toImage();
        const QRect withPicture = view.visualRect(model.index(1));
        const QRect withoutPicture = view.visualRect(model.index(3));
        auto reds = [&](const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x < r.left() + r.height() + 20; ++x)
                    n += shot.pixelColor(x, y) == QColor(Qt::red);
            return n;
        };
        QVERIFY2(reds(withPicture) > 1000, "the thumbnail is drawn in its slot");
        QCOMPARE(reds(withoutPicture), 0);
        // Painting again (a scroll, a repaint) draws the kept thumbnail instead of decoding anew.
        QCOMPARE(delegate.thumbnailDecodes(), 1);
        view.viewport()->grab();
        QCOMPARE(delegate.thumbnailDecodes(), 1);

        // A narrow list: rows shrink with it (texts elide), nothing scrolls sideways.
        view.resize(120, 400);
        QTRY_COMPARE(view.visualRect(model.index(1)).width(), view.viewport()->width());
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    }

    // A pick list: a check belongs to the row's key, so a filter that hides the row and a reload
    // keep it; a click anywhere on the row toggles it; headers carry none; clearChecks drops all.
    void checksFollowTheKeys() {
        MemTable t = usersTable(kUsers);
        TableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setKeyField(QStringLiteral("ID_TUH"));
        model.setGroupField(QStringLiteral("SOpis"));
        model.setAppearance({QStringLiteral("EMAIL"), {}, {}, {}});
        model.setCheckable(true);
        model.attach(t);
        QSignalSpy changes(&model, &TableModel::checksChanged);
        auto checked = [&] {
            QStringList out;
            for (int r = 0; r < model.rowCount(); ++r)
                if (model.index(r).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                    out << model.index(r).data(TextRole).toString();
            return out;
        };
        QVERIFY(!model.index(0).data(Qt::CheckStateRole).isValid()); // a header
        QVERIFY(!model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.flags(model.index(1)) & Qt::ItemIsUserCheckable);
        QVERIFY(model.setData(model.index(2), Qt::Checked, Qt::CheckStateRole)); // anna.n, key 2
        model.setChecked(4, true);
        QCOMPARE(checked(), QStringList({"anna.n@firma.pl", "lucja@firma.pl"}));
        QCOMPARE(changes.count(), 2);

        model.setFilter([](const RecordView& r) { return r.asString(u"IMIE") != u"Anna"; });
        model.setFiltered(true);
        QCOMPARE(checked(), QStringList({"lucja@firma.pl"}));
        model.setFiltered(false);
        t.loadFrom(usersTable(kUsers)); // the list reloaded
        QCOMPARE(checked(), QStringList({"anna.n@firma.pl", "lucja@firma.pl"}));
        QCOMPARE(model.checkedKeys(), QSet<int>({2, 4}));

        ShownList list(model);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        const QRect row = list.view.visualRect(model.index(4)); // jan, key 3: on the right of its text
        QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {},
                          QPoint(row.right() - 5, row.center().y()));
        QCOMPARE(model.checkedKeys(), QSet<int>({2, 3, 4}));
        model.clearChecks();
        QCOMPARE(checked(), QStringList());
    }

    // A list longer than its view scrolls down only: the items fit the narrowed viewport.
    void longListScrollsDownOnly() {
        MemTable t;
        t.setFieldDefs({FieldDef::integer("ID", true, true), FieldDef::string("NAZWA", 50)});
        t.open();
        for (int i = 1; i <= 40; ++i)
            t.appendRecord({i, QStringLiteral("Pozycja o dość długiej nazwie %1").arg(i)});
        TableModel model;
        model.setAppearance({QStringLiteral("NAZWA"), {}, {}, {}});
        model.attach(t);
        QListView view;
        ListDelegate delegate;
        prepareListView(&view, &model, &delegate);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.verticalScrollBar()->isVisible());
        QVERIFY(!view.horizontalScrollBar()->isVisible());
        QCOMPARE(view.visualRect(model.index(0)).width(), view.viewport()->width());
    }

    // Bound without tracking: the field gets the control's value when the control is left.
    void mapperWritesWhenTheControlIsLeft() {
        QStringList toasts;
        setToastSink([&](const QString& m) { toasts << m; });
        MemTable t = usersTable(kUsers);
        TableModel model;
        model.attach(t);
        QWidget page;
        auto* imie = new QLineEdit(&page);
        auto* grupa = new QLineEdit(&page);
        auto* other = new QSpinBox(&page);
        FieldMapper mapper(&model);
        mapper.addMapping(imie, QStringLiteral("IMIE"));
        mapper.addMapping(grupa, QStringLiteral("GRUPA"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(imie->text(), QStringLiteral("Anna"));
        t.setRecNo(2);
        QCOMPARE(imie->text(), QStringLiteral("Jan"));

        imie->setFocus();
        imie->setText(QStringLiteral("Janusz"));
        QCOMPARE(t.field(u"IMIE").asString(), QStringLiteral("Jan")); // not while typing
        QCOMPARE(t.state(), TableState::Browse);
        other->setFocus();
        QCOMPARE(t.state(), TableState::Edit);
        QCOMPARE(t.field(u"IMIE").asString(), QStringLiteral("Janusz"));

        imie->setFocus();
        imie->clear();
        QTest::keyClick(imie, Qt::Key_Return);
        QVERIFY(t.field(u"IMIE").isNull()); // an empty text is NULL

        // A value the field cannot take stays in the control, the record keeps its value.
        grupa->setFocus();
        grupa->setText(QStringLiteral("dwa"));
        other->setFocus();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(grupa->text(), QStringLiteral("dwa"));
        QCOMPARE(t.field(u"GRUPA").asInteger(), 2);

        // submit() writes the control that still has the focus; cancel brings the record back.
        grupa->setFocus();
        grupa->setText(QStringLiteral("3"));
        QVERIFY(mapper.submit());
        QCOMPARE(t.field(u"GRUPA").asInteger(), 3);
        t.cancel();
        QCOMPARE(imie->text(), QStringLiteral("Jan"));
        QCOMPARE(grupa->text(), QStringLiteral("2"));
        model.detach();
        QCOMPARE(imie->text(), QString());
        setToastSink(nullptr);
    }

    // A view page's labels bound through a named property follow the current record like edit
    // controls (a reload included) and never write back; a read-only memo's text neither.
    void mapperFillsLabelsThroughANamedProperty() {
        MemTable t = usersTable(kUsers);
        TableModel model;
        model.attach(t);
        QWidget page;
        auto* imie = new QLabel(&page);
        auto* opis = new QLabel(&page);
        auto* uwagi = new QPlainTextEdit(&page);
        uwagi->setReadOnly(true);
        auto* other = new QSpinBox(&page);
        FieldMapper mapper(&model);
        mapper.addMapping(imie, QStringLiteral("IMIE"), "text");
        mapper.addMapping(opis, QStringLiteral("SOpis"), "text");
        mapper.addMapping(uwagi, QStringLiteral("EMAIL"), "plainText");
        mapper.addMapping(other, QStringLiteral("NIEMA"), "nieMaTakiej"); // nothing to show: ignored
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(imie->text(), QStringLiteral("Anna"));
        t.setRecNo(2);
        QCOMPARE(imie->text(), QStringLiteral("Jan"));
        QCOMPARE(opis->text(), QStringLiteral("Jan Kos"));
        QCOMPARE(uwagi->toPlainText(), t.field(u"EMAIL").asString());

        imie->setText(QStringLiteral("Zmieniony"));
        uwagi->setFocus();
        uwagi->setPlainText(QStringLiteral("zmieniony@firma.pl"));
        other->setFocus();
        QVERIFY(mapper.submit());
        QCOMPARE(t.state(), TableState::Browse); // a label is shown, not read back
        QCOMPARE(t.field(u"IMIE").asString(), QStringLiteral("Jan"));

        fill(t, {{9, "Ewa", "Lis", "ewa@firma.pl"}}); // rows come in: the current one shows
        t.last();
        QCOMPARE(imie->text(), QStringLiteral("Ewa"));
        model.detach();
        QCOMPARE(imie->text(), QString());
    }
};

QTEST_MAIN(BindingTest)
#include "binding_test.moc"
