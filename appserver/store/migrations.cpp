#include "appserver/store/migrations.h"

#include "dataset/errors.h"

namespace vx::store {

namespace {

// The statements of the first step are written once with two spellings substituted per engine.
QStringList forEngine(const QStringList& statements, Engine e) {
    QStringList out;
    for (QString s : statements) {
        s.replace(QStringLiteral("$BLOB"),
                  e == Engine::Sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"));
        s.replace(QStringLiteral("$SERIAL"), e == Engine::Sqlite
                                                 ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                 : QStringLiteral("BIGSERIAL PRIMARY KEY"));
        out << s;
    }
    return out;
}

const QStringList kInitial = {
    "CREATE TABLE tenants (id_inst INTEGER PRIMARY KEY, created_ms BIGINT NOT NULL)",
    "CREATE TABLE tuh (id_app VARCHAR(5) NOT NULL, id_inst INTEGER NOT NULL REFERENCES tenants(id_inst),"
    " id_tuh INTEGER NOT NULL, email VARCHAR(80), login VARCHAR(80) NOT NULL, login_lc VARCHAR(80) NOT NULL,"
    " haslo_hash VARCHAR(255) NOT NULL, imie VARCHAR(50), nazwisko VARCHAR(50), id_dzl INTEGER,"
    " grupa INTEGER NOT NULL, akt SMALLINT NOT NULL DEFAULT 1, PRIMARY KEY (id_inst, id_tuh))",
    "CREATE UNIQUE INDEX tuh_login ON tuh(login_lc)",
    "CREATE TABLE tjm (id_jm INTEGER PRIMARY KEY, jm VARCHAR(4) NOT NULL, nazwajm VARCHAR(50), jmo "
    "VARCHAR(10))",
    "CREATE TABLE lzd (id_lzd INTEGER PRIMARY KEY, nazwa VARCHAR(50), uwagi TEXT)",
    "CREATE TABLE rsr (id_inst INTEGER NOT NULL REFERENCES tenants(id_inst), id_rsr INTEGER NOT NULL,"
    " numerid VARCHAR(15), miejscowosc VARCHAR(50), ulica VARCHAR(100), uwagi TEXT, ngps NUMERIC(18,6),"
    " egps NUMERIC(18,6), typ VARCHAR(10), zasilanie VARCHAR(10), datamtz DATE, id_tuh INTEGER, akt CHAR(1),"
    " num INTEGER, PRIMARY KEY (id_inst, id_rsr))",
    "CREATE TABLE kwp (id_inst INTEGER NOT NULL REFERENCES tenants(id_inst), id_kwp INTEGER NOT NULL,"
    " nazwa VARCHAR(50), kod VARCHAR(20), uwagi TEXT, id_tuh INTEGER, akt CHAR(1),"
    " id_jm INTEGER REFERENCES tjm(id_jm), PRIMARY KEY (id_inst, id_kwp))",
    "CREATE TABLE lwp (id_inst INTEGER NOT NULL REFERENCES tenants(id_inst), id_lwp INTEGER NOT NULL,"
    " id_kwp INTEGER NOT NULL, id_rsr INTEGER NOT NULL, ilosc NUMERIC(18,3), ns VARCHAR(50), uwagi TEXT,"
    " stat SMALLINT, PRIMARY KEY (id_inst, id_lwp),"
    " FOREIGN KEY (id_inst, id_kwp) REFERENCES kwp(id_inst, id_kwp),"
    " FOREIGN KEY (id_inst, id_rsr) REFERENCES rsr(id_inst, id_rsr))",
    "CREATE INDEX lwp_rsr ON lwp(id_inst, id_rsr)",
    "CREATE INDEX lwp_kwp ON lwp(id_inst, id_kwp)",
    "CREATE TABLE rzd (id_inst INTEGER NOT NULL REFERENCES tenants(id_inst), id_rzd INTEGER NOT NULL,"
    " id_rsr INTEGER NOT NULL, id_lzd INTEGER NOT NULL REFERENCES lzd(id_lzd), nazwa VARCHAR(50), uwagi TEXT,"
    " id_tuh INTEGER, dataoper DATE, PRIMARY KEY (id_inst, id_rzd),"
    " FOREIGN KEY (id_inst, id_rsr) REFERENCES rsr(id_inst, id_rsr))",
    "CREATE INDEX rzd_rsr ON rzd(id_inst, id_rsr)",
    "CREATE TABLE pic (id_inst INTEGER NOT NULL REFERENCES tenants(id_inst), id_pic INTEGER NOT NULL,"
    " id_rsr INTEGER, id_rzd INTEGER, id_kwp INTEGER, nazwa VARCHAR(50), uwagi TEXT, pict $BLOB,"
    " ngps NUMERIC(18,6), egps NUMERIC(18,6), id_tuh INTEGER, minpic $BLOB, tz SMALLINT,"
    " PRIMARY KEY (id_inst, id_pic),"
    " FOREIGN KEY (id_inst, id_rsr) REFERENCES rsr(id_inst, id_rsr),"
    " FOREIGN KEY (id_inst, id_rzd) REFERENCES rzd(id_inst, id_rzd),"
    " FOREIGN KEY (id_inst, id_kwp) REFERENCES kwp(id_inst, id_kwp))",
    "CREATE INDEX pic_rsr ON pic(id_inst, id_rsr)",
    "CREATE INDEX pic_rzd ON pic(id_inst, id_rzd)",
    "CREATE INDEX pic_kwp ON pic(id_inst, id_kwp)",
    "CREATE TABLE sessions (id VARCHAR(64) PRIMARY KEY, id_inst INTEGER, id_tuh INTEGER, last_use_ms BIGINT "
    "NOT NULL)",
    "CREATE INDEX sessions_last_use ON sessions(last_use_ms)",
    "CREATE TABLE counters (id_inst INTEGER NOT NULL, code VARCHAR(16) NOT NULL, val BIGINT NOT NULL,"
    " PRIMARY KEY (id_inst, code))",
    "CREATE TABLE login_failures (login_lc VARCHAR(80) NOT NULL, at_ms BIGINT NOT NULL)",
    "CREATE INDEX login_failures_login ON login_failures(login_lc, at_ms)",
    "CREATE TABLE login_locks (login_lc VARCHAR(80) PRIMARY KEY, until_ms BIGINT NOT NULL)",
    "CREATE TABLE klog (id $SERIAL, id_inst INTEGER NOT NULL, id_tuh INTEGER, kod VARCHAR(5) NOT NULL,"
    " opis VARCHAR(255), at_ms BIGINT NOT NULL)",
    "CREATE INDEX klog_inst ON klog(id_inst)",
    // Units of measure and event types are shared by every tenant.
    "INSERT INTO tjm (id_jm, jm, nazwajm, jmo) VALUES"
    " (1, 'szt', 'sztuka', NULL), (2, 'kpl', 'komplet', NULL), (3, 'm', 'metr', NULL),"
    " (4, 'mb', 'metr bieżący', NULL), (5, 'm2', 'metr kwadratowy', 'm²'), (6, 'kg', 'kilogram', NULL),"
    " (7, 'l', 'litr', NULL), (8, 'opak', 'opakowanie', 'op.'), (9, 'godz', 'godzina', 'h')",
    // Key 2 is the type a new event starts with.
    "INSERT INTO lzd (id_lzd, nazwa, uwagi) VALUES"
    " (1, 'Montaż', 'Montaż słupa lub wyposażenia'), (2, 'Przegląd', 'Przegląd okresowy'),"
    " (3, 'Naprawa', 'Naprawa usterki'), (4, 'Awaria', 'Zgłoszenie awarii'),"
    " (5, 'Wymiana wyposażenia', 'Wymiana elementów wyposażenia'), (6, 'Czyszczenie', 'Mycie i czyszczenie'),"
    " (7, 'Demontaż', 'Demontaż słupa lub wyposażenia')",
};

// A step whose statements read the same on both engines.
MigrationStep portableStep(int version, const QString& name, const QStringList& statements) {
    MigrationStep s;
    s.version = version;
    s.name = name;
    s.sqlite = statements;
    s.postgres = statements;
    return s;
}

// Failed sign-ins counted per login and address and per address, each with the time before which
// the next attempt is refused; they replace the lock of a login for everyone.
MigrationStep loginThrottleStep() {
    return portableStep(10, QStringLiteral("sign-in throttle per login and address"),
                        {"CREATE TABLE login_throttle (subject VARCHAR(200) PRIMARY KEY,"
                         " failures INTEGER NOT NULL, last_ms BIGINT NOT NULL, until_ms BIGINT NOT NULL)",
                         "DROP TABLE login_failures", "DROP TABLE login_locks"});
}

// A column's number names one column of its firm, also when two servers write at once: the
// database holds it with a unique index over the non-empty numbers. Numbers stored twice before
// it cannot simply lose their duplicates: the oldest column (the lowest key) keeps the number;
// each later one gets it with "/2", "/3", … appended (its start kept, cut to the field's 15
// characters if need be) and a line in its remark saying what it was, so nothing typed is lost
// and the firm can see which labels to print again. Should a renamed number collide with one in
// use, the index refuses, the step rolls back whole and the server names the database's reason.
MigrationStep uniqueColumnNumbers() {
    const QStringList statements = {
        "CREATE TABLE rsr_numer_zmiana (id_inst INTEGER NOT NULL, id_rsr INTEGER NOT NULL,"
        " stary VARCHAR(15) NOT NULL, nowy VARCHAR(15) NOT NULL, PRIMARY KEY (id_inst, id_rsr))",
        // The rank of each repeat among the columns with its number: the second one is 2.
        "INSERT INTO rsr_numer_zmiana (id_inst, id_rsr, stary, nowy)"
        " SELECT z.id_inst, z.id_rsr, z.numerid,"
        "  CASE WHEN LENGTH(z.numerid) + LENGTH(z.przyrostek) <= 15 THEN z.numerid || z.przyrostek"
        "   ELSE SUBSTR(z.numerid, 1, 15 - LENGTH(z.przyrostek)) || z.przyrostek END"
        " FROM (SELECT r.id_inst, r.id_rsr, r.numerid, '/' || CAST((SELECT COUNT(*) + 1 FROM rsr o"
        "   WHERE o.id_inst = r.id_inst AND o.numerid = r.numerid AND o.id_rsr < r.id_rsr) AS VARCHAR(10))"
        "   AS przyrostek FROM rsr r WHERE r.numerid IS NOT NULL AND r.numerid <> '' AND EXISTS (SELECT 1 "
        "FROM"
        "   rsr o WHERE o.id_inst = r.id_inst AND o.numerid = r.numerid AND o.id_rsr < r.id_rsr)) z",
        "UPDATE rsr SET"
        " uwagi = COALESCE(uwagi, '') || 'Numer ' || (SELECT z.stary FROM rsr_numer_zmiana z WHERE"
        "  z.id_inst = rsr.id_inst AND z.id_rsr = rsr.id_rsr) || ' miał już inny słup; zmieniony na '"
        "  || (SELECT z.nowy FROM rsr_numer_zmiana z WHERE z.id_inst = rsr.id_inst AND z.id_rsr = rsr.id_rsr)"
        "  || '.\r\n',"
        " numerid = (SELECT z.nowy FROM rsr_numer_zmiana z WHERE z.id_inst = rsr.id_inst AND z.id_rsr = "
        "rsr.id_rsr)"
        " WHERE EXISTS (SELECT 1 FROM rsr_numer_zmiana z WHERE z.id_inst = rsr.id_inst AND z.id_rsr = "
        "rsr.id_rsr)",
        "DROP TABLE rsr_numer_zmiana",
        "CREATE UNIQUE INDEX rsr_numerid ON rsr(id_inst, numerid) WHERE numerid IS NOT NULL AND numerid <> "
        "''",
    };
    return portableStep(20, QStringLiteral("column numbers unique per firm"), statements);
}

} // namespace

std::vector<MigrationStep> coreMigrations() {
    MigrationStep first;
    first.version = 1;
    first.name = QStringLiteral("core schema");
    first.sqlite = forEngine(kInitial, Engine::Sqlite);
    first.postgres = forEngine(kInitial, Engine::Postgres);

    // A password mailed by the server (reminder, login parameters) works beside the user's own
    // until it expires or is first used, when it replaces it.
    const QStringList temporary = {
        "ALTER TABLE tuh ADD COLUMN temp_hash VARCHAR(255)",
        "ALTER TABLE tuh ADD COLUMN temp_until_ms BIGINT",
    };

    // A NUMERIC column of SQLite turns a decimal's text into an 8-byte float, which keeps 15 of its
    // up to 18 digits; a TEXT column keeps the text as written. Values already stored move over as
    // the digits SQLite prints for them. PostgreSQL's NUMERIC is exact already.
    MigrationStep third;
    third.version = 3;
    third.name = QStringLiteral("exact decimals");
    for (const auto& [table, column] :
         {std::pair{"rsr", "ngps"}, {"rsr", "egps"}, {"lwp", "ilosc"}, {"pic", "ngps"}, {"pic", "egps"}}) {
        const QString t = QString::fromLatin1(table), c = QString::fromLatin1(column);
        third.sqlite << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2_exact TEXT").arg(t, c)
                     << QStringLiteral("UPDATE %1 SET %2_exact = CAST(%2 AS TEXT)").arg(t, c)
                     << QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(t, c)
                     << QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2_exact TO %2").arg(t, c);
    }

    // New sessions per client address and minute, with the previous minute's count for a sliding
    // minute; swept by the age of the minute.
    const QStringList sessionStarts = {
        "CREATE TABLE session_starts (address VARCHAR(64) PRIMARY KEY, window_ms BIGINT NOT NULL,"
        " n INTEGER NOT NULL, prev_n INTEGER NOT NULL)",
        "CREATE INDEX session_starts_window ON session_starts(window_ms)",
    };
    return {first,
            portableStep(2, QStringLiteral("temporary passwords"), temporary),
            third,
            portableStep(4, QStringLiteral("session starts per address"), sessionStarts),
            loginThrottleStep(),
            uniqueColumnNumbers()};
}

int schemaVersion(Database& db) {
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    const QVariant v = scalar(db, QStringLiteral("SELECT MAX(version) FROM schema_version"));
    return v.isValid() ? v.toInt() : 0;
}

void migrate(Database& db, const std::vector<MigrationStep>& steps) {
    int last = 0;
    for (const MigrationStep& s : steps) {
        if (s.version <= last)
            throw Error(QStringLiteral("Kroki migracji nie są uporządkowane (%1)").arg(s.version));
        last = s.version;
    }
    if (db.engine() == Engine::Postgres) {
        // One server at a time creates the bookkeeping table and runs the steps.
        db.transaction([&] {
            exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(7340611)"));
            exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        });
    } else {
        schemaVersion(db);
    }
    for (const MigrationStep& s : steps) {
        db.transaction([&] {
            if (db.engine() == Engine::Postgres)
                exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(7340611)"));
            // Whether this very step ran, not the highest version: the core's steps number below
            // the libraries' ones, so a core step added later is below a version already there.
            if (scalar(db, QStringLiteral("SELECT 1 FROM schema_version WHERE version = ?"), {s.version})
                    .isValid())
                return;
            for (const QString& sql : db.engine() == Engine::Sqlite ? s.sqlite : s.postgres)
                exec(db, sql);
            exec(db, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {s.version});
        });
    }
    const int current = schemaVersion(db);
    if (current > last)
        throw Error(
            QStringLiteral("Baza danych ma nowszy schemat (%1) niż ten serwer (%2)").arg(current).arg(last));
}

} // namespace vx::store
