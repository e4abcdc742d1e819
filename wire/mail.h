#pragma once
// MailMain(aIdInst, aTypMail, aBody, aAdress): what a mail request carries and what the server
// reads of it. The server writes every mail from its own templates; of a request it takes the
// kind, the addressee and, for a verification code, the four digits of the body. The welcome's
// body is the client's display copy of the text and is not read: the addressee is the new
// account's login.
#include <QString>
#include <optional>

namespace vx::wire {

enum class MailKind { Pin = 1, Welcome = 2, Reminder = 3, LoginParams = 4 };

// The maker's office. Sign-up sends the welcome a second time to this address; the server makes
// the office's copy (to the address its operator configured) together with the welcome itself.
inline const QString kOfficeAddress = QStringLiteral("biuro@vexil.example.com");

// The body of a verification-code request: "Kod weryfikacyjny aplikacji: 1234".
QString pinMailBody(const QString& pin);
// The four digits of such a body (blanks and line breaks around it tolerated); nothing for any
// other text.
std::optional<QString> pinFromMailBody(const QString& body);

} // namespace vx::wire
