// The QR scanner against a real vexil-server, opened from the main window's entries and from the
// register. No camera is needed: frames are pushed into the form's video sink the way a camera
// delivers them, rendered from the server's own QR label print-out (Qt PDF, painted on white).
#include "appserver/pdf/labels.h"
#include "appserver/pdf/qrpaint.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/events/FMZdarzenia.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/platform/Toast.h"
#include "mobile/register/FMRejestr.h"
#include "mobile/scanner/DekoderQR.h"
#include "mobile/scanner/FMSkaner.h"
#include "mobile/scanner/ObrazKamery.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/LiveServer.h"
#include "ui_FMListaPic.h"
#include "ui_FMRejestr.h"
#include "ui_FMSkaner.h"
#include "ui_FMStart.h"
#include "ui_FMZdarzenia.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPdfDocument>
#include <QSemaphore>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <ZXing/ReadBarcode.h>
#include <memory>

using namespace vx;

namespace {
constexpr int kWait = 30000;
const QString kHaslo = QStringLiteral("Tajne#Haslo1");
constexpr int kSlup = 7;

QString tag(int inst, int id) {
    return QStringLiteral("R%1-%2").arg(inst, 4, 10, QLatin1Char('0')).arg(id, 4, 10, QLatin1Char('0'));
}

// The first page of a PDF as Qt PDF renders it at 150 dpi, on white.
QImage firstPage(const QByteArray& pdf) {
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.pageCount() < 1) return {};
    return skaner::naBialym(doc.render(0, (doc.pagePointSize(0) * 150 / 72).toSize()));
}

// A camera's 640 × 480 view of the sheet, centred on its first QR code.
QImage frameAroundCode(const QImage& page) {
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    const ZXing::Result r = ZXing::ReadBarcode(view);
    if (!r.isValid()) return {};
    const ZXing::Position& p = r.position();
    const QPoint centre((p[0].x + p[2].x) / 2, (p[0].y + p[2].y) / 2);
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(0xd8, 0xd4, 0xcc)); // the wall behind a label
    QPainter painter(&frame);
    painter.drawImage(QPoint(320 - centre.x(), 240 - centre.y()), page);
    return frame;
}

// The frame as the camera would see it turned or held askew: transformed and laid on the wall.
QImage turned(const QImage& frame, const QTransform& how) {
    const QImage t = frame.convertToFormat(QImage::Format_ARGB32).transformed(how, Qt::SmoothTransformation);
    QImage out(t.size(), QImage::Format_RGB32);
    out.fill(QColor(0xd8, 0xd4, 0xcc));
    QPainter painter(&out);
    painter.drawImage(0, 0, t);
    return out;
}

// A frame showing a QR code of any text, painted by the server's own QR painter.
QImage codeFrame(const QString& text) {
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter painter(&frame);
    pdf::paintQr(painter, QRectF(100, 20, 440, 440), text);
    return frame;
}

// A video frame carrying the picture, as a camera backend hands it to the sink.
QVideoFrame videoFrame(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(argb.size(), QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    for (int y = 0; y < argb.height(); ++y)
        memcpy(frame.bits(0) + y * frame.bytesPerLine(0), argb.constScanLine(y), size_t(argb.width()) * 4);
    frame.unmap();
    return frame;
}

} // namespace

class ScannerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::Surroundings> env; // messages, questions, working folder, locale
    std::unique_ptr<test::LiveServer> server;
    test::ProgramRun run;
    int inst = 0;
    QString login;
    QByteArray labelPdf; // the server's QR label print-out of column kSlup
    QStringList picked;  // the files the dialogs answer, in turn

    Ui::TfrmSkaner& u() { return frmSkaner->form(); }

    void signIn(bool camera = true) {
        ustawKamere(camera);
        login = QStringLiteral("skaner@firma.pl");
        inst = server->createAccount(login, kHaslo);
        QVERIFY(inst > 0);
        server->exec(
            QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, datamtz, "
                           "akt, typ) VALUES (?, ?, '00007-2024', 'Kraków', 'Długa 5', ?, '0', 'Walec')"),
            {inst, kSlup, QDate(2024, 5, 1)});
        run.port = server->port();
        run.storeSettings(login, kHaslo);
        QVERIFY(run.start());
        QVERIFY(WynikLogowania >= 0);
        // The label exactly as the register's "Kody QR" fetches it.
        const QString text =
            run.form->serverMethodsClient()->WydrukQR(QString::number(inst), QString::number(kSlup));
        labelPdf = ui::printOutBytes(text);
        QVERIFY(labelPdf.startsWith("%PDF-"));
        env->toasts.clear();
    }

    // Opens the scanner through a main-window entry; it waits for frames.
    void openScanner(QAction* entry) {
        QVERIFY(entry->isEnabled());
        entry->trigger();
        QVERIFY(frmSkaner);
        QVERIFY(frmSkaner->isVisible());
        QVERIFY(frmSkaner->skanuje());
        QCOMPARE(ScanResultState, qint8(0));
        QVERIFY(ScanResultText.isEmpty());
    }

    // Pushes the frame n times through the sink and lets the queued frames arrive.
    // (A sink reports a frame only when it differs from the last one: each push is a new frame.)
    void feed(const QImage& image, int n) {
        const int before = frmSkaner->klatki();
        for (int i = 0; i < n; ++i) {
            const QVideoFrame frame = videoFrame(image);
            QVERIFY(frame.isValid());
            frmSkaner->ujscie()->setVideoFrame(frame);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!frmSkaner || !frmSkaner->isVisible() || frmSkaner->klatki() >= before + n ||
                                     frmSkaner->skanowanieTrwa() || frmSkaner->zadania()->busy(),
                                 kWait);
    }

    QImage labelFrame() { return frameAroundCode(firstPage(labelPdf)); }

    void waitRegisterOn(int id) {
        QTRY_VERIFY_WITH_TIMEOUT(frmRejestr && frmRejestr->isVisible() &&
                                     frmRejestr->form().tcRejestr->currentWidget() ==
                                         frmRejestr->form().tiView,
                                 kWait);
        QCOMPARE(frmRejestr->widokIdRsr(), id);
        QCOMPARE(frmRejestr->form().lbvNumerID->text(), QStringLiteral("00007-2024"));
    }

