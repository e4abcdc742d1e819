// The attachments screen against a real vexil-server, signed in through the main window: pictures
// of a column (added, edited without touching the stored bytes, viewed, copied, saved, searched,
// deleted), documents of a catalogue card (stored without their extension, written back into the
// documents folder and opened, refused when their kind is unknown or they are too large), the
// attachment of an event and its picture in the event report, a failed save followed by working
// edits, remarks stored line by line, the screen turning to another owner, a failed load, and
// access levels. The file names, thumbnail sizes and GPS text first, on their own.
#include "dataset/errors.h"
#include "mobile/attachments/FMListaPic.h"
#include "mobile/binding/ListDelegate.h"
#include "mobile/binding/TableModel.h"
#include "mobile/core/FNTabela.h"
#include "mobile/core/RestConnection.h"
#include "mobile/platform/FormTasks.h"
#include "mobile/platform/InputMarker.h"
#include "mobile/platform/OpenPDF.h"
#include "mobile/platform/Toast.h"
#include "mobile/server/ClientClassesUnit1.h"
#include "mobile/server/ClientModuleUnit1.h"
#include "mobile/start/FMStart.h"
#include "mobile/start/tests/ScreenDriver.h"
#include "ui_FMListaPic.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

using namespace vx;
using test::ScreenDriver;

namespace {

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture with something to see: a red field with a blue bar, so scaling keeps its colours.
QImage picture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(220, 20, 20));
    QPainter(&img).fillRect(QRect(0, 0, w / 4, h), QColor(20, 20, 200));
    return img;
}

QSize sizeOf(const QByteArray& bytes) {
    return zalaczniki::dekoduj(bytes).size();
}

// CRC-32 of PNG chunks (so a doctored header is still a well-formed one).
quint32 crc32(const QByteArray& bytes) {
    quint32 c = 0xffffffffu;
    for (char ch : bytes) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

bool isJpeg(const QByteArray& bytes) {
    return bytes.startsWith("\xFF\xD8\xFF");
}

} // namespace

class AttachmentsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenDriver> d; // the server, the program, messages and questions
    QList<QUrl> opened;
    bool systemOpens = true;
    QString picked;      // what the file dialog answers
    QStringList dialogs; // the dialogs' titles, in order
    QTemporaryDir files;

    static QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
        return path;
    }

    int column(int id) {
        d->server().exec(QStringLiteral("INSERT INTO rsr (id_inst, id_rsr, numerid) VALUES (?, ?, ?)"),
                         {d->tenant(), id, QStringLiteral("S%1").arg(id)});
        return id;
    }
    int card(int id) {
        d->server().exec(QStringLiteral("INSERT INTO kwp (id_inst, id_kwp, nazwa) VALUES (?, ?, ?)"),
                         {d->tenant(), id, QStringLiteral("Oprawa %1").arg(id)});
        return id;
    }
    int event(int id, int idRsr) {
        d->server().exec(QStringLiteral("INSERT INTO rzd (id_inst, id_rzd, id_rsr, id_lzd, nazwa, dataoper) "
                                        "VALUES (?, ?, ?, 2, 'Wymiana oprawy', '2025-03-07')"),
                         {d->tenant(), id, idRsr});
        return id;
    }
    // Picture 1, "widok.jpg", of column 1: a thumbnail only.
    void widokKolumny1() {
        d->server().exec(
            QStringLiteral("INSERT INTO pic (id_inst, id_pic, id_rsr, nazwa, minpic) VALUES (?, 1, 1, "
                           "'widok.jpg', ?)"),
            {d->tenant(), encoded(picture(250, 187), "JPG")});
    }
    QVariant pic(const char* column, int idPic) { return d->stored(QStringLiteral("pic"), column, idPic); }
    // Attachments the server shows: a deleted one stays in its table, in the trash.
    int count(const QString& where = QStringLiteral("1 = 1")) {
        return d->live(QStringLiteral("pic"), where);
    }

    TfrmListaPic* open(int id, TTypViewPic typ) {
        d->open([id, typ] { PokazZalaczniki(test::kontekst(), id, typ); });
        return frmListaPic;
    }
    // Adds the file through "+" and the file dialog, names it and saves; answers the new key.
    int add(TfrmListaPic* f, const QString& path, const QString& name = {}) {
        picked = path;
        d->trigger(f->acDodaj);
        d->idle(f);
        if (f->form().tcListaPic->currentWidget() != f->form().tiEdycja) return 0;
        if (!name.isEmpty()) f->form().edNazwa->setText(name);
        const int before =
            d->server().scalar(QStringLiteral("SELECT COALESCE(MAX(id_pic), 0) FROM pic")).toInt();
        d->trigger(f->acEdOK);
        d->idle(f);
        return d->server().scalar(QStringLiteral("SELECT COALESCE(MAX(id_pic), 0) FROM pic")).toInt() > before
                   ? d->server().scalar(QStringLiteral("SELECT MAX(id_pic) FROM pic")).toInt()
                   : 0;
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        TfrmListaPic::setWyborPliku(
            [this](QWidget*, const QString& title, const QString&, const QString&, bool) {
                dialogs << title;
                return picked;
            });
        TOpenPDF::setSystemOpener([this](const QUrl& url) {
            opened << url;
            return systemOpens;
        });
    }

    void init() {
        d = std::make_unique<ScreenDriver>();
        dialogs.clear();
        opened.clear();
        systemOpens = true;
        QDir(documents()).removeRecursively();
    }

    void cleanup() {
        QVERIFY(test::closeScreen(frmListaPic));
        d.reset();
    }

    // --- on their own -----------------------------------------------------------------------

    void thumbnailSizes_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("thumbnail");
        QTest::newRow("landscape") << QSize(4000, 3000) << QSize(250, 187);
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(187, 250);
        QTest::newRow("square") << QSize(4000, 4000) << QSize(250, 250);
        QTest::newRow("small square grows") << QSize(40, 40) << QSize(250, 250);
        QTest::newRow("hair-thin wide") << QSize(3000, 2) << QSize(250, 1);
        QTest::newRow("hair-thin tall") << QSize(2, 3000) << QSize(1, 250);
    }
    void thumbnailSizes() {
        QFETCH(QSize, source);
        QFETCH(QSize, thumbnail);
        QCOMPARE(zalaczniki::rozmiarMiniatury(source), thumbnail);
        // Made for real from a picture of that size, and once through JPEG.
        const QImage made = zalaczniki::utworzMiniature(picture(source.width(), source.height()));
        QCOMPARE(made.size(), thumbnail);
        QVERIFY(made.pixelColor(made.width() - 1, made.height() / 2).red() > 150);
    }

    void fileNames_data() {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<int>("tz");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::newRow("pdf with dots") << "C:/x/Oferta.2024.pdf" << 5 << "Oferta.2024"
                                       << "Oferta.2024.pdf";
        QTest::newRow("upper case") << "/tmp/RAPORT.TXT" << 6 << "RAPORT"
                                    << "RAPORT.txt";
        QTest::newRow("extension twice") << "/tmp/a.pdf.old.pdf" << 5 << "a.pdf.old"
                                         << "a.pdf.old.pdf";
        QTest::newRow("xlsx") << "/tmp/Plan.xlsx" << 2 << "Plan"
                              << "Plan.xlsx";
        QTest::newRow("xls") << "/tmp/Plan.XLS" << 1 << "Plan"
                             << "Plan.xls";
        QTest::newRow("docx") << "/tmp/Umowa.docx" << 4 << "Umowa"
                              << "Umowa.docx";
        QTest::newRow("doc") << "/tmp/Umowa.Doc" << 3 << "Umowa"
                             << "Umowa.doc";
        QTest::newRow("jpeg is no document") << "/tmp/foto.jpeg" << 0 << "foto"
                                             << "foto.jpg";
        QTest::newRow("no extension") << "/tmp/README" << 0 << "README"
                                      << "README.jpg";
        QTest::newRow("long name keeps to 50")
            << "/tmp/" + QString(60, u'x') + ".pdf" << 5 << QString(50, u'x') << QString(50, u'x') + ".pdf";
    }
    void fileNames() {
        QFETCH(QString, picked);
        QFETCH(int, tz);
        QFETCH(QString, stored);
        QFETCH(QString, written);
        TMListaPic model(nullptr);
        QCOMPARE(int(model.TypPliku(picked)), tz);
        QCOMPARE(zalaczniki::nazwaDokumentu(picked), stored);
        const QString path = model.SciezkaPliku(stored, tz);
        QCOMPARE(QFileInfo(path).fileName(), written);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(documents()).absoluteFilePath());
    }

    // A stored name never leaves the documents folder nor names something the system refuses.
    void safeFileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("step up") << "../x"
                                 << "_x.pdf";
        QTest::newRow("deep step up") << "../../etc/passwd"
                                      << "_._etc_passwd.pdf";
        QTest::newRow("only dots") << ".."
                                   << "zalacznik.pdf";
        QTest::newRow("absolute") << "/tmp/x"
                                  << "_tmp_x.pdf";
        QTest::newRow("windows folder") << "C:\\Users\\x"
                                        << "C__Users_x.pdf";
        QTest::newRow("refused characters") << "a<b>c:d\"e|f?g*h"
                                            << "a_b_c_d_e_f_g_h.pdf";
        QTest::newRow("control character") << QStringLiteral("a\nb") << "a_b.pdf";
        QTest::newRow("device name") << "CON"
                                     << "_CON.pdf";
        QTest::newRow("trailing dot and blank") << "Umowa. "
                                                << "Umowa.pdf";
        QTest::newRow("empty") << ""
                               << "zalacznik.pdf";
        QTest::newRow("Polish letters stay") << "Zażółć gęślą"
                                             << "Zażółć gęślą.pdf";
    }
    void safeFileNames() {
        QFETCH(QString, name);
        QFETCH(QString, written);
        const QString path = TMListaPic(nullptr).SciezkaPliku(name, 5);
        QCOMPARE(QFileInfo(path).fileName(), written);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(documents()).absoluteFilePath());
    }

    void gpsTextIgnoresTheLocale() {
        const QLocale before = QLocale::system();
        MemTable t(QStringLiteral("mtListaPic"));
        t.setFieldDefs(layoutListaPic());
        t.open();
        t.append();
        t.field(u"ID_INST").setAsInteger(1);
        t.field(u"ID_PIC").setAsInteger(1);
        t.field(u"NGPS").setAsFloat(52.2297);
        t.field(u"EGPS").setAsFloat(21.0122);
        t.field(u"UWAGI").setAsString(QStringLiteral("Słup przy szkole"));
        t.post();
        t.append();
        t.field(u"ID_INST").setAsInteger(1);
        t.field(u"ID_PIC").setAsInteger(2);
        t.post();
        t.first();
        QCOMPARE(t.current().asString(u"SGps"), QStringLiteral("52.229700, 21.012200"));
        QCOMPARE(t.current().asString(u"SUwagi"), QStringLiteral("Słup przy szkole"));
        t.next();
        QCOMPARE(t.current().asString(u"SGps"), QString()); // no position: nothing shown
        // The rest of the program still writes Polish numbers.
        QCOMPARE(QLocale().toString(52.5, 'f', 1), QStringLiteral("52,5"));
        QCOMPARE(QLocale::system(), before);
    }

    // --- the screen -----------------------------------------------------------------------------

    void picturesOfAColumn() {
        d->signIn(QStringLiteral("zdjecia@firma.pl"));
        column(7);
        TfrmListaPic* f = open(7, TTypViewPic::tvpRejestr);
        QVERIFY(f && f->isVisible());
        Ui::TfrmListaPic& u = f->form();
        QCOMPARE(f->DetailLabel->text(), QStringLiteral("Lista załączników"));
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiLIsta);
        QVERIFY(u.tiPicture->isChecked());
        QCOMPARE(f->TypDocPic(), TTypDocPic::tdpPictures);
        QCOMPARE(d->rows(f->listModel()), QStringList());
        QVERIFY(!f->acEdycja->isEnabled() && !f->acUsun->isEnabled() && !f->acPodglad->isEnabled());

        // Adding: the dialog offers every picture format; cancelling leaves the list page.
        picked.clear();
        d->trigger(f->acDodaj);
        QCOMPARE(dialogs, QStringList{QStringLiteral("Wybierz obraz")});
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiLIsta);

        const QByteArray original = encoded(picture(1600, 1200), "PNG");
        picked = file(QStringLiteral("Słup przy szkole.png"), original);
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiEdycja);
        QCOMPARE(u.lbiNaglowek->text(), QStringLiteral("Nowy rysunek"));
        QCOMPARE(u.edNazwa->text(), QStringLiteral("Słup przy szkole.png"));
        QCOMPARE(f->Oper(), TOper::opAppend);
        QVERIFY(!u.imPict->pixmap().isNull());

        // The name is required.
        u.edNazwa->setText(QStringLiteral("  "));
        d->trigger(f->acEdOK);
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Wymagane pole \"Nazwa pliku\"")});
        QVERIFY(ui::markerOf(f, u.edNazwa));
        QCOMPARE(count(), 0);
        d->env().toasts.clear();

        // The server proposes a name.
        d->trigger(f->acNazwa);
        d->idle(f);
        QVERIFY2(u.edNazwa->text().startsWith(QStringLiteral("JPG_")), qPrintable(u.edNazwa->text()));
        QVERIFY(!ui::markerOf(f, u.edNazwa));

        u.edNazwa->setText(QStringLiteral("Słup przy szkole.png"));
        u.nbGPSN->setValue(52.2297);
        u.nbGPSE->setValue(21.0122);
        QTest::keyClick(u.edNazwa, Qt::Key_Return); // Enter saves
        d->idle(f);
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiLIsta);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Słup przy szkole.png")});
        const int id = d->server().scalar(QStringLiteral("SELECT MAX(id_pic) FROM pic")).toInt();
        QVERIFY(pic("tz", id).isNull());
        QCOMPARE(pic("id_rsr", id).toInt(), 7);
        QVERIFY(pic("id_kwp", id).isNull() && pic("id_rzd", id).isNull() && pic("id_tuh", id).isNull());
        const QByteArray pict = pic("pict", id).toByteArray(), minpic = pic("minpic", id).toByteArray();
        QVERIFY(isJpeg(pict) && isJpeg(minpic));
        QCOMPARE(sizeOf(pict), QSize(1600, 1200));
        QCOMPARE(sizeOf(minpic), QSize(250, 187));
        QCOMPARE(pict, encoded(picture(1600, 1200), "JPG", 20)); // JPEG at quality 20

        // Editing the name, remarks and position leaves the picture and thumbnail as they are.
        u.lvListaPic->viewport()->grab();
        QCOMPARE(f->listDelegate()->thumbnailDecodes(), 1);
        d->trigger(f->acEdycja);
        d->idle(f);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiEdycja);
        QCOMPARE(u.lbiNaglowek->text(), QStringLiteral("Edycja załącznika"));
        QCOMPARE(u.edNazwa->text(), QStringLiteral("Słup przy szkole.png"));
        QCOMPARE(u.nbGPSN->value(), 52.2297);
        QVERIFY(!u.imPict->pixmap().isNull());
        u.edNazwa->setText(QStringLiteral("Słup po naprawie.jpg"));
        u.btnWiecej->setChecked(true);
        u.meEdUwagi->setPlainText(QStringLiteral("Nowa oprawa"));
        u.nbGPSE->setValue(21.5);
        d->trigger(f->acEdOK);
        d->idle(f);
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(pic("nazwa", id).toString(), QStringLiteral("Słup po naprawie.jpg"));
        QCOMPARE(pic("uwagi", id).toString(), QStringLiteral("Nowa oprawa\r\n"));
        QCOMPARE(pic("egps", id).toDouble(), 21.5);
        QCOMPARE(pic("pict", id).toByteArray(), pict);
        QCOMPARE(pic("minpic", id).toByteArray(), minpic);
        QCOMPARE(count(), 1);

        // The view page, then the viewer with the whole picture.
        d->trigger(f->acView);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiView);
        QCOMPARE(u.lbVNazwa->text(), QStringLiteral("Słup po naprawie.jpg"));
        QCOMPARE(u.lbVGps->text(), QStringLiteral("52.229700, 21.500000"));
        QCOMPARE(u.meVUwagi->toPlainText(), QStringLiteral("Nowa oprawa"));
        QVERIFY(!u.imMinPic->pixmap().isNull());
        d->trigger(f->acPodglad);
        d->idle(f);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiImageViewer);
        QCOMPARE(f->obrazPodgladu().size(), QSize(1600, 1200));
        QVERIFY(u.ivImageViewer->fitted());
        QVERIFY(u.ivImageViewer->canvas()->width() <= u.ivImageViewer->viewport()->width());
        const double fit = u.ivImageViewer->zoom();
        QTest::mouseClick(u.btnPowieksz, Qt::LeftButton);
        QVERIFY(u.ivImageViewer->zoom() > fit && !u.ivImageViewer->fitted());
        QTest::mouseClick(u.btnDopasuj, Qt::LeftButton);
        QCOMPARE(u.ivImageViewer->zoom(), fit);

        // "Kopiuj" puts the picture on the clipboard; "Zapisz jako…" writes the stored JPEG as it is.
        d->trigger(f->acKopiuj);
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(1600, 1200));
        picked = files.filePath(QStringLiteral("kopia.jpg"));
        d->trigger(f->acZapiszJako);
        QFile saved(picked);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), pict);
        picked = files.filePath(QStringLiteral("kopia.png"));
        d->trigger(f->acZapiszJako);
        QCOMPARE(QImage(picked).size(), QSize(1600, 1200));

        // Back: viewer → view page → list; Escape does the same.
        QTest::keyClick(f, Qt::Key_Escape);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiView);
        QTest::mouseClick(f->MasterButton, Qt::LeftButton);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiLIsta);

        // Search: by a part of the name in any letter case and without its diacritics, after the
        // pause (every attachment shows while typing).
        QVERIFY(add(f, file(QStringLiteral("brama.png"), encoded(picture(300, 400), "PNG"))) > 0);
        QCOMPARE(d->rows(f->listModel()).size(), 2);
        test::typeText(u.edSearch, QStringLiteral("SLUP PO NAPRAW"));
        QCOMPARE(d->rows(f->listModel()).size(), 2);
        auto* pause = f->findChild<QTimer*>(QStringLiteral("timSearch"));
        QVERIFY(pause && pause->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!pause->isActive(), test::kScreenWait);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Słup po naprawie.jpg")});
        u.edSearch->clear();
        QCOMPARE(d->rows(f->listModel()).size(), 2);
        // Documents are listed on their own tab.
        QTest::mouseClick(u.tiDocuments, Qt::LeftButton);
        d->idle(f);
        QCOMPARE(d->rows(f->listModel()), QStringList());
        QTest::mouseClick(u.tiPicture, Qt::LeftButton);
        d->idle(f);
        QCOMPARE(d->rows(f->listModel()).size(), 2);

        // F5 refreshes; the list holds thumbnails only and each was decoded once.
        const int loads = d->server().requests(QStringLiteral("GetListaPic"));
        QTest::keyClick(u.lvListaPic, Qt::Key_F5);
        d->idle(f);
        QCOMPARE(d->server().requests(QStringLiteral("GetListaPic")), loads + 1);
        f->form().lvListaPic->viewport()->grab();
        QCOMPARE(f->listDelegate()->thumbnailDecodes(), 2);

        // Delete asks first; "Nie" keeps the attachment, "Tak" deletes it.
        d->select(f->form().lvListaPic, QStringLiteral("brama.png"));
        d->env().answer = false;
        QTest::keyClick(u.lvListaPic, Qt::Key_Delete);
        QCOMPARE(d->env().questions,
                 QStringList{QStringLiteral(
                     "Czy usunąć załącznik \"brama.png\"?\nZałącznik trafi do kosza na 30 dni.")});
        QCOMPARE(d->env().destructive, d->env().questions); // "Tak" painted as destructive
        d->idle(f);
        QCOMPARE(count(), 2);
        d->env().answer = true;
        QTest::keyClick(u.lvListaPic, Qt::Key_Delete);
        d->idle(f);
        QCOMPARE(count(), 1);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Słup po naprawie.jpg")});
        QCOMPARE(d->env().toasts, QStringList());
    }

    void documentsOfACard() {
        d->signIn(QStringLiteral("dokumenty@firma.pl"));
        card(3);
        TfrmListaPic* f = open(3, TTypViewPic::tvpPodzespoly);
        Ui::TfrmListaPic& u = f->form();
        QVERIFY(u.tiDocuments->isChecked());
        QCOMPARE(f->TypDocPic(), TTypDocPic::tdpDocuments);

        // An empty file: refused with a message, nothing opened for editing, nothing stored.
        const int stored = d->server().scalar(QStringLiteral("SELECT COUNT(*) FROM pic")).toInt();
        picked = file(QStringLiteral("pusty.pdf"), QByteArray());
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(d->env().toasts,
                 QStringList{QStringLiteral(
                     "Plik pusty.pdf jest pusty (0 bajtów): nie można go dodać jako dokumentu.")});
        QVERIFY(u.tcListaPic->currentWidget() != u.tiEdycja);
        QCOMPARE(d->server().scalar(QStringLiteral("SELECT COUNT(*) FROM pic")).toInt(), stored);
        d->env().toasts.clear();
        dialogs.clear();

        // A PDF named with dots inside: stored without its extension, with code 5 and its bytes.
        const QByteArray pdf = "%PDF-1.4\n% oferta\n" + QByteArray(5000, 'x') + "\n%%EOF\n";
        picked = file(QStringLiteral("Oferta.2024.pdf"), pdf);
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(dialogs, QStringList{QStringLiteral("Wybierz dokument")});
        QCOMPARE(u.lbiNaglowek->text(), QStringLiteral("Nowy dokument"));
        QCOMPARE(u.edNazwa->text(), QStringLiteral("Oferta.2024"));
        QVERIFY(!u.imPict->pixmap().isNull()); // the kind's picture
        d->trigger(f->acEdOK);
        d->idle(f);
        const int id = d->server().scalar(QStringLiteral("SELECT MAX(id_pic) FROM pic")).toInt();
        QCOMPARE(pic("nazwa", id).toString(), QStringLiteral("Oferta.2024"));
        QCOMPARE(pic("tz", id).toInt(), 5);
        QCOMPARE(pic("id_kwp", id).toInt(), 3);
        QVERIFY(pic("id_rsr", id).isNull() && pic("id_rzd", id).isNull());
        QCOMPARE(pic("pict", id).toByteArray(), pdf);
        QCOMPARE(sizeOf(pic("minpic", id).toByteArray()), QSize(250, 250));
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("Oferta.2024")});

        // Opening writes Oferta.2024.pdf into the documents folder (made when missing) and hands
        // it to the default application.
        QVERIFY(!QDir(documents()).exists());
        d->trigger(f->acView);
        QTest::keyClick(f, Qt::Key_Return); // Enter on the view page opens
        d->idle(f);
        const QString written = QDir(documents()).filePath(QStringLiteral("Oferta.2024.pdf"));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(written)});
        QFile out(written);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), pdf);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiView);
        QCOMPARE(f->obrazPodgladu(), QImage()); // never shown as a picture

        // When the system cannot open it, a message says so.
        systemOpens = false;
        d->trigger(f->acPodglad);
        d->idle(f);
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY2(d->env().toasts[0].startsWith(QStringLiteral("System nie może otworzyć pliku")),
                 qPrintable(d->env().toasts[0]));
        d->env().toasts.clear();
        systemOpens = true;
        QTest::keyClick(f, Qt::Key_Escape);

        // A stored name that climbs out of the folder is written inside it.
        d->server().exec(QStringLiteral("UPDATE pic SET nazwa = '../x' WHERE id_pic = ?"), {id});
        d->trigger(f->acOdswiez);
        d->idle(f);
        opened.clear();
        d->trigger(f->acPodglad);
        d->idle(f);
        QCOMPARE(opened,
                 QList<QUrl>{QUrl::fromLocalFile(QDir(documents()).filePath(QStringLiteral("_x.pdf")))});
        QVERIFY(!QFile::exists(QFileInfo(documents()).absolutePath() + QStringLiteral("/x.pdf")));

        // A kind code the program does not know shows the generic picture and is not opened.
        d->server().exec(QStringLiteral("UPDATE pic SET tz = 9 WHERE id_pic = ?"), {id});
        d->trigger(f->acOdswiez);
        d->idle(f);
        opened.clear();
        d->trigger(f->acView);
        QVERIFY(!u.imMinPic->pixmap().isNull());
        d->trigger(f->acPodglad);
        d->idle(f);
        QCOMPARE(d->env().toasts,
                 QStringList{QStringLiteral("Nieznany rodzaj załącznika (kod 9): nie można go otworzyć.")});
        QCOMPARE(opened, QList<QUrl>());
        d->env().toasts.clear();
        QTest::keyClick(f, Qt::Key_Escape);

        // Upper-case extensions are documents too; other extensions are refused.
        QVERIFY(add(f, file(QStringLiteral("RAPORT.TXT"), "raport\n")) > 0);
        QCOMPARE(pic("tz", d->server().scalar(QStringLiteral("SELECT MAX(id_pic) FROM pic")).toInt()).toInt(),
                 6);
        const int before = count();
        picked = file(QStringLiteral("notatka.odt"), "PK");
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Nieprawidłowy format pliku")});
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiLIsta);
        d->env().toasts.clear();

        // A file over the limit is refused before it is read.
        QFile big(files.filePath(QStringLiteral("duzy.pdf")));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(kMaxRozmiarZalacznika + 1));
        big.close();
        picked = big.fileName();
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(d->env().toasts, QStringList{komunikatZaDuzy(big.fileName())});
        QVERIFY(d->env().toasts[0].contains(QStringLiteral("32 MB")));
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiLIsta);
        QCOMPARE(count(), before);
    }

    // Pictures that are no pictures, or too large to decode, are refused with a message.
    void hostilePictures() {
        d->signIn(QStringLiteral("obrazy@firma.pl"));
        column(1);
        TfrmListaPic* f = open(1, TTypViewPic::tvpRejestr);
        picked =
            file(QStringLiteral("zepsuty.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'z'));
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY2(d->env().toasts[0].startsWith(QStringLiteral("Nie można odczytać obrazu zepsuty.png")),
                 qPrintable(d->env().toasts[0]));
        d->env().toasts.clear();
        // A header announcing 60000 × 60000 pixels: refused before any pixel is decoded.
        const QByteArray png = encoded(picture(8, 8), "PNG");
        QByteArray huge = png;
        const auto be = [](quint32 v) {
            const char b[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            return QByteArray(b, 4);
        };
        huge.replace(16, 8, be(60000) + be(60000));
        huge.replace(29, 4, be(crc32(huge.mid(12, 17)))); // the IHDR chunk's CRC
        picked = file(QStringLiteral("olbrzym.png"), huge);
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY2(d->env().toasts[0].contains(QStringLiteral("megapikseli")), qPrintable(d->env().toasts[0]));
        QCOMPARE(f->form().tcListaPic->currentWidget(), f->form().tiLIsta);
        QCOMPARE(count(), 0);
    }

    void eventAttachmentInTheReport() {
        d->signIn(QStringLiteral("zdarzenia@firma.pl"));
        event(5, column(2));
        TfrmListaPic* f = open(5, TTypViewPic::tvpZdarzenia);
        QVERIFY(f->form().tiPicture->isChecked());
        QImage red(400, 300, QImage::Format_RGB32);
        red.fill(QColor(230, 0, 0));
        const int id = add(f, file(QStringLiteral("oprawa.png"), encoded(red, "PNG")));
        QVERIFY(id > 0);
        QCOMPARE(pic("id_rzd", id).toInt(), 5);
        QVERIFY(pic("id_rsr", id).isNull() && pic("id_kwp", id).isNull());

        const QByteArray pdf = ClientModule1->ServerMethodsClient()
                                   ->WydrukRzd(QString::number(d->tenant()), QStringLiteral("5"))
                                   .toLatin1();
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buffer);
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        const QImage page = doc.render(0, (doc.pagePointSize(0) * 2).toSize());
        int reds = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                reds += c.alpha() > 200 && c.red() > 180 && c.green() < 60 && c.blue() < 60;
            }
        QVERIFY2(reds > 2000, qPrintable(QString::number(reds)));
    }

    // A refused save keeps the edit page and what was typed; the retry stores one attachment under
    // the key the first attempt was given (had that attempt reached the server with its answer
    // lost, the retry could not add a second one), a new attachment starts without a key, and a
    // document edited afterwards shows its kind, never its bytes as a picture.
    void failedSaveThenEdits() {
        d->signIn(QStringLiteral("ponownie@firma.pl"));
        card(4);
        TfrmListaPic* f = open(4, TTypViewPic::tvpPodzespoly);
        Ui::TfrmListaPic& u = f->form();
        const QByteArray umowa = "%PDF-1.4\numowa\n%%EOF\n";
        const int first = add(f, file(QStringLiteral("Umowa.pdf"), umowa));
        QVERIFY(first > 0);

        picked = file(QStringLiteral("Aneks.docx"), "PK\x03\x04 aneks");
        d->trigger(f->acDodaj);
        d->idle(f);
        u.edNazwa->setText(QStringLiteral("Aneks nr 1"));
        QCOMPARE(f->PolaPIC().ID_PIC, 0);
        const int keys = d->server().requests(QStringLiteral("GetNewId"));
        // The server refuses another tenant's record.
        d->asAnotherTenant([&] {
            d->trigger(f->acEdOK);
            d->idle(f);
        });
        QCOMPARE(d->env().toasts.size(), 1);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiEdycja);
        QCOMPARE(u.edNazwa->text(), QStringLiteral("Aneks nr 1"));
        QCOMPARE(count(), 1);
        const int klucz = f->PolaPIC().ID_PIC;
        QVERIFY(klucz > first);
        d->env().toasts.clear();
        d->trigger(f->acEdOK);
        d->idle(f);
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(count(), 2);
        QCOMPARE(count(QStringLiteral("nazwa = 'Aneks nr 1' AND tz = 4")), 1);
        QCOMPARE(pic("nazwa", klucz).toString(), QStringLiteral("Aneks nr 1"));
        QCOMPARE(d->server().requests(QStringLiteral("GetNewId")), keys + 1);

        // Refused again, then given up: the next new attachment gets a key of its own.
        picked = file(QStringLiteral("Szkic.pdf"), "%PDF-1.4\nszkic\n%%EOF\n");
        d->trigger(f->acDodaj);
        d->idle(f);
        d->asAnotherTenant([&] {
            d->trigger(f->acEdOK);
            d->idle(f);
        });
        QVERIFY(f->PolaPIC().ID_PIC > klucz);
        d->trigger(f->acEdAnuluj);
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiEdycja);
        QCOMPARE(f->PolaPIC().ID_PIC, 0);
        d->trigger(f->acEdOK);
        d->idle(f);
        QCOMPARE(count(), 3);
        QVERIFY(d->server().scalar(QStringLiteral("SELECT id_pic FROM pic WHERE nazwa = 'Szkic'")).toInt() >
                klucz);
        d->env().toasts.clear();

        // Editing the first document: its kind's picture, its name; the content stays.
        d->select(f->form().lvListaPic, QStringLiteral("Umowa"));
        d->trigger(f->acEdycja);
        d->idle(f);
        QCOMPARE(u.edNazwa->text(), QStringLiteral("Umowa"));
        QVERIFY(!u.imPict->pixmap().isNull());
        const QByteArray minpic = pic("minpic", first).toByteArray();
        u.edNazwa->setText(QStringLiteral("Umowa ramowa"));
        d->trigger(f->acEdOK);
        d->idle(f);
        QCOMPARE(d->env().toasts, QStringList());
        QCOMPARE(pic("nazwa", first).toString(), QStringLiteral("Umowa ramowa"));
        QCOMPARE(pic("pict", first).toByteArray(), umowa);
        QCOMPARE(pic("minpic", first).toByteArray(), minpic);
        QCOMPARE(f->obrazPodgladu(), QImage());
    }

    // One screen: opened for another owner it turns to it (asking before leaving an edit page);
    // a kind switch during a load is followed by a load of that kind; no owner, no adding.
    void anotherOwner() {
        d->signIn(QStringLiteral("wlasciciel@firma.pl"));
        column(1);
        column(2);
        card(9);
        TfrmListaPic* f = open(1, TTypViewPic::tvpRejestr);
        Ui::TfrmListaPic& u = f->form();
        QVERIFY(add(f, file(QStringLiteral("pierwszy.png"), encoded(picture(50, 40), "PNG"))) > 0);

        picked = file(QStringLiteral("drugi.png"), encoded(picture(40, 50), "PNG"));
        d->trigger(f->acDodaj);
        d->idle(f);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiEdycja);
        d->env().answer = false;
        QCOMPARE(open(2, TTypViewPic::tvpRejestr), f);
        QCOMPARE(d->env().questions.size(), 1);
        QCOMPARE(d->env().destructive, d->env().questions); // discarding the edit is destructive
        QCOMPARE(f->ID(), 1);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiEdycja);
        d->env().answer = true;
        QCOMPARE(open(2, TTypViewPic::tvpRejestr), f);
        QCOMPARE(f->ID(), 2);
        QCOMPARE(u.tcListaPic->currentWidget(), u.tiLIsta);
        QCOMPARE(d->rows(f->listModel()), QStringList());
        // What is added now belongs to the column shown.
        const int id = add(f, file(QStringLiteral("trzeci.png"), encoded(picture(50, 40), "PNG")));
        QCOMPARE(pic("id_rsr", id).toInt(), 2);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("trzeci.png")});
        QCOMPARE(count(QStringLiteral("id_rsr = 1")), 1);

        // A card starts on "Dokumenty".
        QCOMPARE(open(9, TTypViewPic::tvpPodzespoly), f);
        QVERIFY(u.tiDocuments->isChecked());
        QCOMPARE(f->TypDocPic(), TTypDocPic::tdpDocuments);

        // A kind chosen while the list loads: that load ends, then the chosen kind loads.
        open(1, TTypViewPic::tvpRejestr);
        const int loads = d->server().requests(QStringLiteral("GetListaPic"));
        f->acOdswiez->trigger();
        QVERIFY(f->zadania()->busy(ui::Praca::Wczytywanie));
        QTest::mouseClick(u.tiDocuments, Qt::LeftButton);
        d->idle(f);
        QCOMPARE(d->server().requests(QStringLiteral("GetListaPic")), loads + 2);
        QCOMPARE(f->TypDocPic(), TTypDocPic::tdpDocuments);
        QCOMPARE(d->rows(f->listModel()), QStringList());
        QTest::mouseClick(u.tiPicture, Qt::LeftButton);
        d->idle(f);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("pierwszy.png")});

        // Without an owner nothing can be added.
        open(0, TTypViewPic::tvpRejestr);
        d->env().toasts.clear();
        dialogs.clear();
        d->trigger(f->acDodaj);
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY(d->env().toasts[0].startsWith(QStringLiteral("Nie wybrano słupa")));
        QCOMPARE(dialogs, QStringList());
        TPolaPIC bezWlasciciela;
        QVERIFY_THROWS_EXCEPTION(
            Error, f->model()->ZapiszPIC(TOper::opAppend, bezWlasciciela, picture(10, 10), QImage(), {}));

        // Closed while a load runs: nothing arrives, nothing breaks.
        open(1, TTypViewPic::tvpRejestr);
        f->acOdswiez->trigger();
        QPointer<TfrmListaPic> gone = f;
        f->close();
        QTRY_VERIFY(gone.isNull());
    }

    // Remarks are stored line by line, each line ended by CR LF as the other screens store them;
    // shown without the closing break, a remark saved again is stored unchanged.
    void remarksLineByLine() {
        d->signIn(QStringLiteral("uwagi@firma.pl"));
        column(1);
        widokKolumny1();
        TfrmListaPic* f = open(1, TTypViewPic::tvpRejestr);
        Ui::TfrmListaPic& u = f->form();
        d->select(f->form().lvListaPic, QStringLiteral("widok.jpg"));
        d->trigger(f->acEdycja);
        d->idle(f);
        u.meEdUwagi->setPlainText(QStringLiteral("Oprawa wymieniona\nKabel do sprawdzenia"));
        d->trigger(f->acEdOK);
        d->idle(f);
        const QString stored = QStringLiteral("Oprawa wymieniona\r\nKabel do sprawdzenia\r\n");
        QCOMPARE(pic("uwagi", 1).toString(), stored);

        for (int round = 0; round < 2; ++round) {
            d->select(f->form().lvListaPic, QStringLiteral("widok.jpg"));
            d->trigger(f->acView);
            QCOMPARE(u.meVUwagi->toPlainText(), QStringLiteral("Oprawa wymieniona\nKabel do sprawdzenia"));
            QTest::keyClick(f, Qt::Key_Escape);
            d->trigger(f->acEdycja);
            d->idle(f);
            QCOMPARE(u.meEdUwagi->toPlainText(), QStringLiteral("Oprawa wymieniona\nKabel do sprawdzenia"));
            d->trigger(f->acEdOK); // saved again untouched
            d->idle(f);
            QCOMPARE(pic("uwagi", 1).toString(), stored);
        }
        QCOMPARE(d->env().toasts, QStringList());
    }

    // A load the server cannot answer keeps the attachments the list showed, unless they are
    // another owner's than the one the screen turned to.
    void aFailedLoadKeepsOnlyTheOwnersAttachments_data() {
        QTest::addColumn<int>("nastepny"); // the column shown after the server went
        QTest::addColumn<QStringList>("zostaje");
        QTest::newRow("the same column refreshed") << 1 << QStringList{QStringLiteral("widok.jpg")};
        QTest::newRow("another column") << 2 << QStringList();
    }
    void aFailedLoadKeepsOnlyTheOwnersAttachments() {
        QFETCH(int, nastepny);
        QFETCH(QStringList, zostaje);
        d->signIn(QStringLiteral("awaria@firma.pl"));
        column(1);
        column(2);
        widokKolumny1();
        TfrmListaPic* f = open(1, TTypViewPic::tvpRejestr);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("widok.jpg")});
        d->select(f->form().lvListaPic, QStringLiteral("widok.jpg"));

        int exitCode = -1;
        d->server().terminate(&exitCode);
        if (nastepny == f->ID()) {
            d->trigger(f->acOdswiez);
            d->idle(f);
        } else {
            QCOMPARE(open(nastepny, TTypViewPic::tvpRejestr), f);
        }
        QCOMPARE(f->ID(), nastepny);
        QCOMPARE(d->rows(f->listModel()), zostaje);
        QCOMPARE(f->acEdycja->isEnabled(), !zostaje.isEmpty());
        QCOMPARE(d->env().toasts.size(), 1);
        QVERIFY2(d->env().toasts[0].startsWith(kBrakPolaczenia), qPrintable(d->env().toasts[0]));
    }

    // What a role may do comes from the role the server gives the signed-in user: a guest reads
    // only; a code outside the roles opens nothing.
    void accessLevels_data() {
        QTest::addColumn<int>("grupa");
        QTest::addColumn<bool>("dostep");
        QTest::newRow("guest reads") << 3 << true;
        QTest::newRow("no role") << 7 << false;
    }
    void accessLevels() {
        QFETCH(int, grupa);
        QFETCH(bool, dostep);
        d->signIn(QStringLiteral("gosc@firma.pl"), grupa);
        column(1);
        widokKolumny1();
        TfrmListaPic* f = open(1, TTypViewPic::tvpRejestr);
        if (!dostep) {
            QCOMPARE(d->env().toasts, QStringList{QStringLiteral("Brak uprawnień do modułu")});
            QCOMPARE(d->rows(f->listModel()), QStringList());
            QVERIFY(!f->acOdswiez->isEnabled() && !f->acDodaj->isEnabled());
            return;
        }
        QCOMPARE(f->Access(), TAccess::uacReadOnly);
        QCOMPARE(d->rows(f->listModel()), QStringList{QStringLiteral("widok.jpg")});
        QVERIFY(!f->acDodaj->isEnabled() && !f->acEdycja->isEnabled() && !f->acUsun->isEnabled());
        QVERIFY(f->acView->isEnabled() && f->acPodglad->isEnabled());
    }
};

int main(int argc, char** argv) {
    return test::runScreenTests<AttachmentsTest>(argc, argv);
}

#include "attachments_test.moc"
