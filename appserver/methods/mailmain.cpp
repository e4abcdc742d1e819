// MailMain(aIdInst, aTypMail, aBody, aAdress): the server writes and queues the mail itself; the
// request only chooses the kind and the addressee (and carries the PIN of a verification mail).
#include "appserver/mail/mailer.h"
#include "appserver/methods/context.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/temporary.h"
#include "dataset/convert.h"
#include "dataset/errors.h"

namespace vx::methods {

void addMail(server::Registry& r, const mail::Mailer& mailer) {
    add(r, "MailMain", 4, [&mailer](Call& c) {
        const auto kind = parseInt(c.text(1).trimmed());
        if (!kind) throw Error(QStringLiteral("Niepoprawny rodzaj wiadomości: %1").arg(c.text(1).left(20)));
        // Login parameters of a tenant's user go out only at the request of that tenant's owner or
        // administrator, and only to its own users (the tenant is the session's, never the argument's).
        if (*kind == 4) {
            requireTenant(c, 0);
            requireUserAdmin(c);
        }
        mail::MailRequest req;
        req.kind = *kind;
        req.body = c.text(2);
        req.address = c.text(3);
        req.sessionId = c.session.id;
        req.sessionTenant = c.session.bound() ? c.session.idInst : 0;
        const mail::TemporaryPasswordIssuer issue = [&c](const QString& login, int tenant) {
            return issueTemporaryPassword(c.db, c.config.passwordCost, login, tenant);
        };
        const int code = mailer.mailMain(c.db.connection(), req, issue);
        return QJsonArray{c.text(2), c.text(3), QString::number(code)};
    });
}

} // namespace vx::methods
