// What every list screen shares, run against each of them through the real program and server:
// the screen opens through its main-window entry (the attachments as a column's) and lists the
// tenant's rows; typing shows every row until the pause, "#key" finds one row; F5 reloads, and a
// reload that fails keeps the rows and the current one; Delete asks first and a declined question
// deletes nothing; a guest the server knows sees no change action; Escape closes the list. Each
// screen's own suite tests the rest.
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/TableModel.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/screenkit/RecordList.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

using namespace vx;
using test::ScreenDriver;

namespace {

// One list screen: how to open it, what to seed, which request loads its list.
struct Ekran {
    QString wejscie; // the main window's entry ("": a screen other screens open, on column 1)
    QString lista;   // the request of the list's load
    QString dodaj;   // its add action ("" when the screen has none on the list)
    std::function<QStringList(ScreenDriver&)> zasiej; // seeds rows, answers their texts in list order
};

Ekran ekran(const QString& nazwa) {
    if (nazwa == u"register")
        return {QStringLiteral("acRejestr"), QStringLiteral("GetRejestr"), QStringLiteral("acDodaj"),
                [](ScreenDriver& d) {
                    for (int id : {1, 2})
                        d.server().exec(
                            QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, "
                                           "ulica, akt) VALUES (?, ?, ?, 'Łódź', ?, '0')"),
                            {d.tenant(), id, QStringLiteral("0000%1-2024").arg(id),
                             QStringLiteral("Ulica %1").arg(id)});
                    return QStringList{QStringLiteral("Łódź; Ulica 1"), QStringLiteral("Łódź; Ulica 2")};
                }};
    if (nazwa == u"catalogue")
        return {QStringLiteral("acPodzespoly"), QStringLiteral("GetPodzespoly"), QStringLiteral("acDodaj"),
                [](ScreenDriver& d) {
                    for (int id : {1, 2})
                        d.server().exec(
                            QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa, kod, id_tuh, akt) "
                                           "VALUES (?, ?, ?, ?, 0, '0')"),
                            {d.tenant(), id, QStringLiteral("Żarówka %1").arg(id),
                             QStringLiteral("K%1").arg(id)});
                    return QStringList{QStringLiteral("Żarówka 1"), QStringLiteral("Żarówka 2")};
                }};
    if (nazwa == u"events")
        return {QStringLiteral("acZdarzenia"), QStringLiteral("GetZdarzenia"), QStringLiteral("acDodaj"),
                [](ScreenDriver& d) {
                    d.server().exec(
                        QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica) "
                                       "VALUES (?, 1, 'S-1', 'Łódź', 'Długa')"),
                        {d.tenant()});
                    for (int id : {101, 102})
                        d.server().exec(
                            QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, "
                                           "dataoper) VALUES (?, ?, 1, 2, ?, '2025-01-02')"),
                            {d.tenant(), id, QStringLiteral("Mycie %1").arg(id)});
                    return QStringList{QStringLiteral("Mycie 101"), QStringLiteral("Mycie 102")};
                }};
    if (nazwa == u"attachments")
        return {{}, QStringLiteral("GetListaPic"), QStringLiteral("acDodaj"), [](ScreenDriver& d) {
                    d.server().exec(
                        QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid) VALUES (?, 1, 'S-1')"),
                        {d.tenant()});
                    for (int id : {1, 2})
                        d.server().exec(QStringLiteral("INSERT INTO pic (id_inst, id_pic, id_rsr, nazwa) "
                                                       "VALUES (?, ?, 1, ?)"),
                                        {d.tenant(), id, QStringLiteral("widok %1.jpg").arg(id)});
                    return QStringList{QStringLiteral("widok 1.jpg"), QStringLiteral("widok 2.jpg")};
                }};
    // users: the owner and one user of the tenant, made through the server
    return {QStringLiteral("acUzytkownicy"), QStringLiteral("GetListaTUH"), QStringLiteral("acDodaj"),
            [](ScreenDriver& d) {
                d.server().addUser(d.tenant(), d.owner(), ScreenDriver::password(),
                                   QStringLiteral("adam@firma.pl"), ScreenDriver::password(), 2);
                return QStringList{};
            }};
}

QString szef(const QString& nazwa) {
    return QStringLiteral("%1@firma.pl").arg(nazwa);
}

} // namespace

class ListContractTest : public QObject {
    Q_OBJECT

