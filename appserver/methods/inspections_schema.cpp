#include "appserver/methods/schema.h"

namespace vx::methods {

namespace {
store::MigrationStep portable(int version, const char* name, const QStringList& statements) {
    store::MigrationStep s;
    s.version = version;
    s.name = QString::fromUtf8(name);
    s.sqlite = statements;
    s.postgres = statements;
    return s;
}
} // namespace

std::vector<store::MigrationStep> inspectionMigrations() {
    return {
        // One row per firm that changed a default; none: the defaults of FirmSettings.
        portable(300, "firm settings",
                 {"CREATE TABLE firm_settings (id_inst INTEGER PRIMARY KEY REFERENCES tenants(id_inst),"
                  " nazwa VARCHAR(100), email_biura VARCHAR(254), digest_on SMALLINT NOT NULL DEFAULT 1,"
                  " digest_weekday SMALLINT NOT NULL DEFAULT 1, digest_hour SMALLINT NOT NULL DEFAULT 7)"}),
    };
}

} // namespace vx::methods
