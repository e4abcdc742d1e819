// The history of a record, the trash and the journal against a real vexil-server, on real widgets
// (offscreen): a change made through the catalogue screen shown old → new; a column deleted in
// the register, found in "Kosz", restored and listed again; "Usuń trwale" asking first and erasing;
// the entries offered by role; the journal's filters over a seeded history; the delete questions
// naming the server's trash period for every role.
#include "mobile/binding/TableModel.h"
#include "mobile/catalogue/FMPodzespoly.h"
#include "mobile/core/FNTabela.h"
#include "mobile/events/FMZdarzenia.h"
#include "mobile/history/FMDziennik.h"
#include "mobile/history/FMHistoria.h"
#include "mobile/history/FMKosz.h"
#include "mobile/history/Historia.h"
#include "mobile/register/FMRejestr.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <memory>

using namespace vx;
using test::ScreenDriver;

namespace {
const QString kSzef = QStringLiteral("szef@firma.pl");

// The rows a list shows: "text | detail | accessory".
QStringList shown(ui::TableModel* m) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r);
        out << QStringList{i.data(ui::TextRole).toString(), i.data(ui::DetailRole).toString(),
                           i.data(ui::AccessoryRole).toString()}
                   .join(QStringLiteral(" | "));
    }
    return out;
}

// Rows that are not group headers.
int records(ui::TableModel* m) {
    int n = 0;
    for (int r = 0; r < m->rowCount(); ++r)
        n += !m->isHeader(r);
    return n;
}

qint64 ms(int month, int day, int hour = 12) {
    return QDateTime(QDate(2020, month, day), QTime(hour, 0)).toMSecsSinceEpoch();
}
} // namespace

class HistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenDriver> d;

    void addColumn(int id, const QString& numer) {
        d->server().exec(
            QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, akt, typ) "
                           "VALUES (?, ?, ?, 'Opole', 'Krakowska 1', '0', 'Walec')"),
            {d->tenant(), id, numer});
    }
    // "Kosz" through the main window's entry, up to its first load.
    void openTrash() { d->open(QStringLiteral("acKosz")); }
    // The first row that is not a header, selected; answers its key.
    int selectFirst(QListView* view, ui::TableModel* m) {
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->isHeader(r)) continue;
            view->setCurrentIndex(m->index(r));
            view->setFocus();
            return m->index(r).data(ui::KeyRole).toInt();
        }
        test::require(false, QStringLiteral("the list has no record"));
        return 0;
    }
    int liveColumns() { return d->live(QStringLiteral("rsr")); }

