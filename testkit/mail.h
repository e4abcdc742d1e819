#pragma once
// The one mail reader of the tests: an .eml file decoded by Python's own e-mail parser (an
// independent reading of what the server wrote), as a JSON object with "subject", "from", "to",
// "body" (the decoded text), "headers" (name → decoded value) and "raw_header_lines".
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vx::test {

QJsonObject readEml(const QString& path);
// Every .eml file of the folder, in file-name order (the server numbers them as it writes them).
QList<QJsonObject> readMailFolder(const QString& dir);
// The Python that has the SMTP peer's aiosmtpd (Debian's), and the peer's script.
QString python();
QString smtpSinkScript();

} // namespace vx::test
