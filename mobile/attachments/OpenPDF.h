#pragma once
// The document opener: shows a local file, in practice a PDF print-out of the server, in a window
// of its own with a back button ("Wstecz") over a PDF view. The caller goes on at once; several
// windows may be open; each frees itself when closed, closes on Escape and with the main window.
// A file Qt PDF cannot read is handed to the system's default application instead; when that
// fails too, a message says so.
#include <QByteArray>
#include <QDateTime>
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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPdfDocument* FDocument;
    QPdfView* FView;
};

// The window's handlers: the back button closes the window that holds it; a closed window is
// freed (the window is made with that close behaviour).
class TCloseParentFormHelper {
public:
    static void OnClickClose(QWidget* Sender);
};

// Builds and shows the window for the file; null when Qt PDF cannot read it.
TfrmDokument* ShowDocumentForm(const QString& AFilename);

// The server's print-outs (QR labels, event reports) arrive as text, one character per byte.
namespace wydruk {
// The bytes of a print-out text. Error when a character lies above 255 (the text was not made of
// bytes) or the bytes do not begin with "%PDF-" (an error page or a truncated answer, not a
// document); nothing is written then.
QByteArray bajty(const QString& aTekst);
// "FR" + date as yyyy-MM-dd + time as HH-mm-ss + ".pdf", with no separator between the two:
// 14:05:09 on 27 October 2025 is FR2025-10-2714-05-09.pdf.
QString nazwaPliku(const QDateTime& aCzas);
// Writes the bytes into the documents folder (made when missing) under nazwaPliku(aCzas), replacing
// a file of that name, and answers the path. Error with the path when it cannot be written.
QString zapisz(const QByteArray& aDane, const QDateTime& aCzas = QDateTime::currentDateTime());
} // namespace wydruk

} // namespace vx
