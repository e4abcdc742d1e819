#pragma once
// The only mails the server writes: it never forwards text it was given. From a client's request
// it takes at most a PIN (four digits) or a login, checked strictly.
#include <QString>
#include <optional>

namespace vx::mail {

enum class MailKind { Pin = 1, Welcome = 2, Reminder = 3, LoginParams = 4 };

// Addresses the welcome text points to.
struct WelcomeLinks {
    QString downloadUrl = QStringLiteral("https://vexil.example/pobierz");
    QString privacyUrl = QStringLiteral("https://vexil.example/dane-osobowe");
    QString contactEmail = QStringLiteral("kontakt@vexil.example");
};

struct Composed {
    QString subject;
    QString body; // lines separated by "\r\n"
};

// The four digits of a body that is exactly "Kod weryfikacyjny aplikacji: dddd" (blanks and line
// breaks around it tolerated); nothing for any other text.
std::optional<QString> pinFromBody(const QString& body);
// The login of a welcome body: the address on its "Twój login: " line, when it is a valid address.
std::optional<QString> loginFromWelcomeBody(const QString& body);

Composed pinMail(const QString& pin);
Composed welcomeMail(const QString& login, const WelcomeLinks& links);
// Reminder (kind 3) and login parameters (kind 4): the login and a temporary password that works
// for 24 hours beside the old one; never a stored password.
Composed reminderMail(const QString& login, const QString& temporaryPassword);
Composed loginParamsMail(const QString& login, const QString& temporaryPassword);

} // namespace vx::mail
