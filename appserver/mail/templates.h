#pragma once
// The only mails the server writes: it never forwards text it was given.
#include "wire/mail.h"

#include <QString>

namespace vx::mail {

using wire::MailKind;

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

Composed pinMail(const QString& pin);
Composed welcomeMail(const QString& login, const WelcomeLinks& links);
// Reminder (kind 3) and login parameters (kind 4): the login and a temporary password that works
// for 24 hours beside the old one; never a stored password.
Composed reminderMail(const QString& login, const QString& temporaryPassword);
Composed loginParamsMail(const QString& login, const QString& temporaryPassword);

} // namespace vx::mail
