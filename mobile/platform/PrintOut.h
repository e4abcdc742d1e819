#pragma once
// Print-outs as the server sends them: a PDF carried as text, one character per byte. They are
// written into the user's documents folder under "FR" + date + time + ".pdf" and shown by the
// document opener (mobile/platform/OpenPDF.h).
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vx::ui {

// The PDF bytes of a print-out text: each character becomes the byte of its code. A character
// above 255 or bytes that do not start with "%PDF-" are an Error (nothing would open such a
// file); the caller checks for an empty text first, which has its own message.
QByteArray printOutBytes(const QString& text);

// "FR2025-03-0714-05-09.pdf" for 14:05:09 on 7 March 2025: date and time with no separator.
QString printOutFileName(const QDateTime& when);

// The user's documents folder (created when missing); Error when there is none.
QString documentsFolder();

// Where a file dialog starts: a file name alone (or nothing) in the documents folder, a path as
// it is; the name alone when there is no documents folder.
QString startInDocuments(const QString& aProposal);

// Loads Qt's own Polish texts (the file, print and message dialogs' buttons and captions) from
// Debian's Qt translations for the whole program; false when they are not installed.
bool loadQtTranslations();

// Writes the bytes unchanged into the documents folder under printOutFileName(when), replacing a
// file of that name, and answers its path. Error when it cannot be written.
QString savePrintOut(const QByteArray& pdf, const QDateTime& when = QDateTime::currentDateTime());

} // namespace vx::ui
