/*
 * Opens a PDF file in the program's own viewer window, or with the system's default application
 * when the viewer cannot load it. Open() checks that the file exists; ShowDocumentForm() then
 * builds a TfrmDokument, loads the file and places the window over the active one, and a failed
 * load frees the window so Open() falls back to the system. The viewer can print, save a copy and
 * open the file elsewhere. It closes on Escape or with the main window, and on closing raises the
 * window it was opened over. Every route to the system goes through an opener that setSystemOpener
 * can replace.
 */
#include "mobile/platform/OpenPDF.h"

#include "dataset/errors.h"
#include "mobile/platform/Icons.h"
#include "mobile/platform/PdfPrint.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vx {

namespace {

TOpenPDF::SystemOpener& systemOpener() {
    // One opener for the whole program; while it is empty, the desktop services open the file.
    static TOpenPDF::SystemOpener opener;
    return opener;
}

bool openWithSystem(const QUrl& url) {
    const TOpenPDF::SystemOpener& o = systemOpener();
    return o ? o(url) : QDesktopServices::openUrl(url);
}

} // namespace

TOpenPDF::SystemOpener TOpenPDF::setSystemOpener(SystemOpener opener) {
    // The new opener goes in and the one it replaces is returned, so the caller can put it back
    // later.
    std::swap(systemOpener(), opener);
    return opener;
}

bool TOpenPDF::OpenWithSystem(const QString& AFilename) {
    return openWithSystem(QUrl::fromLocalFile(AFilename));
}

QWidget* TOpenPDF::Open(const QString& AFilename) {
    // A missing path or a directory is an error that names the path.
    if (!QFileInfo(AFilename).isFile()) throw Error(QStringLiteral("Plik nieistnieje.\r\n") + AFilename);
    QDir().mkpath(QFileInfo(AFilename).absolutePath()); // its result is of no consequence
    // The program's viewer is tried first; null means the file did not load as a PDF with at least
    // one page.
    if (TfrmDokument* window = ShowDocumentForm(AFilename)) return window;
    if (!openWithSystem(QUrl::fromLocalFile(AFilename)))
        ui::toast(QStringLiteral("Nie można otworzyć pliku %1: ani przeglądarka PDF programu, ani domyślna "
                                 "aplikacja systemu go nie otwiera.")
                      .arg(AFilename));
    return nullptr;
}

TfrmDokument::TfrmDokument(QWidget* parent)
    : QWidget(parent, Qt::Window), FDocument(new QPdfDocument(this)), FView(new QPdfView(this)) {
    // Closing frees the window, so no owner has to.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmDokument"));
    resize(800, 1000);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("toolbarstyle"));
    toolbar->setProperty("role", QStringLiteral("toolbar"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(8, 4, 8, 4);
    auto* back = new QToolButton(toolbar);
    back->setObjectName(QStringLiteral("backtoolbutton"));
    back->setText(QStringLiteral("Wstecz"));
    back->setIcon(ui::extraIcon(QStringLiteral("back"), Qt::white));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button's window() is this viewer, so the click closes this viewer.
    connect(back, &QToolButton::clicked, this, [back] { TCloseParentFormHelper::OnClickClose(back); });
    bar->addWidget(back);
    bar->addStretch();
    // Adds a text-only tool bar button wired to one of the viewer's member slots.
    auto przycisk = [&](const char* name, const QString& text, void (TfrmDokument::*slot)()) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, slot);
        bar->addWidget(b);
    };
    przycisk("btnDrukuj", QStringLiteral("Drukuj…"), &TfrmDokument::drukuj);
    przycisk("btnZapiszJako", QStringLiteral("Zapisz jako…"), &TfrmDokument::zapiszJako);
    przycisk("btnOtworzWInnym", QStringLiteral("Otwórz w innym programie"), &TfrmDokument::otworzWInnym);
    layout->addWidget(toolbar);

    FView->setObjectName(QStringLiteral("pdfView"));
    FView->setDocument(FDocument);
    FView->setPageMode(QPdfView::PageMode::MultiPage);
    FView->setZoomMode(QPdfView::ZoomMode::FitInView); // a whole page in sight
    // The window takes the focus when it opens (the view has it), so Escape closes it at once.
    FView->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(FView, 1);
    // Focus given to the window passes on to the view.
    setFocusProxy(FView);

    // Closes with the main window, which is freed when the program ends.
    if (QWidget* main = ui::mainWindow()) connect(main, &QObject::destroyed, this, &QWidget::close);
}

bool TfrmDokument::load(const QString& fileName) {
    FDocument->load(fileName);
    // A file that fails to load or has no pages is refused, so the caller can hand it to the
    // system; the title and path are set only on success.
    if (FDocument->status() != QPdfDocument::Status::Ready || FDocument->pageCount() < 1) return false;
    setWindowTitle(QFileInfo(fileName).fileName());
    FPlik = fileName;
    return true;
}

