// The document opener with a real print-out: a QR label sheet of a column made by a real
// vexil-server opens in its own window and renders a page with ink on it; a missing file, a file
// Qt PDF cannot read, and the windows' closing (back button, Escape, the main window).
#include "dataset/errors.h"
#include "mobile/core/RestConnection.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/PdfPrint.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/start/tests/LiveServer.h"
#include "wire/wire.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace vx;

namespace {

constexpr int kWait = 30000;

// Dark pixels of an image painted on white (a rendered PDF page is transparent where blank).
int inkOf(const QImage& page) {
    QImage white(page.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter(&white).drawImage(0, 0, page);
    int ink = 0;
    for (int y = 0; y < white.height(); ++y)
        for (int x = 0; x < white.width(); ++x)
            ink += qGray(white.pixel(x, y)) < 128;
    return ink;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class OpenPdfTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QStringList toasts;

    static QList<TfrmDokument*> windows() {
        QList<TfrmDokument*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfrmDokument*>(w); d && d->isVisible()) out << d;
        return out;
    }

    // A QR label sheet of one column, made by a real server, as the register saves it.
    QString labelSheet(test::LiveServer& server) {
        const QString login = QStringLiteral("etykiety@firma.pl");
        const QString haslo = QStringLiteral("Tajne#Haslo1");
        const int idInst = server.createAccount(login, haslo);
        if (idInst <= 0) return {};
        server.exec(QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, akt) "
                                   "VALUES (?, 1, '00042-2025', 'Łódź', 'Piotrkowska 1', '0')"),
                    {idInst});
        RestConnection conn;
        conn.setHost(QStringLiteral("127.0.0.1"));
        conn.setPort(server.port());
        conn.setCredential(QString::fromLatin1(wire::kCredentialUser),
                           QString::fromLatin1(wire::kCredentialPassword));
        TServerMethodsClient client(conn, false);
        QString dataEx;
        if (client.Logowanie(wire::kAppId, login, haslo, dataEx) < 0) return {};
        const QString text = client.WydrukQR(QString::number(idInst), QStringLiteral("1"));
        QByteArray pdf;
        for (QChar ch : text) {
            if (ch.unicode() > 0xFF) return {};
            pdf.append(char(ch.unicode()));
        }
        if (!pdf.startsWith("%PDF-")) return {};
        const QString path = dir.filePath(QStringLiteral("FR20251212101500.pdf"));
        write(path, pdf);
        return path;
    }