private slots:
    void initTestCase() {
        TfrmSkaner::setWyborPliku(
            [this](QWidget*) { return picked.isEmpty() ? QString() : picked.takeFirst(); });
        TfrmListaPic::setWyborPliku([this](QWidget*, const QString&, const QString&, const QString&, bool) {
            return picked.isEmpty() ? QString() : picked.takeFirst();
        });
    }

    void init() {
        picked.clear();
        env = std::make_unique<test::Surroundings>();
        server = std::make_unique<test::LiveServer>();
    }

    void cleanup() {
        TfrmSkaner::setDekoder(nullptr);
        for (QWidget* w : {static_cast<QWidget*>(frmSkaner), static_cast<QWidget*>(frmRejestr),
                           static_cast<QWidget*>(frmListaPic), static_cast<QWidget*>(frmZdarzenia)}) {
            QPointer<QWidget> form = w;
            if (form) form->close();
            QTRY_VERIFY(form.isNull());
        }
        run.end();
        server.reset();
        ustawKamere(std::nullopt);
        env.reset();
    }

    // The label of the server's print-out, seen by the camera straight, turned a quarter and held
    // askew, is read on the fourth frame: only every fourth frame is decoded. The scanner hides,
    // hands the tag over, confirms the column the server names and opens the register on it.
    void readsLabelWithinFourFrames_data() {
        QTest::addColumn<QTransform>("how");
        QTest::newRow("straight") << QTransform();
        QTest::newRow("quarter turn") << QTransform().rotate(90);
        QTest::newRow("askew") << QTransform().rotate(7).shear(0.12, 0.04);
    }
    void readsLabelWithinFourFrames() {
        QFETCH(QTransform, how);
        signIn();
        openScanner(run.form->akcja(QStringLiteral("acSkanerQR")));
        QSignalSpy signal(frmSkaner, &TfrmSkaner::kodOdczytany);
        const QImage frame = turned(labelFrame(), how);
        QVERIFY(!frame.isNull());

        feed(frame, 3);
        QCOMPARE(frmSkaner->dekodowania(), 0); // frames 1 to 3 are only shown
        QCOMPARE(frmSkaner->form().imgCamera->obraz().size(), frame.size());
        feed(frame, 1);
        QCOMPARE(frmSkaner->dekodowania(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(1), kWait);
        QCOMPARE(ScanResultText, tag(inst, kSlup));
        QVERIFY(!frmSkaner->isVisible());
        QVERIFY(!frmSkaner->skanuje()); // camera and line stopped
        QVERIFY(!frmSkaner->form().imgCamera->liniaBiegnie());
        QCOMPARE(signal.count(), 1);
        QCOMPARE(signal.at(0).at(0).toString(), tag(inst, kSlup));
        QCOMPARE(env->toasts, QStringList{QStringLiteral("Odczytano kod: Słup 00007-2024, Kraków, Długa 5")});
        waitRegisterOn(kSlup);
    }

    // Back before a read leaves state 2 and no text; opening again starts over at state 0; a read
    // with ScanTakeResult leaves the torch as it was, one without it turns the torch off, stops
    // the scan and enables "Skanuj".
    void stateAndTorch() {
        signIn();
        openScanner(run.form->akcja(QStringLiteral("acSkanerQR")));
        QTest::keyClick(frmSkaner, Qt::Key_Escape);
        QCOMPARE(ScanResultState, qint8(2));
        QVERIFY(ScanResultText.isEmpty());
        QVERIFY(frmSkaner); // hidden, not freed
        QVERIFY(!frmSkaner->isVisible());
        QVERIFY(!frmSkaner->skanuje());

        QPointer<TfrmSkaner> same = frmSkaner;
        openScanner(run.form->akcja(QStringLiteral("acSkanerQR")));
        QCOMPARE(frmSkaner, same.data());

        u().swLatarka->setChecked(true);
        feed(labelFrame(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(1), kWait);
        QVERIFY(u().swLatarka->isChecked());
        waitRegisterOn(kSlup);

        openScanner(run.form->akcja(QStringLiteral("acSkanerQR")));
        QVERIFY(ScanResultText.isEmpty());
        ScanTakeResult = false;
        u().swLatarka->setChecked(true);
        QVERIFY(!frmSkaner->acSkanuj->isEnabled());
        feed(labelFrame(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(2), kWait);
        QVERIFY(!u().swLatarka->isChecked());
        QVERIFY(ScanResultText.isEmpty());
        QVERIFY(frmSkaner->isVisible());
        QVERIFY(!frmSkaner->skanuje());
        // "Skanuj" is enabled again (an action shown only with a camera counts as enabled only then).
        QCOMPARE(frmSkaner->acSkanuj->isEnabled(), frmSkaner->maKamere());
    }

    // Codes that open nothing are reported in the status label and scanning goes on: the next
    // good label is still read.
    void refusedCodes_data() {
        QTest::addColumn<QString>("code");     // %1: the signed-in tenant
        QTest::addColumn<QString>("expected"); // the status label
        QTest::newRow("another tenant's label")
            << QStringLiteral("other") << QStringLiteral("Kod należy do innego konta: %1");
        QTest::newRow("not a column tag")
            << QStringLiteral("https://example.com/slup/7") << QStringLiteral("To nie jest kod słupa: %1");
        QTest::newRow("a column the register does not hold")
            << QStringLiteral("R%1-0999") << QStringLiteral("Brak słupa o kluczu 999");
        QTest::newRow("longer than 1 KB")
            << QStringLiteral("R%1-0007") + QString(1100, u'x')
            << QStringLiteral("Pominięto odczytany kod: jest dłuższy niż 1 KB.");
    }
    void refusedCodes() {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        signIn();
        QImage frame;
        if (code == u"other") {
            // Another tenant's real label, from the server's label renderer.
            const int other = server->createAccount(QStringLiteral("inna@firma.pl"), kHaslo);
            QVERIFY(other != inst);
            code = tag(other, kSlup);
            pdf::ColumnLabel label{other, kSlup, QStringLiteral("00007-2024"), QStringLiteral("Kraków"),
                                   QStringLiteral("Długa 5")};
            frame = frameAroundCode(firstPage(pdf::renderLabelSheet(label, {})));
        } else {
            code = code.arg(inst, 4, 10, QLatin1Char('0'));
            frame = codeFrame(code);
        }
        QVERIFY(!frame.isNull());
        openScanner(run.form->akcja(QStringLiteral("acSkanerQR")));
        feed(frame, 4);
        const QString status = expected.contains(u"%1") ? expected.arg(code) : expected;
        QTRY_COMPARE_WITH_TIMEOUT(u().lblScanStatus->text(), status, kWait);
        QCOMPARE(ScanResultState, qint8(0));
        QVERIFY(ScanResultText.isEmpty());
        QVERIFY(frmSkaner->isVisible());
        QVERIFY(!frmRejestr);

        feed(labelFrame(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(1), kWait);
        waitRegisterOn(kSlup);
    }

    // The camera's thread hands frames over without waiting: it finishes pushing while the UI
    // thread is busy elsewhere. Closing the form while a decode runs frees it; the decode ends on
    // its own copy and its result reaches nobody. Never two decodes at once.
    void framesAndClosingDuringDecode() {
        signIn();
        openScanner(run.form->akcja(QStringLiteral("acSkanerQR")));
        auto gate = std::make_shared<QSemaphore>();
        TfrmSkaner::setDekoder([gate](const QImage& image) {
            gate->acquire();
            return skaner::dekoduj(image);
        });
        QList<QVideoFrame> frames;
        for (int i = 0; i < 12; ++i)
            frames << videoFrame(labelFrame());
        QVideoSink* sink = frmSkaner->ujscie();
        std::unique_ptr<QThread> camera(QThread::create([sink, frames] {
            for (const QVideoFrame& frame : frames)
                sink->setVideoFrame(frame);
        }));
        camera->start();
        QVERIFY2(camera->wait(5000), "the camera's thread waited for the UI thread"); // no events run here
        QTRY_VERIFY_WITH_TIMEOUT(frmSkaner->klatki() >= 4 && frmSkaner->skanowanieTrwa(), kWait);
        QCoreApplication::processEvents();     // the camera thread ended: every frame it sent is here
        QCOMPARE(frmSkaner->dekodowania(), 1); // the later frames were shown, not decoded

        QPointer<TfrmSkaner> form = frmSkaner;
        form->close();
        QTRY_VERIFY(form.isNull());
        QVERIFY(!frmSkaner);
        QCOMPARE(ScanResultState, qint8(2));
        gate->release(10);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kWait));
        QCoreApplication::processEvents(); // the decode's queued result, dropped
        QCOMPARE(ScanResultState, qint8(2));
        QVERIFY(!frmRejestr);
        QVERIFY(env->toasts.isEmpty());
    }

    // "Wczytaj kod z obrazu…", offered with or without a camera, reads the label from a file (the
    // label PDF itself, or a photo of the label) and opens the register on that column; from the
    // register it shows the column there. A file without a code says so and waits for another.
    void codeFromFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("fromRegister");
        QTest::newRow("label PDF, main window") << QStringLiteral("etykieta.pdf") << false;
        QTest::newRow("photo, main window") << QStringLiteral("zdjecie.jpg") << false;
        QTest::newRow("photo, register") << QStringLiteral("zdjecie.jpg") << true;
    }
    void codeFromFile() {
        QFETCH(QString, file);
        QFETCH(bool, fromRegister);
        signIn(false);
        Ui::TfrmStart& s = run.form->form();
        QVERIFY(run.form->wejscieStartu(QStringLiteral("acSkanerQR"))->isHidden());
        QVERIFY(run.form->wejscieStartu(QStringLiteral("acNowyRejestrZD"))->isHidden());
        QVERIFY(run.form->wejscieStartu(QStringLiteral("acNowyZalacznik"))->isHidden());
        QVERIFY(!run.form->wejscieStartu(QStringLiteral("acKodZObrazu"))->isHidden());

        const QString path = QDir(env->work.path()).filePath(file);
        if (file.endsWith(u".pdf")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(labelPdf);
        } else {
            QVERIFY(turned(labelFrame(), QTransform().rotate(90)).save(path, "JPG", 85));
        }
        const QString blank = QDir(env->work.path()).filePath(QStringLiteral("pusty.png"));
        QImage empty(400, 300, QImage::Format_RGB32);
        empty.fill(Qt::white);
        QVERIFY(empty.save(blank));
        picked = {blank, path};

        QAction* entry = run.form->akcja(QStringLiteral("acKodZObrazu"));
        if (fromRegister) {
            run.form->akcja(QStringLiteral("acRejestr"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(frmRejestr && !frmRejestr->zadania()->busy(), kWait);
            QVERIFY(frmRejestr->acSkaner->isVisible() == false);
            QVERIFY(!frmRejestr->form().cbKodZObrazu->isHidden());
            entry = frmRejestr->acKodZObrazu;
        }
        QVERIFY(entry->isEnabled());
        entry->trigger();
        QVERIFY(frmSkaner);
        QVERIFY(!frmSkaner->skanuje()); // no camera started for a file
        QTRY_COMPARE_WITH_TIMEOUT(u().lblScanStatus->text(),
                                  QStringLiteral("Nie znaleziono kodu w pliku pusty.png."), kWait);
        QCOMPARE(ScanResultState, qint8(0));
        frmSkaner->acZObrazu->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(1), kWait);
        QCOMPARE(ScanResultText, tag(inst, kSlup));
        waitRegisterOn(kSlup);
    }

    // A picture with several codes: the codes of one column (its label page: the column's code
    // and its equipment codes) open it, an equipment code on that equipment row; codes of several
    // columns offer the list to choose from; codes of no column of this firm are left out of it.
    void severalCodesOnOnePicture_data() {
        QTest::addColumn<QStringList>("codes"); // %1: the tenant, 4 digits
        QTest::addColumn<QString>("heading");   // the list's heading; empty: no list
        QTest::addColumn<int>("column");        // opened (after choosing the last row of a list)
        QTest::addColumn<int>("equipment");     // the equipment row selected there; 0: none
        QTest::newRow("label page: column and its equipment")
            << QStringList{QStringLiteral("W%1-0007-0003-0002"), QStringLiteral("R%1-0007")} << QString() << 7
            << 0;
        QTest::newRow("an equipment code alone")
            << QStringList{QStringLiteral("W%1-0007-0004-0002")} << QString() << 7 << 4;
        QTest::newRow("a sheet of two columns and a foreign code")
            << QStringList{QStringLiteral("R%1-0007"), QStringLiteral("https://example.com/x"),
                           QStringLiteral("W%1-0007-0003-0002"), QStringLiteral("R%1-0008")}
            << QStringLiteral("Na obrazie są 4 kody") << 8 << 0;
    }
    void severalCodesOnOnePicture() {
        QFETCH(QStringList, codes);
        QFETCH(QString, heading);
        QFETCH(int, column);
        QFETCH(int, equipment);
        signIn(false);
        server->exec(QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid, miejscowosc, ulica, akt) "
                                    "VALUES (?, 8, '00008-2024', 'Kraków', 'Krótka 1', '0')"),
                     {inst});
        server->exec(
            QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa, akt) VALUES (?, 2, 'Oprawa', '0')"),
            {inst});
        for (int lwp : {3, 4})
            server->exec(QStringLiteral("INSERT INTO lwp (id_inst, id_lwp, id_kwp, id_rsr, ilosc) "
                                        "VALUES (?, ?, 2, 7, 1)"),
                         {inst, lwp});
        // The codes in a row, as a label sheet sets them.
        QImage sheet(300 * int(codes.size()) + 40, 340, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        {
            QPainter p(&sheet);
            for (int i = 0; i < codes.size(); ++i) {
                QString text = codes[i];
                if (text.contains(u'%')) text = text.arg(inst, 4, 10, QLatin1Char('0'));
                pdf::paintQr(p, QRectF(20 + 300 * i, 20, 280, 280), text);
            }
        }
        const QString path = QDir(env->work.path()).filePath(QStringLiteral("arkusz.png"));
        QVERIFY(sheet.save(path));
        picked = {path};
        run.form->akcja(QStringLiteral("acKodZObrazu"))->trigger();
        QVERIFY(frmSkaner);
        if (!heading.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(frmSkaner->lvKody->isVisible(), kWait);
            QCOMPARE(frmSkaner->lblKody->text(), heading);
            QCOMPARE(ScanResultState, qint8(0)); // nothing opened before the choice
            QStringList rows;
            for (int i = 0; i < frmSkaner->lvKody->count(); ++i)
                rows << frmSkaner->lvKody->item(i)->text();
            QCOMPARE(rows,
                     (QStringList{QStringLiteral("Słup 00007-2024, Kraków, Długa 5"),
                                  QStringLiteral("Słup 00007-2024, Kraków, Długa 5; wyposażenie: Oprawa"),
                                  QStringLiteral("Słup 00008-2024, Kraków, Krótka 1")}));
            frmSkaner->lvKody->setCurrentRow(2);
            QTest::keyClick(frmSkaner->lvKody, Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(1), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            frmRejestr && frmRejestr->isVisible() && frmRejestr->widokIdRsr() == column &&
                frmRejestr->listaPozycji()->isAttached() && !frmRejestr->zadania()->busy(),
            kWait);
        ui::TableModel* rows = frmRejestr->listaPozycji();
        QTRY_VERIFY_WITH_TIMEOUT(rows->isAttached() && rows->table()->isOpen() &&
                                     rows->table()->recordCount() == (column == 7 ? 2 : 0),
                                 kWait);
        if (equipment > 0) {
            QCOMPARE(rows->table()->current().asInteger(u"ID_LWP"), equipment);
            QCOMPARE(frmRejestr->form().lvPozPodz->currentIndex().data(ui::KeyRole).toInt(), equipment);
        }
    }

    // A label read while the register's edit page holds typed text asks first: "Nie" keeps the
    // page and the text, "Tak" shows the column read. The register offers its camera button
    // where there is a camera.
    void readWhileEditingAsks() {
        signIn();
        const QString path = QDir(env->work.path()).filePath(QStringLiteral("etykieta.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(labelPdf);
        f.close();

        run.form->akcja(QStringLiteral("acRejestr"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(frmRejestr && !frmRejestr->zadania()->busy(), kWait);
        QVERIFY(frmRejestr->acSkaner->isVisible());
        QVERIFY(frmRejestr->acSkaner->isEnabled());
        frmRejestr->acDodaj->trigger();
        Ui::TfrmRejestr& r = frmRejestr->form();
        QTRY_VERIFY_WITH_TIMEOUT(r.tcRejestr->currentWidget() == r.tiEdycja && !frmRejestr->zadania()->busy(),
                                 kWait);
        test::typeText(r.edMiejscowosc, QStringLiteral("Łódź"));

        for (bool answer : {false, true}) {
            env->answer = answer;
            picked = {path};
            env->questions.clear();
            env->destructive.clear();
            run.form->akcja(QStringLiteral("acKodZObrazu"))->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(1), kWait);
            QTRY_COMPARE_WITH_TIMEOUT(env->questions.size(), 1, kWait);
            QCOMPARE(env->questions.first(),
                     QStringLiteral("Przerwać edycję? Wprowadzone zmiany nie zostaną zapisane."));
            QCOMPARE(env->destructive, env->questions); // discarding is asked as destructive
            if (!answer) {
                ui::waitForTasks(); // every task ended and handed over: nothing more is coming
                QCoreApplication::processEvents();
                QCOMPARE(r.tcRejestr->currentWidget(), r.tiEdycja);
                QCOMPARE(r.edMiejscowosc->text(), QStringLiteral("Łódź"));
            }
        }
        waitRegisterOn(kSlup);
        QCOMPARE(frmRejestr->oper(), TOper::opNone);
    }

    // "Dodaj zdarzenie": the column read opens its events on a new event of that column.
    void scanToAddEvent() {
        signIn();
        Ui::TfrmStart& s = run.form->form();
        QVERIFY(!run.form->wejscieStartu(QStringLiteral("acNowyRejestrZD"))->isHidden());
        openScanner(run.form->akcja(QStringLiteral("acNowyRejestrZD")));
        feed(labelFrame(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(1), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            frmZdarzenia && frmZdarzenia->isVisible() && frmZdarzenia->Oper() == TOper::opAppend, kWait);
        QCOMPARE(frmZdarzenia->IdRsr(), kSlup);
        QCOMPARE(frmZdarzenia->PolaRZD().ID_RSR, kSlup);
        QCOMPARE(frmZdarzenia->form().tcZdarzenia->currentWidget(), frmZdarzenia->form().tiEdycja);
        QCOMPARE(frmZdarzenia->form().lbiNaglowek->text(), QStringLiteral("Nowe zdarzenie"));
        QVERIFY(!frmRejestr);
    }

    // "Dodaj załącznik": the column read opens its attachments on a new picture.
    void scanToAddPicture() {
        signIn();
        Ui::TfrmStart& s = run.form->form();
        QVERIFY(!run.form->wejscieStartu(QStringLiteral("acSkanerQR"))->isHidden());
        QVERIFY(!run.form->wejscieStartu(QStringLiteral("acNowyZalacznik"))->isHidden());

        const QString photo = QDir(env->work.path()).filePath(QStringLiteral("slup.jpg"));
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor(0x40, 0x80, 0xc0));
        QVERIFY(picture.save(photo));
        picked = {photo};
        openScanner(run.form->akcja(QStringLiteral("acNowyZalacznik")));
        feed(labelFrame(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(ScanResultState, qint8(1), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(frmListaPic && frmListaPic->isVisible(), kWait);
        QCOMPARE(frmListaPic->ID(), kSlup);
        QCOMPARE(frmListaPic->TypViewPic(), TTypViewPic::tvpRejestr);
        QTRY_COMPARE_WITH_TIMEOUT(frmListaPic->Oper(), TOper::opAppend, kWait);
        QCOMPARE(frmListaPic->form().lbiNaglowek->text(), QStringLiteral("Nowy rysunek"));
        QCOMPARE(frmListaPic->PolaPIC().ID_RSR, kSlup);
        QVERIFY(!frmRejestr);
    }
};

QTEST_MAIN(ScannerTest)
#include "scanner_test.moc"
