#include "appserver/methods/schema.h"

#include "appserver/mail/outbox.h"

namespace vx::methods {

std::vector<store::MigrationStep> serverMigrations() {
    std::vector<store::MigrationStep> steps = store::coreMigrations();
    // Library steps number from 100 so the core keeps its own sequence below.
    store::MigrationStep mail;
    mail.version = 100;
    mail.name = QStringLiteral("mail outbox and rate counts");
    mail.sqlite = mail::outboxMigration(false);
    mail.postgres = mail::outboxMigration(true);
    steps.push_back(mail);
    for (store::MigrationStep& s : historyMigrations())
        steps.push_back(std::move(s));
    for (store::MigrationStep& s : inspectionMigrations())
        steps.push_back(std::move(s));
    return steps;
}

} // namespace vx::methods
