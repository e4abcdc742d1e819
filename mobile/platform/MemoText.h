#pragma once
// Remarks typed into a memo are stored line by line, each line followed by a line break ("\r\n",
// as every client of the server writes them). Shown again, the closing break is not an empty
// last line: a remark read, shown and saved again is stored exactly as before.
#include <QString>

namespace vx::ui {

// The memo's plain text as stored: each line followed by "\r\n"; an empty memo stays empty.
QString memoDoPola(const QString& plainText);
// A stored remark as the memo shows it: line breaks of any kind, without the closing one.
QString poleDoMemo(const QString& stored);

} // namespace vx::ui
