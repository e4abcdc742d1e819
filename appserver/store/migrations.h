#pragma once
// The schema, created and upgraded by forward-only steps. Each step has its own statements per
// engine; a step once shipped is never edited, only followed by new ones. Other server libraries
// append their steps to the list before migrate() runs.
#include "appserver/store/database.h"

#include <QStringList>
#include <vector>

namespace vx::store {

struct MigrationStep {
    int version = 0; // strictly increasing
    QString name;
    QStringList sqlite;
    QStringList postgres;
};

// The core schema: tenants, users, register, catalogue, units, events, event types,
// attachments, sessions, counters, sign-in failures, activity log; units and event types seeded;
// then temporary passwords of users; then decimals kept exactly on SQLite; then session starts per
// client address; then (20) column numbers unique per firm. Steps of other libraries take versions from 100
// up, so the core can go on numbering its own.
std::vector<MigrationStep> coreMigrations();

// Applies, in one transaction each, every step whose version is not recorded yet. Several
// servers starting at once on one PostgreSQL wait for each other. Error when the database is
// newer than the steps known here (an older server must not write to it).
void migrate(Database& db, const std::vector<MigrationStep>& steps);

int schemaVersion(Database& db);

} // namespace vx::store