    void screens() {
        QTest::addColumn<QString>("screen");
        for (const char* s : {"register", "catalogue", "events", "users", "attachments"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }

    // Seeds, signs in (as the owner, or a role), opens the list; the list shows its rows.
    ui::RecordList* otworz(ScreenDriver& d, const QString& nazwa, int rola, QWidget** okno) {
        const Ekran e = ekran(nazwa);
        d.signIn(szef(nazwa), 0);
        QStringList oczekiwane = e.zasiej(d);
        if (rola != 0) {
            d.run().end();
            const QString login = QStringLiteral("gosc.%1").arg(szef(nazwa));
            d.server().addUser(d.tenant(), d.owner(), ScreenDriver::password(), login,
                               ScreenDriver::password(), rola);
            d.run().storeSettings(login, ScreenDriver::password());
            test::require(d.run().start(), QStringLiteral("the guest did not sign in"));
        }
        if (e.wejscie.isEmpty()) { // the attachments of a column, as the register's view page opens them
            PokazZalaczniki(test::kontekst(), 1, TTypViewPic::tvpRejestr);
            test::require(frmListaPic, QStringLiteral("no attachments screen opened"));
            *okno = frmListaPic;
            d.idle(*okno);
        } else {
            *okno = d.open(e.wejscie);
        }
        ui::RecordList* lista = ScreenDriver::list(*okno);
        test::require(lista, QStringLiteral("the screen has no list"));
        // A screen may start its first load on the turn after it shows.
        auto pelna = [&] {
            const QStringList wiersze = ScreenDriver::rows(lista);
            return wiersze.size() >= 2 && std::all_of(oczekiwane.begin(), oczekiwane.end(),
                                                      [&](const QString& w) { return wiersze.contains(w); });
        };
        test::require(QTest::qWaitFor(pelna, test::kScreenWait),
                      QStringLiteral("the list shows %1").arg(ScreenDriver::rows(lista).join(u'|')));
        d.idle(*okno);
        return lista;
    }

private slots:
    void searchPauseAndKey_data() { screens(); }
    void searchPauseAndKey() {
        QFETCH(QString, screen);
        ScreenDriver d;
        QWidget* okno = nullptr;
        ui::RecordList* lista = otworz(d, screen, 0, &okno);
        const int wszystkie = int(ScreenDriver::rows(lista).size());
        lista->selectRow(1);
        const int klucz = lista->currentKey();
        QVERIFY(klucz > 0);
        auto* pole = lista->searchTimer() ? okno->findChild<QLineEdit*>(QStringLiteral("edSearch")) : nullptr;
        if (!pole) QSKIP("this list has no search box");
        test::typeText(pole, QStringLiteral("#%1").arg(klucz));
        QVERIFY(lista->searchTimer()->isActive());
        QCOMPARE(ScreenDriver::rows(lista).size(), wszystkie); // every row during the pause
        QTRY_COMPARE_WITH_TIMEOUT(ScreenDriver::rows(lista).size(), 1, 5 * ui::kSearchPause);
        QCOMPARE(lista->currentKey(), klucz);
        pole->clear();
        QCOMPARE(ScreenDriver::rows(lista).size(), wszystkie);
        QCOMPARE(lista->currentKey(), klucz);
    }

    void refreshKeepsRowsOnFailure_data() { screens(); }
    void refreshKeepsRowsOnFailure() {
        QFETCH(QString, screen);
        ScreenDriver d;
        QWidget* okno = nullptr;
        ui::RecordList* lista = otworz(d, screen, 0, &okno);
        const QStringList wiersze = ScreenDriver::rows(lista);
        lista->selectRow(1);
        const int klucz = lista->currentKey();
        const int przed = d.server().requests(ekran(screen).lista);
        QTest::keyClick(okno, Qt::Key_F5);
        d.idle(okno);
        QCOMPARE(d.server().requests(ekran(screen).lista), przed + 1);
        QCOMPARE(lista->currentKey(), klucz);

        d.server().kill();
        d.env().toasts.clear();
        QTest::keyClick(okno, Qt::Key_F5);
        d.idle(okno);
        QCOMPARE(d.env().toasts.size(), 1);
        QCOMPARE(ScreenDriver::rows(lista), wiersze);
        QCOMPARE(lista->currentKey(), klucz);
    }

    void deleteAskedAndDeclined_data() { screens(); }
    void deleteAskedAndDeclined() {
        QFETCH(QString, screen);
        ScreenDriver d;
        QWidget* okno = nullptr;
        ui::RecordList* lista = otworz(d, screen, 0, &okno);
        const QStringList wiersze = ScreenDriver::rows(lista);
        for (int i = lista->model()->table()->recordCount() - 1; i >= 0 && lista->currentKey() <= 0; --i)
            lista->selectRow(i); // a row that may be deleted: not the users' owner
        QVERIFY(lista->currentKey() > 0);
        QAction* usun = ScreenDriver::action(okno, QStringLiteral("acUsun"));
        QVERIFY(usun->isEnabled());
        d.env().answer = false;
        QTest::keyClick(lista->view(), Qt::Key_Delete);
        QCOMPARE(d.env().questions.size(), 1);
        QCOMPARE(d.env().destructive, d.env().questions);
        ui::waitForTasks();
        QCoreApplication::processEvents();
        QCOMPARE(ScreenDriver::rows(lista), wiersze);
        QVERIFY(lista->rowMenu()->actions().contains(usun));
        // Declined once, the next Delete on the same row asks again.
        QTest::keyClick(lista->view(), Qt::Key_Delete);
        QCOMPARE(d.env().questions.size(), 2);
        ui::waitForTasks();
        QCOMPARE(ScreenDriver::rows(lista), wiersze);
    }

    void guestSeesNoChangeActions_data() { screens(); }
    void guestSeesNoChangeActions() {
        QFETCH(QString, screen);
        if (screen == u"users") QSKIP("a guest does not reach the users list");
        ScreenDriver d;
        QWidget* okno = nullptr;
        ui::RecordList* lista = otworz(d, screen, 3, &okno);
        lista->selectRow(0);
        QVERIFY(lista->currentKey() > 0);
        QVERIFY(!ScreenDriver::action(okno, QStringLiteral("acUsun"))->isEnabled());
        QVERIFY(!ScreenDriver::action(okno, ekran(screen).dodaj)->isEnabled());
        d.env().toasts.clear();
        QTest::keyClick(lista->view(), Qt::Key_Delete);
        QVERIFY(d.env().questions.isEmpty());
    }

    void escapeCloses_data() { screens(); }
    void escapeCloses() {
        QFETCH(QString, screen);
        ScreenDriver d;
        QWidget* okno = nullptr;
        otworz(d, screen, 0, &okno);
        QPointer<QWidget> zywe = okno;
        QTest::keyClick(okno, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(zywe.isNull(), test::kScreenWait);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ListContractTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "list_contract_test.moc"
