// The profile editor, opened from the main window's profile page against a real vexil-server:
// it shows the user record, saves only the names, reports the saved profile to the page, and
// keeps the editor and the record as they were when the server refuses the save.
#include "mobile/core/FNTabela.h"
#include "mobile/platform/Toast.h"
#include "mobile/profile/fmEProfil.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "ui_FMStart.h"
#include "ui_fmEProfil.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace vx;
using test::ScreenDriver;

namespace {} // namespace

class ProfileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenDriver> d;
    QPointer<TfrmStart>& form() { return d->run().form; }

    Ui::TfrmStart& ui() { return form()->form(); }
    QWidget* page() { return ui().tcMain->currentWidget(); }

    static void type(QWidget* w, const QString& text) { test::typeText(w, text); }

    void signedInOwner(const QString& login) {
        d->signIn(login);
        test::require(WynikLogowania == 0, QStringLiteral("the owner signed in as %1").arg(WynikLogowania));
        test::require(page() == ui().tiStart, QStringLiteral("the sign-in left no start page"));
    }

private slots:
    void init() {
        d = std::make_unique<ScreenDriver>();
        d->env().answer = false;
    }

    void cleanup() {
        QVERIFY(test::closeScreen(frmEProfil));
        d.reset();
    }

    void profilePageAndEditor() {
        const QString login = QStringLiteral("profil@firma.pl");
        QVERIFY2(czyEkranDostepny(TEkran::EProfil), "the editor registered its opener itself");
        signedInOwner(login);
        const int idInst = IDInstance;
        form()->acProfil->trigger();
        QCOMPARE(page(), ui().tiProfil);
        QCOMPARE(ui().lbiPLogin->text(), login);
        QCOMPARE(ui().lbiPEmail->text(), login);
        QCOMPARE(ui().labPKonto->text(), login);
        QCOMPARE(ui().lbiPTypUser->text(), QStringLiteral("Właściciel"));
        QCOMPARE(ui().lbiPDzial->text(), QString());
        QVERIFY(ui().lbiPUsers->isVisible());

        // Shown again, the page keeps the owner's way to the users list.
        form()->PokazStrone(ui().tiStart);
        form()->PokazStrone(ui().tiProfil);
        QVERIFY(ui().lbiPUsers->isVisible());

        // The editor shows the record; only the names can be changed.
        d->click(ui().btnPEdycja);
        QVERIFY(frmEProfil);
        QPointer<TfrmEProfil> editor = frmEProfil;
        QVERIFY(editor->isVisible());
        Ui::TfrmEProfil& e = editor->form();
        QCOMPARE(editor->DetailLabel->text(), QStringLiteral("Edycja profilu"));
        QCOMPARE(e.tcProfil->currentWidget(), e.tiEProfil);
        QCOMPARE(e.edLogin->text(), login);
        QCOMPARE(e.edEmail->text(), login);
        // The edit pages' one look: captions left of their fields, Anuluj just before Zapisz at the
        // right of the bottom bar, nothing cut in a small window.
        editor->resize(800, 600);
        QTRY_COMPARE(ScreenDriver::clipped(editor), QStringList());
        QCOMPARE(e.btnZapisz->parentWidget()->property("role").toString(), QStringLiteral("bottombar"));
        QCOMPARE(e.btnAnuluj->parentWidget(), e.btnZapisz->parentWidget());
        QVERIFY(e.btnAnuluj->geometry().right() < e.btnZapisz->geometry().left());
        QVERIFY(e.labImie->geometry().right() < e.edImie->geometry().left());
        QCOMPARE(e.edGrupa->text(), QStringLiteral("Właściciel"));
        QCOMPARE(e.edDzial->text(), QString());
        for (QLineEdit* fixed : {e.edLogin, e.edEmail, e.edGrupa, e.edDzial})
            QVERIFY2(fixed->isReadOnly() && !fixed->isEnabled(), qPrintable(fixed->objectName()));
        for (QLineEdit* free : {e.edImie, e.edNazwisko})
            QVERIFY2(!free->isReadOnly() && free->isEnabled(), qPrintable(free->objectName()));

        // "Anuluj" closes without saving.
        type(e.edImie, QStringLiteral("Zenon"));
        QTest::mouseClick(e.btnAnuluj, Qt::LeftButton);
        QTRY_VERIFY(editor.isNull());
        QCOMPARE(frmEProfil, nullptr);
        QCOMPARE(PolaLUZ->IMIE, QString());
        QCOMPARE(d->server().requests(QStringLiteral("UpdateProfil")), 0);

        // Saving sends the names and the profile page shows them at once.
        d->click(ui().btnPEdycja);
        editor = frmEProfil;
        type(editor->form().edImie, QStringLiteral("Łucja"));
        type(editor->form().edNazwisko, QStringLiteral("Żółć"));
        QTest::mouseClick(editor->form().btnZapisz, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), test::kScreenWait);
        QCOMPARE(ui().lbiPImie->text(), QStringLiteral("Łucja"));
        QCOMPARE(ui().lbiPNazwisko->text(), QStringLiteral("Żółć"));
        QCOMPARE(ui().labPKonto->text(), login);
        QCOMPARE(ui().lbiPLogin->text(), login);
        auto column = [&](const char* name) {
            return d->server().scalar(QStringLiteral("SELECT %1 FROM tuh WHERE id_inst = ? AND id_tuh = 0")
                                          .arg(QLatin1String(name)),
                                      {idInst});
        };
        QCOMPARE(column("imie").toString(), QStringLiteral("Łucja"));
        QCOMPARE(column("nazwisko").toString(), QStringLiteral("Żółć"));

        // Blank names are accepted and sent too.
        d->click(ui().btnPEdycja);
        editor = frmEProfil;
        QCOMPARE(editor->form().edImie->text(), QStringLiteral("Łucja"));
        editor->form().edImie->clear();
        editor->form().edNazwisko->clear();
        QTest::mouseClick(editor->form().btnZapisz, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), test::kScreenWait);
        QCOMPARE(d->server().requests(QStringLiteral("UpdateProfil")), 2);
        QCOMPARE(ui().lbiPImie->text(), QString());
        QCOMPARE(ui().lbiPNazwisko->text(), QString());
        QCOMPARE(column("imie").toString(), QString());
        QCOMPARE(column("nazwisko").toString(), QString());
        QCOMPARE(d->env().toasts, QStringList());

        // A save the server refuses (here: another tenant's key) shows its message and leaves the
        // editor open; the profile page keeps what the server has.
        d->click(ui().btnPEdycja);
        editor = frmEProfil;
        type(editor->form().edImie, QStringLiteral("Adam"));
        IDInstance = idInst + 1000;
        QTest::mouseClick(editor->form().btnZapisz, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(d->env().toasts.size(), 1, test::kScreenWait);
        QTRY_VERIFY(editor->acZapisz->isEnabled());
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(ui().lbiPImie->text(), QString());
        QCOMPARE(PolaLUZ->IMIE, QString()); // the record keeps what the server has
        QCOMPARE(column("imie").toString(), QString());
        IDInstance = idInst;

        // Only a user whose key is 0 reaches the users list from here: not an administrator the
        // owner added.
        QVERIFY(test::closeScreen(frmEProfil));
        d->signInAs(d->server().addRoleUser(d->tenant(), login, ScreenDriver::password(), 1));
        form()->acProfil->trigger();
        QCOMPARE(page(), ui().tiProfil);
        QVERIFY(!ui().lbiPUsers->isVisible());
    }
};

QTEST_MAIN(ProfileTest)
#include "profile_test.moc"
