// The users screen on real widgets (offscreen), opened through the main window signed in against a
// real vexil-server that writes its mails into a folder: the list and its refresh (a failed one
// keeping the list), the checks of a new user, the role only one user may hold, editing (the
// password kept, the owner's row), refused saves keeping the page, deletion after a question, and
// the login-parameters mail.
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/Toast.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "mobile/users/FMUsers.h"
#include "testkit/mail.h"
#include "ui_FMStart.h"
#include "ui_FMUsers.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace vx;
using test::ScreenDriver;

namespace {
const QString kSzef = QStringLiteral("szef@firma.pl");
const QString kRegula = QStringLiteral(
    "Hasło powinno zawierać co najmniej 8 znaków, Pierwszym znakiem hasła powinna być litera. Hasło musi "
    "zawierać co najmniej jedną literę dużą i co najmniej jeden znak specjalny [!@#$] oraz co najmniej "
    "jedną cyfrę ");

// A new user as typed into the edit page.
struct Nowy {
    QString email, imie, nazwisko, haslo, powtorz;
    int rola = 2; // the entry of the role list: 0 Administrator, 1 Użytkownik, 2 Gość
};
} // namespace

class UsersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> mailDir;
    std::unique_ptr<ScreenDriver> d;

    // The tenant's owner, signed in.
    void owner() { d->signIn(kSzef); }

    TfrmUsers* users() { return frmUsers; }
    Ui::TfrmUsers& ui() { return frmUsers->form(); }
    bool onList() { return ui().tcUsers->currentWidget() == ui().tiUsers; }
    void settle() { d->idle(frmUsers); }

    // "Lista operatorów" on the start page, up to the end of the first load.
    void open() {
        d->open([] { QTest::mouseClick(test::przycisk(QStringLiteral("btnUzytkownicy")), Qt::LeftButton); });
        test::require(frmUsers && frmUsers->isVisible(), QStringLiteral("the users screen is not shown"));
    }

    // The list as the user sees it: "# names" for a header, "e-mail | department | role" for a user.
    QStringList shown() {
        QStringList out;
        ui::TableModel* m = frmUsers->lista();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r);
            out << (i.data(ui::HeaderRole).toBool()
                        ? QStringLiteral("# ") + i.data().toString()
                        : QStringList{i.data(ui::TextRole).toString(), i.data(ui::DetailRole).toString(),
                                      i.data(ui::AccessoryRole).toString()}
                              .join(QStringLiteral(" | ")));
        }
        return out;
    }
    QModelIndex rowOf(const QString& email) {
        ui::TableModel* m = frmUsers->lista();
        for (int r = 0; r < m->rowCount(); ++r)
            if (!m->isHeader(r) && m->index(r).data(ui::TextRole).toString() == email) return m->index(r);
        return {};
    }
    void select(const QString& email) {
        d->select(ui().lvUsers, email);
        test::require(frmUsers->lista()->currentRow() == rowOf(email).row(),
                      QStringLiteral("%1 is not the current row").arg(email));
    }
    QString selected() {
        const QModelIndex i = ui().lvUsers->currentIndex();
        return i.isValid() ? i.data(ui::TextRole).toString() : QString();
    }

    static void type(QLineEdit* e, const QString& text) { test::typeText(e, text); }
    bool marked(const QWidget* w) {
        return frmUsers->findChild<QWidget*>(QStringLiteral("REC") + w->objectName());
    }

    // "Dodaj użytkownika" and the page filled in as a person would.
    void fillNew(const Nowy& n) {
        d->click(ui().sbDodaj);
        test::require(!onList(), QStringLiteral("adding stayed on the list"));
        test::require(ui().cbGrupa->currentText() == QStringLiteral("Gość"),
                      QStringLiteral("a new user's role is ") + ui().cbGrupa->currentText());
        type(ui().edEmail, n.email);
        type(ui().edImie, n.imie);
        type(ui().edNazwisko, n.nazwisko);
        ui().cbGrupa->setCurrentIndex(n.rola);
        type(ui().edNewPass, n.haslo);
        type(ui().edRepeatPass, n.powtorz);
    }
    void save() {
        d->click(ui().btnZapisz);
        settle();
    }
    void add(const Nowy& n) {
        fillNew(n);
        save();
        test::require(onList(), d->env().toasts.join(u'/'));
    }
    Nowy user(const QString& email, int rola = 2) {
        return {email,
                QStringLiteral("Jan"),
                QStringLiteral("Nowak"),
                ScreenDriver::password(),
                ScreenDriver::password(),
                rola};
    }
    void edit(const QString& email) {
        select(email);
        d->click(ui().btnEdycja);
        test::require(!onList(), QStringLiteral("editing stayed on the list"));
    }
    QVariantList stored(const QString& login) {
        return d->server().row(
            QStringLiteral("SELECT email, login, imie, nazwisko, grupa, id_dzl FROM tuh WHERE login_lc = ?"),
            {login});
    }
    int count() { return d->server().scalar(QStringLiteral("SELECT COUNT(*) FROM tuh")).toInt(); }

