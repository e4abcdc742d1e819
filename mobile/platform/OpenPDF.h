#pragma once
// The document opener: shows a local file, in practice a PDF print-out of the server, in a window
// of its own with a back button ("Wstecz"), "Drukuj…", "Zapisz jako…" and "Otwórz w innym
// programie" over a PDF view showing a whole page. The caller goes on at once; several windows may
// be open; each opens centred on the window it was opened from, frees itself when closed, closes
// on Escape and with the main window, and gives the focus back to the window it was opened from.
// A file Qt PDF cannot read is handed to the system's default application instead; when that
// fails too, a message says so.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QUrl;
class QPdfDocument;
class QPdfView;

namespace vx {

class TOpenPDF {
public:
    // Error "Plik nieistnieje." CR LF path when no file is there (no window is shown). Answers the
    // window shown, or null when the file went to the default application.
    static QWidget* Open(const QString& AFilename);

    // Hands the file to the system's default application; false when the system could not open it.
    static bool OpenWithSystem(const QString& AFilename);

    // How a file goes to the default application (QDesktopServices::openUrl); tests replace it.
    // Answers the previous one; an empty function restores the default.
    using SystemOpener = std::function<bool(const QUrl&)>;
    static SystemOpener setSystemOpener(SystemOpener opener);
};

// The window of one document. Public for the opener's tests; callers use TOpenPDF::Open.
class TfrmDokument : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDokument(QWidget* parent = nullptr);
    // False when Qt PDF cannot read the file.
    bool load(const QString& fileName);
    QPdfDocument* document() const { return FDocument; }
    QPdfView* view() const { return FView; }
    // Centred on `aOkno` (or the screen), as tall as the screen allows and as wide as a whole page
    // of that height needs.
    void ulozNad(QWidget* aOkno);

    void drukuj();       // "Drukuj…": the system's print dialog, then the pages
    void zapiszJako();   // "Zapisz jako…": a copy of the file where the user says
    void otworzWInnym(); // "Otwórz w innym programie": the system's default application

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPdfDocument* FDocument;
    QPdfView* FView;
    QString FPlik;
    QPointer<QWidget> FPoprzednie; // the window it was opened from: the focus goes back there
};

// The window's handlers: the back button closes the window that holds it; a closed window is
// freed (the window is made with that close behaviour).
class TCloseParentFormHelper {
public:
    static void OnClickClose(QWidget* Sender);
};

// Builds and shows the window for the file; null when Qt PDF cannot read it.
TfrmDokument* ShowDocumentForm(const QString& AFilename);

} // namespace vx
