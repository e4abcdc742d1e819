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

// Upserts the due rows of the schedule rows `h` and columns `s` matching `where` (written with
// the trigger's OLD/NEW or none): the last event of the type on the column outside the trash and
// the date counting starts from. SQLite keeps dates as ISO text, normalised here so that the due
// list can compare them as text.
QString refreshDue(bool pg, const QString& where) {
    const QString last = pg ? QStringLiteral("MAX(z.dataoper)") : QStringLiteral("date(MAX(z.dataoper))");
    const QString base = pg ? QStringLiteral("COALESCE(x.ostatnio, x.datamtz, x.od)")
                            : QStringLiteral("COALESCE(x.ostatnio, date(x.datamtz), date(x.od))");
    return QStringLiteral(
               "INSERT INTO inspection_due (id_inst, id_rsr, id_lzd, ostatnio, baza)"
               " SELECT x.id_inst, x.id_rsr, x.id_lzd, x.ostatnio, %1 FROM (SELECT h.id_inst, s.id_rsr,"
               " h.id_lzd, s.datamtz, h.od, (SELECT %2 FROM rzd z WHERE z.id_inst = h.id_inst"
               " AND z.id_rsr = s.id_rsr AND z.id_lzd = h.id_lzd AND z.trash_id IS NULL) AS ostatnio"
               " FROM inspection_schedule h JOIN rsr s ON s.id_inst = h.id_inst WHERE %3) x WHERE TRUE"
               " ON CONFLICT (id_inst, id_rsr, id_lzd) DO UPDATE SET ostatnio = excluded.ostatnio,"
               " baza = excluded.baza")
        .arg(base, last, where);
}

QString pairOf(const char* row) {
    return QStringLiteral("h.id_inst = %1.id_inst AND h.id_lzd = %1.id_lzd AND s.id_rsr = %1.id_rsr")
        .arg(QLatin1String(row));
}
QString columnOf(const char* row) {
    return QStringLiteral("h.id_inst = %1.id_inst AND s.id_rsr = %1.id_rsr").arg(QLatin1String(row));
}
QString typeOf(const char* row) {
    return QStringLiteral("h.id_inst = %1.id_inst AND h.id_lzd = %1.id_lzd").arg(QLatin1String(row));
}