private slots:
    // The changes as the history lists them: labelled fields, an empty value as "—", an insert
    // without its old values; text that is not a list of changes is shown as it came, never lost.
    void changeTexts_data() {
        QTest::addColumn<QString>("zmiany");
        QTest::addColumn<QString>("rodzaj");
        QTest::addColumn<QString>("tekst");
        QTest::newRow("change")
            << R"([{"field":"NGPS","old":"54.35","new":"54.352"},{"field":"UWAGI","old":null,"new":"a\r\nb"}])"
            << "U"
            << "GPS North: 54.35 → 54.352; Uwagi: — → a b";
        QTest::newRow("insert") << R"([{"field":"NUMERID","old":null,"new":"00001-2025"}])"
                                << "I"
                                << "Numer identyfikacyjny: 00001-2025";
        QTest::newRow("cleared, unknown field") << R"([{"field":"XYZ","old":"1","new":null}])"
                                                << "U"
                                                << "XYZ: 1 → —";
        QTest::newRow("none") << ""
                              << "D"
                              << "";
        QTest::newRow("not json") << "[{\"field\":"
                                  << "U"
                                  << "[{\"field\":";
        QTest::newRow("not a list") << R"({"field":"NGPS"})"
                                    << "U"
                                    << R"({"field":"NGPS"})";
        QTest::newRow("odd items") << R"([1, "x", {"new":5}])"
                                   << "U"
                                   << ": — → —; : — → —; : — → 5";
    }
    void changeTexts() {
        QFETCH(QString, zmiany);
        QFETCH(QString, rodzaj);
        QFETCH(QString, tekst);
        QCOMPARE(historia::opisZmian(zmiany, rodzaj, QStringLiteral("; ")), tekst);
    }

    void init() {
        d = std::make_unique<ScreenDriver>();
        d->env().answer = false;
    }
    void cleanup() {
        for (QWidget* screen : std::initializer_list<QWidget*>{frmHistoria, frmKosz, frmDziennik,
                                                               frmPodzespoly, frmRejestr, frmZdarzenia})
            QVERIFY(test::closeScreen(screen));
        d.reset();
    }

    // A card added and then renamed with remarks through the catalogue screen: its history,
    // opened from the card's view page, shows the change's old and new values above the insert,
    // and one entry whole on its own page; Escape goes back, then closes.
    void recordHistoryShowsTheChange() {
        d->account(kSzef);
        d->signInAs(kSzef);
        d->open([] { PokazPodzespoly(test::kontekst()); });
        TfrmPodzespoly* kat = frmPodzespoly;
        auto* nazwa = kat->findChild<QLineEdit*>(QStringLiteral("edNazwa"));
        kat->acDodaj->trigger();
        d->idle(kat->zadania());
        test::typeText(nazwa, QStringLiteral("Lampa"));
        kat->acEdOK->trigger();
        d->idle(kat->zadania());
        QCOMPARE(kat->listModel()->rowCount(), 1);
        kat->findChild<QListView*>(QStringLiteral("lvPodzespoly"))
            ->setCurrentIndex(kat->listModel()->index(0));
        kat->acView->trigger();
        kat->acEdycja->trigger();
        d->idle(kat->zadania());
        nazwa->clear();
        test::typeText(nazwa, QStringLiteral("Lampa LED"));
        kat->findChild<QPlainTextEdit*>(QStringLiteral("meEdUwagi"))
            ->setPlainText(QStringLiteral("Przy bramie"));
        kat->acEdOK->trigger();
        d->idle(kat->zadania());
        QVERIFY2(d->env().toasts.isEmpty(), qPrintable(d->env().toasts.join(u'\n')));
        kat->acView->trigger();

        auto* acHistoria = kat->findChild<QAction*>(QStringLiteral("acHistoria"));
        QVERIFY(acHistoria && acHistoria->isEnabled());
        QCOMPARE(acHistoria->text(), QStringLiteral("Historia zmian"));
        acHistoria->trigger();
        QVERIFY(frmHistoria && frmHistoria->isVisible());
        d->idle(frmHistoria->zadania());
        QCOMPARE(frmHistoria->kod(), QStringLiteral("KWP"));

        const QStringList rows = shown(frmHistoria->listModel());
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].contains(QStringLiteral(" · zmiana | ")), qPrintable(rows[0]));
        QVERIFY2(rows[0].contains(QStringLiteral("Nazwa: Lampa → Lampa LED")), qPrintable(rows[0]));
        QVERIFY2(rows[0].contains(QStringLiteral("Uwagi: — → Przy bramie")), qPrintable(rows[0]));
        QVERIFY2(rows[1].contains(QStringLiteral(" · dodanie | ")), qPrintable(rows[1]));
        QVERIFY2(rows[1].contains(QStringLiteral("Nazwa: Lampa")), qPrintable(rows[1]));
        QVERIFY(!frmHistoria->pusto()->isVisible());

        frmHistoria->lista()->setCurrentIndex(frmHistoria->listModel()->index(0));
        frmHistoria->lista()->setFocus();
        QTest::keyClick(frmHistoria->lista(), Qt::Key_Return);
        QCOMPARE(frmHistoria->strona(), frmHistoria->stronaSzczegolow());
        const QStringList lines = frmHistoria->szczegoly()->toPlainText().split(u'\n');
        QVERIFY(lines.contains(QStringLiteral("Nazwa: Lampa → Lampa LED")));
        QVERIFY(lines.contains(QStringLiteral("Uwagi: — → Przy bramie")));
        QTest::keyClick(frmHistoria, Qt::Key_Escape);
        QCOMPARE(frmHistoria->strona(), frmHistoria->stronaListy());
        QPointer<TfrmHistoria> h = frmHistoria;
        QTest::keyClick(h, Qt::Key_Escape);
        QTRY_VERIFY(h.isNull());
    }

    // A column deleted in the register (the question names the trash) is listed in "Kosz" with
    // what it is and who deleted it; "Przywróć" brings it back and the register lists it again.
    void deletedColumnRestoredFromTrash() {
        d->account(kSzef);
        addColumn(1, QStringLiteral("00001-2024"));
        addColumn(2, QStringLiteral("00002-2024"));
        d->signInAs(kSzef);
        d->open([] { PokazRejestr(test::kontekst()); });
        TfrmRejestr* rej = frmRejestr;
        QCOMPARE(records(rej->listaRejestru()), 2);
        auto* lista = rej->findChild<QListView*>(QStringLiteral("lvRejestr"));
        const int key = selectFirst(lista, rej->listaRejestru());
        QVERIFY(key > 0);
        d->env().answer = true;
        QTest::keyClick(lista, Qt::Key_Delete);
        d->idle(rej->zadania());
        QCOMPARE(d->env().questions.size(), 1);
        QVERIFY2(d->env().questions[0].endsWith(QStringLiteral("\nSłup trafi do kosza na 30 dni.")),
                 qPrintable(d->env().questions[0]));
        QCOMPARE(records(rej->listaRejestru()), 1);

        openTrash();
        const QStringList rows = shown(frmKosz->listModel());
        QCOMPARE(rows.size(), 1);
        const QString numer = key == 1 ? QStringLiteral("00001-2024") : QStringLiteral("00002-2024");
        QVERIFY2(rows[0].startsWith(QStringLiteral("Słup %1").arg(numer)), qPrintable(rows[0]));
        QVERIFY2(rows[0].contains(QStringLiteral(" | %1, ").arg(kSzef)), qPrintable(rows[0])); // who
        QVERIFY2(rows[0].contains(QStringLiteral(" · w koszu do ") +
                                  QDate::currentDate().addDays(30).toString(QStringLiteral("dd.MM.yyyy"))),
                 qPrintable(rows[0]));
        QVERIFY2(rows[0].endsWith(QStringLiteral(" | słup")), qPrintable(rows[0]));
        QCOMPARE(historia::okresKosza(), 30); // the server's period, read from the entry

        selectFirst(frmKosz->widokListy(), frmKosz->listModel());
        QVERIFY(frmKosz->acPrzywroc->isEnabled());
        QTest::keyClick(frmKosz->widokListy(), Qt::Key_Return); // Enter restores
        d->idle(frmKosz->zadania());
        QTRY_COMPARE_WITH_TIMEOUT(frmKosz->listModel()->rowCount(), 0, test::kScreenWait);
        QVERIFY(frmKosz->pusto()->isVisible());
        QVERIFY(!frmKosz->acPrzywroc->isEnabled());
        QCOMPARE(liveColumns(), 2);

        QTest::keyClick(lista, Qt::Key_F5);
        d->idle(rej->zadania());
        QCOMPARE(records(rej->listaRejestru()), 2);
    }

    // A user, who may not open the trash, deleting an event is still told the server's period,
    // not the usual 30 days: it is read after the sign-in.
    void deleteQuestionNamesTheServersPeriod() {
        d.reset(); // the recorders of one driver at a time: the old one would take them away
        d = std::make_unique<ScreenDriver>(QStringList{"--trash-days", "12"});
        d->env().answer = false;
        const int idInst = d->account(kSzef);
        addColumn(1, QStringLiteral("00001-2024"));
        d->server().exec(QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) "
                                        "VALUES (?, 1, 1, 2, 'Mycie', '2024-05-01')"),
                         {idInst});
        const QString login = d->server().addRoleUser(idInst, kSzef, ScreenDriver::password(), 2);
        historia::ustawOkresKosza(30);
        d->signInAs(login);
        d->idle(d->run().form->zadania());
        QCOMPARE(historia::okresKosza(), 12);
        d->open([] { PokazZdarzenia(test::kontekst(1)); });
        TfrmZdarzenia* f = frmZdarzenia;
        QVERIFY(f);
        auto* lista = f->findChild<QListView*>(QStringLiteral("lvZdarzenia"));
        QVERIFY(selectFirst(lista, f->listModel()) > 0);
        QTest::keyClick(lista, Qt::Key_Delete);
        d->idle(f->zadania());
        QCOMPARE(d->env().questions,
                 QStringList{
                     QStringLiteral("Czy usunąć zdarzenie \"Mycie\"?\nZdarzenie trafi do kosza na 12 dni.")});
        QCOMPARE(d->server().requests(QStringLiteral("GetKosz")), 0);
    }

    // "Usuń trwale" (the Delete key too) asks with a destructive "Tak": declined nothing goes,
    // confirmed the column is erased and leaves the trash.
    void eraseAsksAndErases() {
        d->account(kSzef);
        addColumn(5, QStringLiteral("00005-2024"));
        d->signInAs(kSzef);
        QString blad;
        QVERIFY(TMobileVXSerwis::Create(test::kontekst().ServerMethodsClient)->UsunRSR(d->tenant(), 5, blad));
        openTrash();
        QCOMPARE(frmKosz->listModel()->rowCount(), 1);
        selectFirst(frmKosz->widokListy(), frmKosz->listModel());

        d->env().answer = false;
        QTest::keyClick(frmKosz->widokListy(), Qt::Key_Delete);
        d->idle(frmKosz->zadania());
        QCOMPARE(d->env().destructive.size(), 1);
        QVERIFY2(d->env().destructive[0].startsWith(QStringLiteral("Czy usunąć trwale \"Słup 00005-2024")),
                 qPrintable(d->env().destructive[0]));
        QCOMPARE(d->server().requests(QStringLiteral("UsunTrwale")), 0);
        QCOMPARE(frmKosz->listModel()->rowCount(), 1);

        d->env().answer = true;
        frmKosz->acUsunTrwale->trigger();
        d->idle(frmKosz->zadania());
        QTRY_COMPARE_WITH_TIMEOUT(frmKosz->listModel()->rowCount(), 0, test::kScreenWait);
        QCOMPARE(d->server()
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM rsr WHERE id_inst = ?"), {d->tenant()})
                     .toInt(),
                 0);
        QVERIFY(d->env().toasts.isEmpty());
    }

    // The trash and the journal are offered to the owner and administrators only; a screen opened
    // anyway by someone else asks the server nothing.
    void entriesByRole_data() {
        QTest::addColumn<int>("grupa");
        QTest::addColumn<bool>("offered");
        QTest::newRow("administrator") << 1 << true;
        QTest::newRow("user") << 2 << false;
        QTest::newRow("guest") << 3 << false;
    }
    void entriesByRole() {
        QFETCH(int, grupa);
        QFETCH(bool, offered);
        d->account(kSzef);
        const QString login = QStringLiteral("ktos@firma.pl");
        d->server().addUser(d->tenant(), kSzef, ScreenDriver::password(), login, ScreenDriver::password(),
                            grupa);
        d->signInAs(login);
        QCOMPARE(d->run().form->akcja(QStringLiteral("acKosz"))->isEnabled(), offered);
        QCOMPARE(d->run().form->akcja(QStringLiteral("acDziennik"))->isEnabled(), offered);
        if (offered) return;
        PokazKosz(test::kontekst());
        PokazDziennik(test::kontekst());
        d->idle(frmKosz->zadania());
        d->idle(frmDziennik->zadania());
        QCOMPARE(d->env().toasts, QStringList(2, QStringLiteral("Brak uprawnień do modułu")));
        QCOMPARE(d->server().requests(QStringLiteral("GetKosz")), 0);
        QCOMPARE(d->server().requests(QStringLiteral("GetDziennik")), 0);
        QVERIFY(!frmKosz->acOdswiez->isEnabled());
        QVERIFY(!frmDziennik->acOdswiez->isEnabled());
    }

    // The journal over a seeded history (keys 901…): each filter narrows the answer; the owner,
    // whose key the server reads as "everyone", is picked out as well.
    void journalFilters_data() {
        QTest::addColumn<QDate>("od");
        QTest::addColumn<QDate>("doDnia");
        QTest::addColumn<QString>("kto"); // "", "szef", "admin"
        QTest::addColumn<QString>("tabela");
        QTest::addColumn<QStringList>("rows"); // SRZECZ of the seeded rows shown, newest first

        const QStringList all{"słup #905", "zdarzenie #904", "słup #903",
                              "słup #902", "karta #901",     "zdarzenie #906"};
        QTest::newRow("no filter") << QDate() << QDate() << ""
                                   << "" << all;
        QTest::newRow("from") << QDate(2020, 3, 5) << QDate() << ""
                              << "" << QStringList{"słup #905", "zdarzenie #904", "słup #903"};
        QTest::newRow("to, inclusive")
            << QDate() << QDate(2020, 3, 5) << ""
            << "" << QStringList{"słup #903", "słup #902", "karta #901", "zdarzenie #906"};
        QTest::newRow("one day") << QDate(2020, 3, 10) << QDate(2020, 3, 10) << ""
                                 << "" << QStringList{"zdarzenie #904"};
        QTest::newRow("administrator") << QDate() << QDate() << "admin"
                                       << "" << QStringList{"zdarzenie #904", "słup #903"};
        QTest::newRow("owner") << QDate() << QDate() << "szef"
                               << "" << QStringList{"słup #902", "karta #901"};
        QTest::newRow("columns") << QDate() << QDate() << ""
                                 << "RSR" << QStringList{"słup #905", "słup #903", "słup #902"};
        QTest::newRow("columns of the administrator in March")
            << QDate(2020, 3, 1) << QDate(2020, 3, 31) << "admin"
            << "RSR" << QStringList{"słup #903"};
    }
    void journalFilters() {
        QFETCH(QDate, od);
        QFETCH(QDate, doDnia);
        QFETCH(QString, kto);
        QFETCH(QString, tabela);
        QFETCH(QStringList, rows);
        d->account(kSzef);
        d->server().addUser(d->tenant(), kSzef, ScreenDriver::password(), QStringLiteral("admin@firma.pl"),
                            ScreenDriver::password(), 1);
        const int admin =
            d->server()
                .scalar(QStringLiteral("SELECT id_tuh FROM tuh WHERE id_inst = ? AND login = ?"),
                        {d->tenant(), QStringLiteral("admin@firma.pl")})
                .toInt();
        const int szef = d->server()
                             .scalar(QStringLiteral("SELECT id_tuh FROM tuh WHERE id_inst = ? AND login = ?"),
                                     {d->tenant(), kSzef})
                             .toInt();
        QCOMPARE(szef, 0);
        const QVariant job; // a row the server's own job wrote
        const struct {
            QString tbl;
            int key;
            QVariant tuh;
            qint64 at;
        } seed[] = {{"KWP", 901, szef, ms(2, 20)},     {"RSR", 902, szef, ms(3, 1)},
                    {"RSR", 903, admin, ms(3, 5, 23)}, {"RZD", 904, admin, ms(3, 10)},
                    {"RSR", 905, job, ms(3, 12)},      {"RZD", 906, 77, ms(1, 2)}}; // by a user deleted since
        for (const auto& s : seed)
            d->server().exec(
                QStringLiteral("INSERT INTO history (id_inst, tbl, rec_key, id_tuh, at_ms, kind, changes) "
                               "VALUES (?, ?, ?, ?, ?, 'U', ?)"),
                {d->tenant(), s.tbl, s.key, s.tuh, s.at,
                 QStringLiteral("[{\"field\":\"UWAGI\",\"old\":\"a\",\"new\":\"b\"}]")});
        d->signInAs(kSzef);
        d->open(QStringLiteral("acDziennik"));
        TfrmDziennik* dz = frmDziennik;

        if (od.isValid()) dz->od()->setDate(od);
        if (doDnia.isValid()) dz->doDnia()->setDate(doDnia);
        if (!kto.isEmpty()) {
            const int want = kto == u"admin" ? admin : szef;
            int index = -1;
            for (int i = 1; i < dz->uzytkownik()->count() && index < 0; ++i)
                if (dz->uzytkownik()->itemData(i).toInt() == want) index = i;
            QVERIFY2(index > 0, "the user is offered in the filter");
            dz->uzytkownik()->setCurrentIndex(index);
        }
        if (!tabela.isEmpty()) dz->tabela()->setCurrentIndex(dz->tabela()->findData(tabela));
        QTest::keyClick(dz->uzytkownik(), Qt::Key_Return); // Enter in a filter shows the journal
        d->idle(dz->zadania());

        QStringList got;
        ui::TableModel* m = dz->listModel();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString rzecz = m->index(r).data(ui::AccessoryRole).toString();
            if (rzecz.section(u'#', 1).toInt() >= 901) got << rzecz;
        }
        QCOMPARE(got, rows);
        // Who: a name, the server's own job, a user deleted since.
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString rzecz = m->index(r).data(ui::AccessoryRole).toString();
            const QString naglowek = m->index(r).data(ui::TextRole).toString();
            if (rzecz == u"słup #905")
                QVERIFY2(naglowek.contains(QStringLiteral(" · serwer · ")), qPrintable(naglowek));
            if (rzecz == u"zdarzenie #906")
                QVERIFY2(naglowek.contains(QStringLiteral(" · użytkownik #77 · ")), qPrintable(naglowek));
            if (rzecz == u"słup #903")
                QVERIFY2(naglowek.contains(QStringLiteral(" · admin@firma.pl · zmiana")),
                         qPrintable(naglowek));
        }
        QVERIFY2(m->rowCount() == 0 ||
                     m->index(0).data(ui::DetailRole).toString() == QStringLiteral("Uwagi: a → b"),
                 qPrintable(m->index(0).data(ui::DetailRole).toString()));
        QVERIFY(d->env().toasts.isEmpty());
    }
};

QTEST_MAIN(HistoryTest)
#include "history_test.moc"
