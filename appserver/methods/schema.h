#pragma once
// The server's whole schema: the core steps and those of the libraries it links (mail outbox and
// rate counts), in the order migrate() applies them.
#include "appserver/store/migrations.h"

namespace vx::methods {

std::vector<store::MigrationStep> serverMigrations();
// Firm settings, the inspection schedule and the weekly digest: versions 300–399.
std::vector<store::MigrationStep> inspectionMigrations();

// The history of changes and the trash (versions 200–299).
std::vector<store::MigrationStep> historyMigrations();
// Chains the history rows of every record and names each record's newest row (prev_id, hist_id,
// history_heads), for rows written without: the step that brought the chains, and the benchmark's
// generated history.
QStringList historyChainStatements();

} // namespace vx::methods
