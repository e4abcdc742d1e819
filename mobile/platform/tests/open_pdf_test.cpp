// The document opener with a real print-out: a QR label sheet of a column made by a real
// vexil-server opens in its own window and renders a page with ink on it; a missing file, a file
// Qt PDF cannot read, and the windows' closing (back button, Escape, the main window).
#include "dataset/errors.h"
#include "mobile/core/RestConnection.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/start/tests/LiveServer.h"
#include "wire/wire.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPointer>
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
        const QString login = QStringLiteral("etykiety@firma.pl");
        const QString haslo = QStringLiteral("Tajne#Haslo1");
        const int idInst = server.createAccount(login, haslo);
        QVERIFY(idInst > 0);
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
        QVERIFY(client.Logowanie(wire::kAppId, login, haslo, dataEx) >= 0);
        const QString text = client.WydrukQR(QString::number(idInst), QStringLiteral("1"));
        QByteArray pdf;
        for (QChar ch : text) {
            QVERIFY(ch.unicode() <= 0xFF);
            pdf.append(char(ch.unicode()));
        }
        QVERIFY(pdf.startsWith("%PDF-"));
        const QString path = dir.filePath(QStringLiteral("FR20251212101500.pdf"));
        write(path, pdf);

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
