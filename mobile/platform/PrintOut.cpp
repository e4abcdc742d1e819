#include "mobile/platform/PrintOut.h"

#include "dataset/errors.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

namespace vx::ui {

QByteArray printOutBytes(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c > 0xFF)
            throw Error(QStringLiteral("Wydruk zawiera znak spoza zakresu jednobajtowego (kod %1): "
                                       "plik nie zostanie zapisany")
                            .arg(int(c)));
        bytes[i] = char(c);
    }
    if (!bytes.startsWith("%PDF-")) throw Error(QStringLiteral("Otrzymany wydruk nie jest plikiem PDF"));
    return bytes;
}

QString printOutFileName(const QDateTime& when) {
    return QStringLiteral("FR") + when.toString(QStringLiteral("yyyy-MM-ddHH-mm-ss")) +
           QStringLiteral(".pdf");
}

QString documentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw Error(QStringLiteral("Brak folderu dokumentów użytkownika: %1").arg(folder));
    return folder;
}

QString savePrintOut(const QByteArray& pdf, const QDateTime& when) {
    const QString path = QDir(documentsFolder()).filePath(printOutFileName(when));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw Error(QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, file.errorString()));
    return path;
}

} // namespace vx::ui