void TfrmDokument::ulozNad(QWidget* aOkno) {
    // Remembered so that closing brings this window back to the front.
    FPoprzednie = aOkno;
    const QScreen* ekran = aOkno ? aOkno->screen() : screen();
    if (!ekran) ekran = QGuiApplication::primaryScreen();
    // With no screen at all, the area is 1024 by 768.
    const QRect obszar = ekran ? ekran->availableGeometry() : QRect(0, 0, 1024, 768);
    // The frame's edges and the tool bar take room beside the page; the page itself gets the rest
    // of 90 % of the screen's height, and the width its proportions need.
    const QSizeF strona = FDocument->pagePointSize(0);
    // The height of everything but the view, mainly the tool bar, taken as the difference of the
    // two size hints.
    const int pasek = sizeHint().height() - FView->sizeHint().height();
    // 90 % of the screen's usable height, never under 300: an area 1000 high gives 900.
    const int wysokosc = qMax(300, obszar.height() * 9 / 10);
    // A page with no height falls back to a fixed ratio.
    const double proporcja = strona.height() > 0 ? strona.width() / strona.height() : 0.7071;
    const int margines = 2 * FView->documentMargins().left() + 24; // the view's margins and scroll bar
    // For example, a height of 900, a bar of 40, a ratio of 0.7 and a margin of 36 give (900 - 40)
    // * 0.7 + 36 = 638. That width is then held between the larger of 360 and the minimum width,
    // and the screen's width.
    const int szerokosc = qBound(qMax(360, minimumSizeHint().width()),
                                 int((wysokosc - qMax(0, pasek)) * proporcja) + margines, obszar.width());
    resize(szerokosc, wysokosc);
    const QRect nad = aOkno ? aOkno->frameGeometry() : obszar;
    // expandedTo keeps the box at least the window's own size even while the frame adds nothing
    // yet.
    QRect r(QPoint(0, 0), frameGeometry().size().expandedTo(size()));
    r.moveCenter(nad.center());
    // The box is centred over the source, then held inside the area; qMax keeps the range valid
    // when the box is wider than the area, which pins it to the left edge.
    r.moveLeft(qBound(obszar.left(), r.left(), qMax(obszar.left(), obszar.right() + 1 - r.width())));
    r.moveTop(qBound(obszar.top(), r.top(), qMax(obszar.top(), obszar.bottom() + 1 - r.height())));
    move(r.topLeft());
}

void TfrmDokument::drukuj() {
    QPrinter drukarka(QPrinter::HighResolution);
    drukarka.setDocName(windowTitle());
    // A cancelled dialog prints nothing.
    if (!ui::askPrint(drukarka, FDocument->pageCount(), this)) return;
    // drukujPdf reports a failure as a non-empty text, which is shown as a message.
    if (const QString blad = ui::drukujPdf(*FDocument, drukarka); !blad.isEmpty()) ui::toast(blad);
}

void TfrmDokument::zapiszJako() {
    const QString cel = ui::askSaveFileName(QStringLiteral("Zapisz jako"), QFileInfo(FPlik).fileName(),
                                            QStringLiteral("Dokument PDF (*.pdf)"));
    // A cancelled dialog, or the same file as the one shown, leaves nothing to copy.
    if (cel.isEmpty() || QFileInfo(cel).absoluteFilePath() == QFileInfo(FPlik).absoluteFilePath()) return;
    // Written whole or not at all: a file the dialog allowed to replace stays as it was on failure.
    QFile zrodlo(FPlik);
    QSaveFile plik(cel);
    // Any failed step, a short write included, shows one message; without commit the target file
    // is left as it was.
    if (!zrodlo.open(QIODevice::ReadOnly) || !plik.open(QIODevice::WriteOnly) ||
        plik.write(zrodlo.readAll()) != zrodlo.size() || !plik.commit())
        ui::toast(QStringLiteral("Nie można zapisać pliku %1.").arg(cel));
}

void TfrmDokument::otworzWInnym() {
    if (!openWithSystem(QUrl::fromLocalFile(FPlik)))
        ui::toast(QStringLiteral("Żaden program w systemie nie otwiera pliku %1.").arg(FPlik));
}

void TfrmDokument::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The window this viewer was opened over, or the main window if none is remembered, is raised
    // unless it is this viewer or hidden.
    QWidget* wroc = FPoprzednie ? FPoprzednie.data() : ui::mainWindow();
    if (wroc && wroc != this && wroc->isVisible()) {
        wroc->raise();
        wroc->activateWindow();
    }
}

void TfrmDokument::keyPressEvent(QKeyEvent* event) {
    // Escape closes the viewer; other keys get the default handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TCloseParentFormHelper::OnClickClose(QWidget* Sender) {
    // Closes the top-level window that holds the sender; a null sender does nothing.
    if (Sender) Sender->window()->close();
}

TfrmDokument* ShowDocumentForm(const QString& AFilename) {
    auto* window = new TfrmDokument;
    if (!window->load(AFilename)) {
        // The window was never shown, so it is freed at once and the caller falls back to the
        // system opener.
        delete window;
        return nullptr;
    }
    QWidget* zrodlo = QApplication::activeWindow();
    // When another viewer is the active window, the new viewer is placed over the main window
    // instead.
    if (!zrodlo || qobject_cast<TfrmDokument*>(zrodlo)) zrodlo = ui::mainWindow();
    window->ulozNad(zrodlo);
    window->show();
    window->raise();
    window->activateWindow();
    // Focus reaches the view through the focus proxy, so Escape works at once.
    window->setFocus();
    return window;
}

} // namespace vx
