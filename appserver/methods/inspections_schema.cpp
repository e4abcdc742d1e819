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
        // An interval in days per firm and event type (no row: not scheduled), since the day the
        // rule was made; the last event of a type on a column found by one index seek (events in the
        // trash left out of the index, as the due list leaves them out); one claim
        // per firm and week of the digest, written before its mails are queued.
        portable(301, "inspection schedule",
                 {"CREATE TABLE inspection_schedule (id_inst INTEGER NOT NULL REFERENCES tenants(id_inst),"
                  " id_lzd INTEGER NOT NULL REFERENCES lzd(id_lzd), dni INTEGER NOT NULL, od DATE NOT NULL,"
                  " PRIMARY KEY (id_inst, id_lzd))",
                  "CREATE INDEX rzd_due ON rzd(id_inst, id_rsr, id_lzd, dataoper, trash_id) WHERE trash_id "
                  "IS NULL",
                  "CREATE TABLE digest_claims (id_inst INTEGER NOT NULL, week INTEGER NOT NULL,"
                  " claimed_ms BIGINT NOT NULL, PRIMARY KEY (id_inst, week))"}),
    };
}

} // namespace vx::methods
