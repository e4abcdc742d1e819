#include "mobile/platform/OpenPDF.h"

#include "dataset/errors.h"
#include "mobile/platform/Icons.h"
#include "mobile/platform/Toast.h"
#include "mobile/platform/UiThread.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPdfDocument>
#include <QPdfView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vx {

namespace {

TOpenPDF::SystemOpener& systemOpener() {
    static TOpenPDF::SystemOpener opener;
    return opener;
}

bool openWithSystem(const QUrl& url) {
    const TOpenPDF::SystemOpener& o = systemOpener();
    return o ? o(url) : QDesktopServices::openUrl(url);
}

} // namespace

TOpenPDF::SystemOpener TOpenPDF::setSystemOpener(SystemOpener opener) {
    std::swap(systemOpener(), opener);
    return opener;
}

bool TOpenPDF::OpenWithSystem(const QString& AFilename) {
    return openWithSystem(QUrl::fromLocalFile(AFilename));
}

QWidget* TOpenPDF::Open(const QString& AFilename) {
    if (!QFileInfo(AFilename).isFile()) throw Error(QStringLiteral("Plik nieistnieje.\r\n") + AFilename);
    QDir().mkpath(QFileInfo(AFilename).absolutePath()); // its result is of no consequence
    if (TfrmDokument* window = ShowDocumentForm(AFilename)) return window;
    if (!openWithSystem(QUrl::fromLocalFile(AFilename)))
        ui::toast(QStringLiteral("Nie można otworzyć pliku %1: ani przeglądarka PDF programu, ani domyślna "
                                 "aplikacja systemu go nie otwiera.")
                      .arg(AFilename));
    return nullptr;
}

TfrmDokument::TfrmDokument(QWidget* parent)
    : QWidget(parent, Qt::Window), FDocument(new QPdfDocument(this)), FView(new QPdfView(this)) {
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
    connect(back, &QToolButton::clicked, this, [back] { TCloseParentFormHelper::OnClickClose(back); });
    bar->addWidget(back);
    bar->addStretch();
    layout->addWidget(toolbar);

    FView->setObjectName(QStringLiteral("pdfView"));
    FView->setDocument(FDocument);
    FView->setPageMode(QPdfView::PageMode::MultiPage);
    FView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    layout->addWidget(FView, 1);

    // Closes with the main window, which is freed when the program ends.
    if (QWidget* main = ui::mainWindow()) connect(main, &QObject::destroyed, this, &QWidget::close);
}

bool TfrmDokument::load(const QString& fileName) {
    FDocument->load(fileName);
    if (FDocument->status() != QPdfDocument::Status::Ready || FDocument->pageCount() < 1) return false;
    setWindowTitle(QFileInfo(fileName).fileName());
    return true;
}

void TfrmDokument::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TCloseParentFormHelper::OnClickClose(QWidget* Sender) {
    if (Sender) Sender->window()->close();
}

TfrmDokument* ShowDocumentForm(const QString& AFilename) {
    auto* window = new TfrmDokument;
    if (!window->load(AFilename)) {
        delete window;
        return nullptr;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace vx