private slots:
    void init() {
        mailDir = std::make_unique<QTemporaryDir>();
        d = std::make_unique<ScreenDriver>(
            QStringList{"--mail-dir", mailDir->path(), "--mail-from", "noreply@vexil.example.com"});
        d->env().answer = false;
    }

    void cleanup() {
        QVERIFY(test::closeScreen(frmUsers));
        d.reset();
        mailDir.reset();
    }

    void opensFromBothEntriesAndListsTheUsersUnderTheirNames() {
        QVERIFY2(czyEkranDostepny(TEkran::Uzytkownicy), "the screen registered its opener itself");
        owner();
        open();
        QCOMPARE(users()->DetailLabel->text(), QStringLiteral("Użytkownicy"));
        QCOMPARE(shown(), QStringList({QStringLiteral("# ") + kSzef,
                                       kSzef + QStringLiteral(" | Dzial: | Rola:Właściciel")}));
        QTRY_COMPARE(selected(), kSzef); // the current row is the one shown selected
        QCOMPARE(d->server().requests(QStringLiteral("GetListaTUH")), 1);

        add({QStringLiteral("ola@firma.pl"), QStringLiteral("Ola"), QStringLiteral("Kot"),
             ScreenDriver::password(), ScreenDriver::password(), 0});
        add({QStringLiteral("ola.k@firma.pl"), QStringLiteral(" Ola "), QStringLiteral("Kot"),
             ScreenDriver::password(), ScreenDriver::password(), 1});
        QCOMPARE(shown(), QStringList({QStringLiteral("# ") + kSzef,
                                       kSzef + QStringLiteral(" | Dzial: | Rola:Właściciel"),
                                       QStringLiteral("# Ola Kot"),
                                       QStringLiteral("ola@firma.pl | Dzial: | Rola:Administrator"),
                                       QStringLiteral("ola.k@firma.pl | Dzial: | Rola:Użytkownik")}));
        QTRY_COMPARE(selected(), QStringLiteral("ola.k@firma.pl")); // the user just saved

        // F5 and the refresh button reload, keeping the row chosen.
        select(QStringLiteral("ola@firma.pl"));
        const int loads = d->server().requests(QStringLiteral("GetListaTUH"));
        d->server().exec(QStringLiteral("UPDATE tuh SET nazwisko = 'Kotek' WHERE login_lc = 'ola@firma.pl'"));
        QTest::keyClick(ui().lvUsers, Qt::Key_F5);
        settle();
        QCOMPARE(d->server().requests(QStringLiteral("GetListaTUH")), loads + 1);
        QVERIFY(shown().contains(QStringLiteral("# Ola Kotek")));
        QTRY_COMPARE(selected(), QStringLiteral("ola@firma.pl"));
        d->click(ui().sbOdswiez);
        QVERIFY(!users()->acOdswiez->isEnabled()); // one load at a time
        settle();
        QCOMPARE(d->server().requests(QStringLiteral("GetListaTUH")), loads + 2);

        // Opened again from the profile page's "Użytkownicy" row (the owner's only).
        QPointer<TfrmUsers> first = users();
        first->close();
        QTRY_VERIFY(first.isNull());
        d->run().form->acProfil->trigger();
        QVERIFY(d->run().form->form().lbiPUsers->isVisible());
        QTest::mouseClick(d->run().form->form().btnPUsers, Qt::LeftButton);
        QVERIFY(frmUsers && frmUsers->isVisible());
        settle();
        QCOMPARE(shown().size(), 6);
        QCOMPARE(d->env().toasts, QStringList());
    }

    // A refresh the server cannot answer leaves the list as it was, the row chosen included, and
    // says why.
    void aFailedRefreshKeepsTheList() {
        owner();
        open();
        add(user(QStringLiteral("adam@firma.pl")));
        select(QStringLiteral("adam@firma.pl"));
        const QStringList before = shown();
        QCOMPARE(before.size(), 4);

        int exitCode = -1;
        d->server().terminate(&exitCode);
        d->click(ui().sbOdswiez);
        settle();
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY2(d->env().toasts[0].startsWith(kBrakPolaczenia), qPrintable(d->env().toasts[0]));
        QCOMPARE(shown(), before);
        QTRY_COMPARE(selected(), QStringLiteral("adam@firma.pl")); // shown selected once attached
        QVERIFY(users()->acEdycja->isEnabled());
    }

    void aNewUserIsChecked_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("imie");
        QTest::addColumn<QString>("haslo");
        QTest::addColumn<QString>("powtorz");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("marked");
        const QString n = QStringLiteral("nowy@firma.pl");
        QTest::newRow("nothing typed") << ""
                                       << ""
                                       << ""
                                       << ""
                                       << QStringList{"Wymagane pole \"Login\"", "Wymagane pole \"Email\"",
                                                      "Wymagane pole \"Imie\"", "Wymagane wprowadzenie hasła"}
                                       << QStringList{"edLogin", "edEmail", "edImie", "edNewPass"};
        QTest::newRow("no @") << "nowy.firma.pl"
                              << "Jan" << ScreenDriver::password() << ScreenDriver::password()
                              << QStringList{"Niewłaściwy format adresu mailowego"} << QStringList{"edEmail"};
        QTest::newRow("foreign domain")
            << "nowy@firma.de"
            << "Jan" << ScreenDriver::password() << ScreenDriver::password()
            << QStringList{"Niewłaściwa domena adresu mailowego"} << QStringList{"edEmail"};
        QTest::newRow("the owner's own address, blanks around it")
            << "  SZEF@firma.pl  "
            << "Jan" << ScreenDriver::password() << ScreenDriver::password()
            << QStringList{"adres email użytkownika musi być różny o adresu właściciela"}
            << QStringList{"edEmail"};
        QTest::newRow("an address the server knows")
            << "zajety@firma.pl"
            << "Jan" << ScreenDriver::password() << ScreenDriver::password()
            << QStringList{"Użytkownik istnieje już na liście"} << QStringList{"edEmail"};
        QTest::newRow("weak password") << n << "Jan"
                                       << "haslo123"
                                       << "haslo123" << QStringList{kRegula} << QStringList{"edNewPass"};
        QTest::newRow("passwords differ") << n << "Jan" << ScreenDriver::password() << "Tajne#Haslo2"
                                          << QStringList{"Hasła niezgodne"} << QStringList{"edRepeatPass"};
        QTest::newRow("password rule skipped after another message")
            << n << ""
            << "haslo123"
            << "haslo123" << QStringList{"Wymagane pole \"Imie\""} << QStringList{"edImie"};
    }
    void aNewUserIsChecked() {
        QFETCH(QString, email);
        QFETCH(QString, imie);
        QFETCH(QString, haslo);
        QFETCH(QString, powtorz);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, marked);
        QVERIFY(d->server().createAccount(QStringLiteral("zajety@firma.pl"), ScreenDriver::password()) >
                0); // another tenant
        owner();
        open();
        fillNew({email, imie, QStringLiteral("Nowak"), haslo, powtorz});
        QCOMPARE(ui().edLogin->text(), ui().edEmail->text()); // the login follows the address typed
        d->click(ui().btnZapisz);
        settle();
        QCOMPARE(d->env().toasts, QStringList{messages.join(u'\n')});
        for (QWidget* w :
             ui().tiEUsers->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^(ed|cb)"))))
            QCOMPARE(this->marked(w), marked.contains(w->objectName()));
        // Nothing sent; the page keeps what was typed.
        QVERIFY(!onList());
        QCOMPARE(users()->oper(), TOper::opAppend);
        QCOMPARE(ui().edImie->text(), imie);
        QCOMPARE(ui().edNewPass->text(), haslo);
        QCOMPARE(d->server().requests(QStringLiteral("ApplyChangesListaTUH")), 0);
        QCOMPARE(count(), 2);
        // The focus goes to the first input refused that can take it (the login cannot).
        const QString first = marked.first() == u"edLogin" ? marked.value(1) : marked.first();
        QCOMPARE(users()->focusWidget(), users()->findChild<QWidget*>(first));
        // Every field and the pair of buttons whole in a small window, the marks shown.
        users()->resize(800, 600);
        QTRY_COMPARE(ScreenDriver::clipped(users()), QStringList());
    }

    void aNewUserIsSavedTrimmedAsAGuestAndCanSignIn() {
        owner();
        open();
        d->click(ui().sbDodaj);
        type(ui().edEmail, QStringLiteral("  Ewa@Firma.PL "));
        QCOMPARE(ui().edEmail->text(), QStringLiteral("  ewa@firma.pl "));
        type(ui().edImie, QStringLiteral("Ewa"));
        type(ui().edNazwisko, QStringLiteral("Łęcka"));
        users()->findChild<QAction*>(QStringLiteral("ebZHNewPass"))->trigger(); // "..." proposes one
        const QString haslo = ui().edNewPass->text();
        QCOMPARE(ui().edRepeatPass->text(), haslo);
        ui().cbGrupa->setFocus();
        QTest::keyClick(ui().cbGrupa, Qt::Key_Return); // Enter saves, in the role's box as in a field
        settle();
        QVERIFY(onList());
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(d->server().requests(QStringLiteral("ApplyChangesListaTUH")), 1); // once
        QCOMPARE(stored(QStringLiteral("ewa@firma.pl")),
                 QVariantList({"ewa@firma.pl", "ewa@firma.pl", "Ewa", "Łęcka", 3, 0}));
        QVERIFY(d->server().signIn(QStringLiteral("ewa@firma.pl"), haslo) > 0);
        QVERIFY(shown().contains(QStringLiteral("ewa@firma.pl | Dzial: | Rola:Gość")));
    }

    // "Użytkownik" may be given while nobody holds it (the server answers -1 then), to no second
    // user, and stays with the user who holds it.
    void theRoleOnlyOneUserMayHold() {
        owner();
        open();
        add(user(QStringLiteral("ksiegowa@firma.pl"), 1));
        QCOMPARE(stored(QStringLiteral("ksiegowa@firma.pl")).value(4).toInt(), 2);

        fillNew(user(QStringLiteral("druga@firma.pl"), 1));
        d->click(ui().btnZapisz);
        settle();
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral(
                                      "Na liście użytkowników istnieje już zdefiniowana rola księgowa")});
        QVERIFY(!onList());
        QCOMPARE(ui().edEmail->text(), QStringLiteral("druga@firma.pl"));
        QCOMPARE(d->server().requests(QStringLiteral("ApplyChangesListaTUH")), 1);
        d->env().toasts.clear();
        ui().cbGrupa->setCurrentIndex(2);
        save();
        QVERIFY(onList());
        QCOMPARE(stored(QStringLiteral("druga@firma.pl")).value(4).toInt(), 3);

        edit(QStringLiteral("ksiegowa@firma.pl")); // the holder keeps it
        ui().edNazwisko->clear();
        type(ui().edNazwisko, QStringLiteral("Liczna"));
        save();
        QVERIFY(onList());
        QCOMPARE(stored(QStringLiteral("ksiegowa@firma.pl")).value(3).toString(), QStringLiteral("Liczna"));
        QCOMPARE(d->env().toasts, QStringList());
    }

    void editingKeepsThePasswordAndTheOwnersRole() {
        owner();
        open();
        add(user(QStringLiteral("adam@firma.pl"), 0));

        edit(QStringLiteral("adam@firma.pl"));
        QVERIFY(!ui().edEmail->isEnabled());
        QCOMPARE(ui().cbGrupa->currentText(), QStringLiteral("Administrator"));
        QCOMPARE(ui().edNewPass->text(), QString());
        ui().edImie->clear();
        type(ui().edImie, QStringLiteral("Adaś"));
        save();
        QVERIFY(onList());
        QCOMPARE(stored(QStringLiteral("adam@firma.pl")),
                 QVariantList({"adam@firma.pl", "adam@firma.pl", "Adaś", "Nowak", 1, 0}));
        QVERIFY(d->server().signIn(QStringLiteral("adam@firma.pl"), ScreenDriver::password()) >
                0); // no password typed: kept

        edit(QStringLiteral("adam@firma.pl"));
        type(ui().edNewPass, QStringLiteral("Nowe#Haslo7"));
        type(ui().edRepeatPass, QStringLiteral("Nowe#Haslo7"));
        save();
        QVERIFY(d->server().signIn(QStringLiteral("adam@firma.pl"), QStringLiteral("Nowe#Haslo7")) > 0);
        QVERIFY(d->server().signIn(QStringLiteral("adam@firma.pl"), ScreenDriver::password()) < 0);

        // The owner's row: no role entry to choose, and saved again as the owner.
        edit(kSzef);
        QCOMPARE(ui().cbGrupa->currentIndex(), -1);
        QVERIFY(!ui().cbGrupa->isEnabled());
        QCOMPARE(ui().cbGrupa->placeholderText(), QStringLiteral("Właściciel"));
        type(ui().edImie, QStringLiteral("Szef"));
        type(ui().edNazwisko, QStringLiteral("Firmy"));
        save();
        QVERIFY(onList());
        QCOMPARE(stored(kSzef).value(4).toInt(), 0);
        QCOMPARE(stored(kSzef).value(2).toString(), QStringLiteral("Szef"));

        // A user with a role code outside the list must be given one: never saved as an owner.
        d->server().exec(QStringLiteral("UPDATE tuh SET grupa = 7 WHERE login_lc = 'adam@firma.pl'"));
        d->click(ui().sbOdswiez);
        settle();
        QVERIFY(shown().contains(QStringLiteral("adam@firma.pl | Dzial: | Rola:")));
        edit(QStringLiteral("adam@firma.pl"));
        QCOMPARE(ui().cbGrupa->currentIndex(), -1);
        QVERIFY(ui().cbGrupa->isEnabled());
        const int posted = d->server().requests(QStringLiteral("ApplyChangesListaTUH"));
        d->click(ui().btnZapisz);
        settle();
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Wymagane pole \"Rola\"")});
        QVERIFY(marked(ui().cbGrupa));
        QCOMPARE(d->server().requests(QStringLiteral("ApplyChangesListaTUH")), posted);
        ui().cbGrupa->setCurrentIndex(2);
        save();
        QCOMPARE(stored(QStringLiteral("adam@firma.pl")).value(4).toInt(), 3);
    }

    // A new user the server refuses keeps the page, what was typed and the pending row: the retry
    // sends that one row again, and nothing lands in another row. Leaving the page drops it.
    void aRefusedSaveKeepsThePageAndTheRow() {
        owner();
        open();
        add(user(QStringLiteral("adam@firma.pl")));
        const QString before = d->server().fingerprint();

        fillNew(user(QStringLiteral("nowa@firma.pl")));
        // The row names another tenant: the server refuses it.
        d->asAnotherTenant([&] {
            d->click(ui().btnZapisz);
            settle();
        });
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY(!onList());
        QCOMPARE(users()->oper(), TOper::opAppend);
        QCOMPARE(ui().edEmail->text(), QStringLiteral("nowa@firma.pl"));
        QCOMPARE(ui().edNazwisko->text(), QStringLiteral("Nowak"));
        QCOMPARE(ui().edNewPass->text(), ScreenDriver::password());
        QVERIFY(users()->acZapisz->isEnabled());
        QCOMPARE(d->server().fingerprint(), before);
        const int loads = d->server().requests(QStringLiteral("GetListaTUH"));

        d->env().toasts.clear();
        save();
        test::require(onList(), d->env().toasts.join(u'/'));
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(count(), 3);
        QCOMPARE(stored(QStringLiteral("nowa@firma.pl")),
                 QVariantList({"nowa@firma.pl", "nowa@firma.pl", "Jan", "Nowak", 3, 0}));
        QCOMPARE(stored(QStringLiteral("adam@firma.pl")).value(0).toString(),
                 QStringLiteral("adam@firma.pl"));
        QCOMPARE(stored(kSzef).value(2), QVariant()); // the owner's row untouched
        QCOMPARE(d->server().requests(QStringLiteral("GetListaTUH")),
                 loads + 1); // reloaded once, after the save

        // Escape leaves the page (dropping its pending row) and reloads the list; on the list it
        // closes the screen.
        fillNew(user(QStringLiteral("porzucony@firma.pl")));
        QTest::keyClick(ui().edImie, Qt::Key_Escape);
        settle();
        QVERIFY(onList());
        QVERIFY(!rowOf(QStringLiteral("porzucony@firma.pl")).isValid());
        QCOMPARE(count(), 3);
        QVERIFY(users()->isVisible());
        QTest::keyClick(ui().lvUsers, Qt::Key_Escape);
        QTRY_VERIFY(!frmUsers);
    }

    void deletionAsksFirst() {
        owner();
        open();
        add(user(QStringLiteral("adam@firma.pl")));
        select(kSzef);
        QVERIFY2(!users()->acUsun->isEnabled(), "the owner is not deleted");

        select(QStringLiteral("adam@firma.pl"));
        d->env().answer = false;
        ui().lvUsers->setFocus(); // as a click on the list leaves it
        QTest::keyClick(ui().lvUsers, Qt::Key_Delete);
        QCOMPARE(d->env().questions, QStringList{QStringLiteral("Czy usunąć użytkownika adam@firma.pl?")});
        QCOMPARE(d->env().destructive, d->env().questions); // "Tak" painted as destructive
        settle();
        QCOMPARE(d->server().requests(QStringLiteral("UsunTUH")), 0);
        QVERIFY(rowOf(QStringLiteral("adam@firma.pl")).isValid());

        // The item's context menu offers "Usuń" too; confirmed, the user goes.
        d->env().answer = true;
        const QRect item = ui().lvUsers->visualRect(rowOf(QStringLiteral("adam@firma.pl")));
        emit ui().lvUsers->customContextMenuRequested(item.center());
        QMenu* menu = users()->menuWiersza();
        QTRY_VERIFY(menu->isVisible());
        QAction* usun = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Usuń")) usun = a;
        QVERIFY(usun && usun->isEnabled());
        menu->hide();
        usun->trigger();
        settle();
        QCOMPARE(d->env().questions.size(), 2);
        QCOMPARE(d->server().requests(QStringLiteral("UsunTUH")), 1);
        QVERIFY(!rowOf(QStringLiteral("adam@firma.pl")).isValid());
        QCOMPARE(count(), 1);
        QCOMPARE(d->env().toasts, QStringList());
    }

    // A guest reaches the list too; the server refuses its deletion, its text shown once.
    // Only the owner and administrators manage users (the server refuses the others, see the
    // server's security tests): a guest or a user sees the list, and no action that would fail.
    void theListIsReadOnlyForAGuestAndAUser() {
        owner();
        open();
        add(user(QStringLiteral("gosc@firma.pl")));
        add(user(QStringLiteral("adam@firma.pl"), 0));
        add(user(QStringLiteral("ewa@firma.pl"), 1));
        QPointer<TfrmUsers> screen = users();
        screen->close();
        QTRY_VERIFY(screen.isNull());
        for (const QString& kto : {QStringLiteral("gosc@firma.pl"), QStringLiteral("ewa@firma.pl")}) {
            d->signInAs(kto);
            open();
            QVERIFY(rowOf(QStringLiteral("adam@firma.pl")).isValid());
            select(QStringLiteral("adam@firma.pl"));
            for (QAction* a : {users()->acDodaj, users()->acEdycja, users()->acUsun, users()->acMail})
                QVERIFY2(!a->isEnabled(), qPrintable(kto + u' ' + a->objectName()));
            QVERIFY(users()->acOdswiez->isEnabled());
            d->env().answer = true;
            QTest::keyClick(ui().lvUsers, Qt::Key_Delete);
            QTest::keyClick(ui().lvUsers, Qt::Key_Return); // opens no edit page
            settle();
            QVERIFY(d->env().questions.isEmpty());
            QVERIFY(onList());
            QCOMPARE(count(), 4);
            QCOMPARE(d->env().toasts, QStringList());
            screen = users();
            screen->close();
            QTRY_VERIFY(screen.isNull());
        }
    }

    void mailsTheLoginParametersOfTheSelectedUser() {
        owner();
        QTest::mouseClick(test::przycisk(QStringLiteral("btnUzytkownicy")), Qt::LeftButton);
        QVERIFY2(!users()->acMail->isEnabled(), "no row while the list loads");
        settle();
        add(user(QStringLiteral("adam@firma.pl")));
        select(QStringLiteral("adam@firma.pl"));
        d->click(ui().sbMail);
        settle();
        QCOMPARE(d->env().toasts,
                 QStringList{QStringLiteral("Na adres mailowy użytkownika przesłano parametry logowania")});
        QJsonObject mail;
        QTRY_VERIFY_WITH_TIMEOUT(!(mail = test::readMailFolder(mailDir->path()).value(0)).isEmpty(),
                                 test::kScreenWait);
        QCOMPARE(mail.value(QStringLiteral("to")).toString(), QStringLiteral("adam@firma.pl"));
        QVERIFY2(
            mail.value(QStringLiteral("body")).toString().contains(QStringLiteral("Login: adam@firma.pl")),
            qPrintable(mail.value(QStringLiteral("body")).toString()));
    }
};

QTEST_MAIN(UsersTest)
#include "users_test.moc"
