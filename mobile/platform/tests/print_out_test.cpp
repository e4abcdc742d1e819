// Print-out files: the text the server sends becomes the PDF bytes one character per byte, or is
// refused before anything is written; the file name carries the date and the time; the file goes
// into the documents folder, which is made when missing.
#include "dataset/errors.h"
#include "mobile/platform/PrintOut.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vx;
using namespace vx::ui;

class PrintOutTest : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase() {
        // The documents folder follows HOME when no XDG user-dirs file names another one.
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DOCUMENTS_DIR");
    }

    void bytesOfTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes"); // empty: refused
        QTest::newRow("ascii") << QStringLiteral("%PDF-1.4\n%%EOF") << QByteArray("%PDF-1.4\n%%EOF");
        QTest::newRow("every byte up to 255")
            << QStringLiteral("%PDF-") + QString(QChar(0)) + QChar(0x80) + QChar(0xFF)
            << QByteArray("%PDF-\x00\x80\xFF", 8);
        QTest::newRow("a character above 255") << QStringLiteral("%PDF-ż") << QByteArray();
        QTest::newRow("not a PDF") << QStringLiteral("<html>blad</html>") << QByteArray();
        QTest::newRow("a PDF header later on") << QStringLiteral(" %PDF-1.4") << QByteArray();
    }
    void bytesOfTheText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        if (bytes.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Error, printOutBytes(text));
            return;
        }
        QCOMPARE(printOutBytes(text), bytes);
    }

    void fileNameOfTheMoment_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("name");
        QTest::newRow("afternoon") << QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9))
                                   << QStringLiteral("FR2025-03-0714-05-09.pdf");
        QTest::newRow("midnight") << QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0))
                                  << QStringLiteral("FR2024-12-3100-00-00.pdf");
    }
    void fileNameOfTheMoment() {
        QFETCH(QDateTime, when);
        QFETCH(QString, name);
        QCOMPARE(printOutFileName(when), name);
    }

    // The folder is made when missing; a second print-out in the same second replaces the first.
    void savedIntoTheDocumentsFolder() {
        const QString documents = QDir(home.path()).filePath(QStringLiteral("Documents"));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
        QVERIFY(!QDir(documents).exists());
        const QDateTime when(QDate(2025, 3, 7), QTime(14, 5, 9));
        const QString path = savePrintOut("%PDF-first", when);
        QCOMPARE(path, QDir(documents).filePath(QStringLiteral("FR2025-03-0714-05-09.pdf")));
        QCOMPARE(savePrintOut("%PDF-second", when), path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("%PDF-second"));
        QCOMPARE(QDir(documents).entryList(QDir::Files).size(), 1);
    }

    // File dialogs start in the documents folder: a proposed name lands there, a path stays.
    void dialogsStartInTheDocumentsFolder() {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(startInDocuments({}), documents);
        QCOMPARE(startInDocuments(QStringLiteral("rejestr.csv")), QDir(documents).filePath("rejestr.csv"));
        QCOMPARE(startInDocuments(QStringLiteral("/tmp/x.pdf")), QStringLiteral("/tmp/x.pdf"));
    }

    // Qt's own texts (dialog buttons) speak Polish once Debian's translations are loaded.
    void qtDialogsSpeakPolish() {
        QVERIFY2(loadQtTranslations(), "qtbase_pl.qm of qt6-translations-l10n is installed");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Anuluj"));
        QVERIFY(loadQtTranslations()); // once is enough; again does no harm
    }
};

QTEST_GUILESS_MAIN(PrintOutTest)
#include "print_out_test.moc"