// The date each scheduled (column, type) pair counts from, one row per pair, kept by triggers in
// the transaction of every write that can move it: events (added, deleted, re-dated, moved, put
// in or taken out of the trash), columns (added, deleted, mounting date changed) and the schedule
// (a type put on or taken off, its starting day changed). As the interval is one per firm and
// type, "due within H days" is a range of this date per type, so the due list reads only the pairs
// due instead of finding every pair's last event. A changed interval moves no row.
store::MigrationStep dueDates() {
    store::MigrationStep s;
    s.version = 310;
    s.name = QStringLiteral("inspection due dates");
    for (const bool pg : {false, true}) {
        QStringList& out = pg ? s.postgres : s.sqlite;
        out << QStringLiteral(
                   "CREATE TABLE inspection_due (id_inst INTEGER NOT NULL, id_rsr INTEGER NOT NULL,"
                   " id_lzd INTEGER NOT NULL, ostatnio DATE, baza DATE NOT NULL,"
                   " PRIMARY KEY (id_inst, id_rsr, id_lzd))")
            // Covering: the range of a type is read from the index alone.
            << QStringLiteral(
                   "CREATE INDEX inspection_due_baza ON inspection_due(id_inst, id_lzd, baza, id_rsr,"
                   " ostatnio)")
            << refreshDue(pg, QStringLiteral("TRUE"));
        const QString dropColumn =
            QStringLiteral("DELETE FROM inspection_due WHERE id_inst = OLD.id_inst AND id_rsr = OLD.id_rsr");
        const QString dropType =
            QStringLiteral("DELETE FROM inspection_due WHERE id_inst = OLD.id_inst AND id_lzd = OLD.id_lzd");
        if (!pg) {
            const auto trigger = [&](const char* name, const char* when, const QStringList& body) {
                out << QStringLiteral("CREATE TRIGGER %1 AFTER %2 BEGIN %3; END")
                           .arg(QLatin1String(name), QLatin1String(when), body.join(QStringLiteral("; ")));
            };
            trigger("inspection_due_rzd_ins", "INSERT ON rzd", {refreshDue(false, pairOf("NEW"))});
            trigger("inspection_due_rzd_del", "DELETE ON rzd", {refreshDue(false, pairOf("OLD"))});
            trigger(
                "inspection_due_rzd_upd",
                "UPDATE OF id_inst, id_rsr, id_lzd, dataoper, trash_id ON rzd WHEN OLD.id_inst <> NEW.id_inst"
                " OR OLD.id_rsr <> NEW.id_rsr OR OLD.id_lzd <> NEW.id_lzd OR OLD.dataoper IS NOT NEW.dataoper"
                " OR OLD.trash_id IS NOT NEW.trash_id",
                {refreshDue(false, pairOf("OLD")), refreshDue(false, pairOf("NEW"))});
            trigger("inspection_due_rsr_ins", "INSERT ON rsr", {refreshDue(false, columnOf("NEW"))});
            trigger("inspection_due_rsr_del", "DELETE ON rsr", {dropColumn});
            trigger("inspection_due_rsr_upd",
                    "UPDATE OF id_inst, id_rsr, datamtz ON rsr WHEN OLD.id_inst <> NEW.id_inst"
                    " OR OLD.id_rsr <> NEW.id_rsr OR OLD.datamtz IS NOT NEW.datamtz",
                    {dropColumn, refreshDue(false, columnOf("NEW"))});
            trigger("inspection_due_hrm_ins", "INSERT ON inspection_schedule",
                    {refreshDue(false, typeOf("NEW"))});
            trigger("inspection_due_hrm_del", "DELETE ON inspection_schedule", {dropType});
            trigger("inspection_due_hrm_upd",
                    "UPDATE OF id_inst, id_lzd, od ON inspection_schedule WHEN OLD.id_inst <> NEW.id_inst"
                    " OR OLD.id_lzd <> NEW.id_lzd OR OLD.od IS NOT NEW.od",
                    {dropType, refreshDue(false, typeOf("NEW"))});
        } else {
            // One function per table; an update that moves nothing the due date depends on returns
            // before any statement runs.
            const auto trigger = [&](const char* table, const char* columns, const QString& unchanged,
                                     const QString& onOld, const QString& onNew) {
                const QString name = QStringLiteral("inspection_due_%1").arg(QLatin1String(table));
                out << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $fn$ BEGIN"
                                      " IF TG_OP = 'UPDATE' AND %2 THEN RETURN NULL; END IF;"
                                      " IF TG_OP <> 'INSERT' THEN %3; END IF;"
                                      " IF TG_OP <> 'DELETE' THEN %4; END IF;"
                                      " RETURN NULL; END $fn$")
                           .arg(name, unchanged, onOld, onNew)
                    << QStringLiteral(
                           "CREATE TRIGGER %1 AFTER INSERT OR DELETE OR UPDATE OF %2 ON %3 FOR EACH ROW"
                           " EXECUTE FUNCTION %1()")
                           .arg(name, QLatin1String(columns), QLatin1String(table));
            };
            trigger("rzd", "id_inst, id_rsr, id_lzd, dataoper, trash_id",
                    QStringLiteral(
                        "OLD.id_inst = NEW.id_inst AND OLD.id_rsr = NEW.id_rsr AND OLD.id_lzd = NEW.id_lzd"
                        " AND OLD.dataoper IS NOT DISTINCT FROM NEW.dataoper"
                        " AND (OLD.trash_id IS NULL) = (NEW.trash_id IS NULL)"),
                    refreshDue(true, pairOf("OLD")), refreshDue(true, pairOf("NEW")));
            trigger("rsr", "id_inst, id_rsr, datamtz",
                    QStringLiteral("OLD.id_inst = NEW.id_inst AND OLD.id_rsr = NEW.id_rsr"
                                   " AND OLD.datamtz IS NOT DISTINCT FROM NEW.datamtz"),
                    dropColumn, refreshDue(true, columnOf("NEW")));
            trigger(
                "inspection_schedule", "id_inst, id_lzd, od",
                QStringLiteral("OLD.id_inst = NEW.id_inst AND OLD.id_lzd = NEW.id_lzd AND OLD.od = NEW.od"),
                dropType, refreshDue(true, typeOf("NEW")));
        }
    }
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
        dueDates(),
    };
}

} // namespace vx::methods
