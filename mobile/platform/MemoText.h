#pragma once
// Remarks typed into a memo are stored line by line, each line followed by a line break ("\r\n",
// as every client of the server writes them). Shown again, the closing break is not an empty
// last line: a remark read, shown and saved again is stored exactly as before.
#include <QString>
#include <QStringList>

namespace vx::ui {

// The memo's plain text as stored: each line followed by "\r\n"; an empty memo stays empty.
QString memoDoPola(const QString& plainText);
// A stored remark as the memo shows it: line breaks of any kind, without the closing one.
QString poleDoMemo(const QString& stored);
// The lines of a text list the server sends (names, keys, event types): a line ends with CR LF, LF or
// CR; the break after the last line makes no empty line of its own; an empty text has no lines.
QStringList liniePola(const QString& text);
// Zero-based index of the first of those lines equal to the text, both trimmed, case-sensitive;
// -1 when none is.
int indeksLinii(const QString& aLista, const QString& aTekst);

} // namespace vx::ui