private slots:
    void init() {
        toasts.clear();
        ui::setToastSink([this](const QString& m) { toasts << m; });
    }
    void cleanup() {
        for (TfrmDokument* w : windows())
            w->close();
        QTRY_VERIFY(windows().isEmpty());
        TOpenPDF::setSystemOpener({});
        ui::setToastSink(nullptr);
    }

    void aLabelSheetOfTheServerOpensAndRenders() {
        test::LiveServer server;
        const QString path = labelSheet(server);
        QVERIFY(!path.isEmpty());

        QPointer<QWidget> shown = TOpenPDF::Open(path);
        auto* window = qobject_cast<TfrmDokument*>(shown.data());
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->document()->status(), QPdfDocument::Status::Ready);
        QVERIFY(window->document()->pageCount() >= 1);
        const QSizeF points = window->document()->pagePointSize(0);
        const QImage page = window->document()->render(0, (points * 1.5).toSize());
        QVERIFY2(inkOf(page) > 2000, "the label sheet has its codes and texts on the page");
        // The view shows it too, once it has drawn the page.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(inkOf(window->view()->viewport()->grab().toImage()) > 500, kWait);
        QVERIFY(toasts.isEmpty());
    }

    // "Drukuj…" prints every page through the printer the dialog set up, each rendered at the
    // printer's resolution (read back from the printed PDF: its page images and their ink);
    // "Zapisz jako…" copies the file; "Otwórz w innym programie" hands it to the system.
    void aPrintOutPrintsSavesAndGoesToAnotherProgram() {
        test::LiveServer server;
        const QString path = labelSheet(server);
        QVERIFY(!path.isEmpty());
        auto* window = qobject_cast<TfrmDokument*>(TOpenPDF::Open(path));
        QVERIFY(window);
        auto button = [&](const char* name) {
            return window->findChild<QToolButton*>(QString::fromLatin1(name));
        };
        QCOMPARE(button("btnDrukuj")->text(), QStringLiteral("Drukuj…"));

        const QString printed = dir.filePath(QStringLiteral("drukarka.pdf"));
        int asked = 0;
        ui::setPrintDialogSink([&](QPrinter& printer) {
            ++asked;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            printer.setResolution(300);
            printer.setPageSize(QPageSize(QPageSize::A4));
            return true;
        });
        QTest::mouseClick(button("btnDrukuj"), Qt::LeftButton);
        ui::setPrintDialogSink({});
        QCOMPARE(asked, 1);
        QVERIFY(toasts.isEmpty());
        QPdfDocument back;
        QCOMPARE(back.load(printed), QPdfDocument::Error::None);
        QCOMPARE(back.pageCount(), window->document()->pageCount());
        const QSizeF points = back.pagePointSize(0);
        QVERIFY2(inkOf(back.render(0, (points * 1.5).toSize())) > 2000,
                 "the printed page carries the labels");
        // The page went to the printer as a picture of the printer's resolution, not a screen's.
        QProcess images;
        images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), printed});
        QVERIFY(images.waitForFinished(kWait));
        const QStringList rows = QString::fromUtf8(images.readAllStandardOutput()).split(u'\n');
        QVERIFY2(rows.size() > 2, qPrintable(rows.join(u'\n')));
        const QStringList first = rows[2].simplified().split(u' ');
        const QSizeF source = window->document()->pagePointSize(0);
        QVERIFY2(first.size() > 4 && first[3].toInt() >= int(source.width() / 72 * 300 * 0.98),
                 qPrintable(rows[2]));

        const QString copy = dir.filePath(QStringLiteral("kopia/etykiety.pdf"));
        QDir().mkpath(dir.filePath(QStringLiteral("kopia")));
        QString proposed;
        ui::setSaveFileSink([&](const QString& proposal) {
            proposed = proposal;
            return copy;
        });
        QTest::mouseClick(button("btnZapiszJako"), Qt::LeftButton);
        ui::setSaveFileSink({});
        QCOMPARE(proposed, QStringLiteral("FR20251212101500.pdf"));
        QFile a(path), b(copy);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll(), a.readAll());

        for (bool opens : {true, false}) {
            QList<QUrl> handed;
            TOpenPDF::setSystemOpener([&](const QUrl& u) {
                handed << u;
                return opens;
            });
            toasts.clear();
            QTest::mouseClick(button("btnOtworzWInnym"), Qt::LeftButton);
            QCOMPARE(handed, QList<QUrl>{QUrl::fromLocalFile(path)});
            QCOMPARE(toasts.size(), opens ? 0 : 1);
        }
    }

    // The window opens centred on the window it came from, tall enough for a whole page, which
    // the view shows whole; Escape closes it with the focus anywhere in it, and the focus goes
    // back to the window it came from.
    void theWindowShowsAWholePageCentredAndHandsTheFocusBack() {
        const QString path = dir.filePath(QStringLiteral("strona.pdf"));
        {
            QPdfWriter w(path);
            w.setPageSize(QPageSize(QPageSize::A4));
            QPainter p(&w);
            p.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
        }
        auto* main = new QWidget;
        main->setGeometry(100, 80, 500, 400);
        ui::setMainWindow(main);
        main->show();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QPointer<TfrmDokument> window = qobject_cast<TfrmDokument*>(TOpenPDF::Open(path));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(window->view()->zoomMode(), QPdfView::ZoomMode::FitInView);
        const QRect area = window->screen()->availableGeometry();
        QVERIFY2(window->height() >= area.height() * 8 / 10, qPrintable(QString::number(window->height())));
        const QPoint off = window->frameGeometry().center() - main->frameGeometry().center();
        if (area.contains(
                QRect(main->frameGeometry().center() - QPoint(window->width(), window->height()) / 2,
                      window->frameGeometry().size())))
            QVERIFY2(off.manhattanLength() <= 4,
                     qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        // As wide as an A4 page of that height needs, not the old fixed 800 pixels.
        const double pageAspect = 210.0 / 297.0;
        QVERIFY2(window->width() < window->height() * pageAspect + 80,
                 qPrintable(QString::number(window->width())));

        QWidget* print = window->findChild<QToolButton*>(QStringLiteral("btnDrukuj"));
        print->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(window.isNull());
        QTRY_COMPARE(QApplication::activeWindow(), main);
        delete main;
        ui::setMainWindow(nullptr);
    }

    void aMissingFileIsAnErrorAndShowsNoWindow() {
        const QString path = dir.filePath(QStringLiteral("brak/FR1.pdf"));
        try {
            TOpenPDF::Open(path);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Plik nieistnieje.\r\n") + path);
        }
        QVERIFY(windows().isEmpty());
    }

    void aFileQtPdfCannotReadGoesToTheDefaultApplication_data() {
        QTest::addColumn<bool>("systemOpens");
        QTest::newRow("the default application opens it") << true;
        QTest::newRow("nothing opens it") << false;
    }
    void aFileQtPdfCannotReadGoesToTheDefaultApplication() {
        QFETCH(bool, systemOpens);
        const QString path = dir.filePath(QStringLiteral("notatka.pdf"));
        write(path, "to nie jest PDF");
        QList<QUrl> asked;
        TOpenPDF::setSystemOpener([&](const QUrl& u) {
            asked << u;
            return systemOpens;
        });
        QCOMPARE(TOpenPDF::Open(path), nullptr);
        QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(windows().isEmpty());
        if (systemOpens) {
            QVERIFY(toasts.isEmpty());
        } else {
            QCOMPARE(toasts.size(), 1);
            QVERIFY(toasts.first().contains(path));
        }
    }

    // Two print-outs give two windows; Escape and "Wstecz" close one each; the rest closes with
    // the main window.
    void windowsCloseOneByOneAndWithTheMainWindow() {
        const QString path = dir.filePath(QStringLiteral("czarny.pdf"));
        {
            QPdfWriter w(path);
            QPainter p(&w);
            p.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
        }
        auto* main = new QWidget;
        ui::setMainWindow(main);
        QPointer<QWidget> a = TOpenPDF::Open(path), b = TOpenPDF::Open(path), c = TOpenPDF::Open(path);
        QVERIFY(a && b && c && a != b);
        QCOMPARE(windows().size(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(a));
        QTest::keyClick(a, Qt::Key_Escape);
        QTRY_VERIFY(a.isNull());
        QVERIFY(b && b->isVisible());
        auto* back = b->findChild<QToolButton*>(QStringLiteral("backtoolbutton"));
        QCOMPARE(back->text(), QStringLiteral("Wstecz"));
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_VERIFY(b.isNull());
        QVERIFY(c && c->isVisible());
        delete main;
        QTRY_VERIFY(c.isNull());
        ui::setMainWindow(nullptr);
    }
};

int main(int argc, char** argv) {
    // The documents folder of the run lies in a folder of its own, not in the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    OpenPdfTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "open_pdf_test.moc"
