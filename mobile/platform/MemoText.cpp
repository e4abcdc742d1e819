/*
 * Converts between a memo's text and its stored form, in which each line ends in CR LF, and splits
 * server text lists into lines. All splitting uses one shared pattern that tries CR LF before a
 * lone CR or LF, so CR LF counts as one break.
 */
#include "mobile/platform/MemoText.h"

#include "dataset/convert.h"

#include <QRegularExpression>
#include <QStringList>

namespace vx::ui {

namespace {
const QRegularExpression& lineBreaks() {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return breaks;
}
} // namespace

QString memoDoPola(const QString& plainText) {
    if (plainText.isEmpty()) return {};
    QString out;
    for (const QString& line : plainText.split(lineBreaks()))
        out += line + QStringLiteral("\r\n");
    return out;
}

QString poleDoMemo(const QString& stored) {
    QStringList lines = stored.split(lineBreaks());
    // A stored "a" plus CR LF splits into "a" and an empty last part; dropping that part gives
    // "a". Empty text stays a single empty line and joins back to empty.
    if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
    return lines.join(u'\n');
}

QStringList liniePola(const QString& text) {
    if (text.isEmpty()) return {};
    QStringList lines = text.split(lineBreaks());
    // The text is non-empty here, so there is at least one part: "x" plus LF gives just "x".
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}

int indeksLinii(const QString& aLista, const QString& aTekst) {
    const QString szukany = trimmed(aTekst);
    const QStringList linie = liniePola(aLista);
    for (int i = 0; i < linie.size(); ++i)
        if (trimmed(linie[i]) == szukany) return i;
    return -1;
}

} // namespace vx::ui
