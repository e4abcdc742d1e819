/*
 * Turns the server's print-out text into PDF bytes and writes them into the user's documents
 * folder. It also supplies a file dialog's starting path and Qt's own Polish texts. printOutBytes
 * checks the bytes; savePrintOut names and writes them. savePrintOut and startInDocuments both go
 * through documentsFolder, which throws Error when there is no folder.
 */
#include "mobile/platform/PrintOut.h"

#include "dataset/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTranslator>

namespace vx::ui {

QByteArray printOutBytes(const QString& text) {
    // One byte for each UTF-16 unit; the loop fills every one.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c > 0xFF)
            throw Error(QStringLiteral("Wydruk zawiera znak spoza zakresu jednobajtowego (kod %1): "
                                       "plik nie zostanie zapisany")
                            .arg(int(c)));
        bytes[i] = char(c);
    }
    // Checked only after the conversion, so the check sees the bytes as they would be written.
    if (!bytes.startsWith("%PDF-")) throw Error(QStringLiteral("Otrzymany wydruk nie jest plikiem PDF"));
    return bytes;
}

QString printOutFileName(const QDateTime& when) {
    return QStringLiteral("FR") + when.toString(QStringLiteral("yyyy-MM-ddHH-mm-ss")) +
           QStringLiteral(".pdf");
}

QString documentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath also succeeds when the folder already exists.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw Error(QStringLiteral("Brak folderu dokumentów użytkownika: %1").arg(folder));
    return folder;
}

QString startInDocuments(const QString& aProposal) {
    if (!aProposal.isEmpty() && !QFileInfo(aProposal).isRelative()) return aProposal;
    try {
        return aProposal.isEmpty() ? documentsFolder() : QDir(documentsFolder()).filePath(aProposal);
    } catch (const Error&) {
        return aProposal;
    }
}

bool loadQtTranslations() {
    // Installed at most once. A failed load leaves this null, so a later call tries again.
    static QTranslator* qt = nullptr;
    if (qt) return true;
    // Parented to the application object, which frees it.
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    qt = t;
    return true;
}

QString savePrintOut(const QByteArray& pdf, const QDateTime& when) {
    const QString path = QDir(documentsFolder()).filePath(printOutFileName(when));
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit(), so a failed write leaves any earlier file of
    // that name as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw Error(QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, file.errorString()));
    return path;
}

} // namespace vx::ui
