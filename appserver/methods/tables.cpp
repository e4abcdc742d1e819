/*
 * Describes the tenant tables the client loads: their field layouts, and a fixed list of five
 * tables with their key, screen, references and referrers. tableDef builds that list once, on
 * first use, and hands out pointers into it. bundle runs a query through store::selectRecords
 * against a layout, and bundleOf and bundleOfRows wrap packed rows into one named JSON dataset,
 * all deflated at level 1. stillReferred checks a table's referrers before a record may be
 * deleted.
 */
#include "appserver/methods/tables.h"

#include "appserver/store/records.h"
#include "dataset/memtable.h"
#include "dataset/transport.h"
#include "wire/roles.h"

#include <QSqlQuery>

namespace vx::methods {

namespace {
// This level is shared by bundleOf and bundleOfRows, so both kinds of bundle compress alike.
constexpr int kBundleDeflateLevel = 1;

// keyInt and reqInt differ only in the last flag passed to FieldDef::integer.
FieldDef keyInt(const QString& name) {
    return FieldDef::integer(name, true, true);
}
FieldDef reqInt(const QString& name) {
    return FieldDef::integer(name, true, false);
}
FieldDef str(const QString& name, int size) {
    return FieldDef::string(name, size);
}
} // namespace

// Field order is the order of the query's columns, since columnList builds select lists from these
// layouts and bundle fills fields in order. NUM is added last and only when asked for; the
// register list uses the layout without it.
FieldDefs rsrFields(bool withNum) {
    FieldDefs f{keyInt("ID_INST"),
                keyInt("ID_RSR"),
                str("NUMERID", 15),
                str("MIEJSCOWOSC", 50),
                str("ULICA", 100),
                FieldDef::memo("UWAGI"),
                FieldDef::decimal("NGPS", 18, 6),
                FieldDef::decimal("EGPS", 18, 6),
                str("TYP", 10),
                str("ZASILANIE", 10),
                FieldDef::date("DATAMTZ"),
                FieldDef::integer("ID_TUH"),
                FieldDef::fixedString("AKT", 1)};
    if (withNum) f << FieldDef::integer("NUM");
    return f;
}

FieldDefs lwpFields() {
    return {keyInt("ID_INST"),
            keyInt("ID_LWP"),
            reqInt("ID_KWP"),
            reqInt("ID_RSR"),
            FieldDef::decimal("ILOSC", 18, 3),
            str("NS", 50),
            FieldDef::memo("UWAGI"),
            FieldDef::smallInt("STAT")};
}

// This layout must follow GetPozPodz's hand-written select column for column. Here ID_KWP carries
// the key flag and ID_LWP does not.
FieldDefs pozPodzFields() {
    return {keyInt("ID_INST"),
            reqInt("ID_LWP"),
            keyInt("ID_KWP"),
            reqInt("ID_RSR"),
            FieldDef::decimal("ILOSC", 18, 3),
            str("NS", 50),
            FieldDef::memo("UWAGI"),
            str("NAZWA", 50),
            str("KOD", 20),
            FieldDef::integer("ID_TUH"),
            FieldDef::fixedString("AKT", 1),
            FieldDef::integer("ID_JM"),
            FieldDef::fixedString("JM", 4)};
}

FieldDefs kwpFields(bool withJm) {
    FieldDefs f{keyInt("ID_INST"),
                keyInt("ID_KWP"),
                str("NAZWA", 50),
                str("KOD", 20),
                FieldDef::memo("UWAGI"),
                FieldDef::integer("ID_TUH"),
                FieldDef::fixedString("AKT", 1),
                FieldDef::integer("ID_JM")};
    if (withJm) f << str("JM", 4);
    return f;
}

FieldDefs tjmFields() {
    return {FieldDef::integer("ID_JM", true, true), str("JM", 4), str("NAZWAJM", 50), str("JMO", 10)};
}

FieldDefs lzdFields() {
    return {FieldDef::integer("ID_LZD", true, true), str("NAZWA", 50), FieldDef::memo("UWAGI")};
}

FieldDefs rzdFields() {
    return {keyInt("ID_INST"),
            keyInt("ID_RZD"),
            reqInt("ID_RSR"),
            reqInt("ID_LZD"),
            str("NAZWA", 50),
            FieldDef::memo("UWAGI"),
            FieldDef::integer("ID_TUH"),
            FieldDef::date("DATAOPER")};
}

FieldDefs zdarzeniaFields() {
    return {keyInt("ID_INST"),
            FieldDef::integer("ID_RZD"),
            FieldDef::integer("ID_RSR"),
            FieldDef::integer("ID_LZD"),
            str("NAZWA", 50),
            FieldDef::memo("UWAGI"),
            FieldDef::integer("ID_TUH"),
            FieldDef::date("DATAOPER"),
            str("ZADANIE", 50),
            str("NUMERID", 15),
            str("MIEJSCOWOSC", 50),
            str("ULICA", 100)};
}

// PICT sits between UWAGI and NGPS, so without it every later field moves up one place, and a
// matching query must leave that column out. tableDef uses the full layout.
FieldDefs picFields(bool withContent) {
    FieldDefs f{
        keyInt("ID_INST"),           keyInt("ID_PIC"), reqInt("ID_RSR"),       FieldDef::integer("ID_RZD"),
        FieldDef::integer("ID_KWP"), str("NAZWA", 50), FieldDef::memo("UWAGI")};
    if (withContent) f << FieldDef::blob("PICT");
    f << FieldDef::decimal("NGPS", 18, 6) << FieldDef::decimal("EGPS", 18, 6) << FieldDef::integer("ID_TUH")
      << FieldDef::blob("MINPIC") << FieldDef::smallInt("TZ");
    return f;
}

FieldDefs tuhFields() {
    // ID_APP is flagged as a key after construction, next to the key flags of ID_INST and ID_TUH.
    FieldDef app = FieldDef::string("ID_APP", 5, true);
    app.key = true;
    return {app,
            keyInt("ID_INST"),
            keyInt("ID_TUH"),
            str("EMAIL", 80),
            str("LOGIN", 80),
            str("HASLO", 40),
            str("IMIE", 50),
            str("NAZWISKO", 50),
            FieldDef::integer("ID_DZL"),
            FieldDef::integer("GRUPA")};
}

const TableDef* tableDef(const QString& code) {
    // The list is built once, on first call; a static local is initialized once even under
    // threads. It is never changed afterwards, so the pointers returned below stay valid.
    static const QList<TableDef> defs = [] {
        QList<TableDef> d;
        // These three references point at tenant rows; the unit table tjm and the event-type table
        // lzd are referred to with the tenant flag false.
        const Reference toRsr{"ID_RSR", "rsr", "id_rsr", true, QStringLiteral("słupa")};
        const Reference toKwp{"ID_KWP", "kwp", "id_kwp", true, QStringLiteral("karty katalogowej")};
        const Reference toRzd{"ID_RZD", "rzd", "id_rzd", true, QStringLiteral("zdarzenia")};
        d << TableDef{"RSR", "rsr", "ID_RSR", wire::ScreenRegister, rsrFields(true), {}, {}, {}};
        d << TableDef{
            "LWP",          "lwp", "ID_LWP", wire::ScreenRegister, lwpFields(), {"ID_KWP", "ID_RSR"},
            {toKwp, toRsr}, {}};
        // Only KWP has a referrer: a card that any lwp row still names cannot be deleted.
        d << TableDef{"KWP",
                      "kwp",
                      "ID_KWP",
                      wire::ScreenCatalogue,
                      kwpFields(false),
                      {},
                      {{"ID_JM", "tjm", "id_jm", false, QStringLiteral("jednostki miary")}},
                      {{"lwp", "id_kwp",
                        QStringLiteral("Nie można usunąć karty katalogowej: jest używana na słupie")}}};
        d << TableDef{"RZD",
                      "rzd",
                      "ID_RZD",
                      wire::ScreenEvents,
                      rzdFields(),
                      {"ID_RSR", "ID_LZD"},
                      {toRsr, {"ID_LZD", "lzd", "id_lzd", false, QStringLiteral("typu zdarzenia")}},
                      {}};
        d << TableDef{
            "PIC", "pic", "ID_PIC", wire::ScreenAttachments, picFields(true), {}, {toRsr, toKwp, toRzd}, {}};
        return d;
    }();
    // The lookup is a linear, case-sensitive match on the code, returning nullptr for any code not
    // in the list.
    for (const TableDef& t : defs)
        if (t.code == code) return &t;
    return nullptr;
}

QString columnList(const FieldDefs& defs, const QString& alias) {
    QStringList cols;
    for (const FieldDef& f : defs)
        cols << alias + u'.' + f.name.toLower();
    return cols.join(QStringLiteral(", "));
}

QJsonObject bundle(store::Database& db, const QString& name, const FieldDefs& defs, const store::Sql& sql,
                   const QVariantList& binds) {
    return bundleOf(name, defs, store::selectRecords(db, sql, binds, defs));
}

QJsonObject bundleOf(const QString& name, const FieldDefs& defs, std::vector<MemTable::Slot>&& rows) {
    MemTable table(name);
    // The rows are moved into the table, and the table is moved into the dataset set, so the rows
    // are not copied along the way.
    table.adoptRows(defs, std::move(rows));
    TFDJSONDataSets b;
    b.add(name, std::move(table));
    // zlib's fastest level: over a register of 100,000 columns it deflates four times faster than
    // the default level for 18 % more bytes (bench_dataset BM_DeflateLevel), and deflating was
    // most of the server's answer to GetRejestr.
    return b.toJson(kBundleDeflateLevel);
}

QJsonObject bundleOfRows(const QString& name, const FieldDefs& defs, quint64 rowCount, qsizetype recordBytes,
                         const std::function<void(binary::SnapshotWriter&)>& rows) {
    QJsonObject o;
    // The rows are encoded straight into the JSON object under `name`, with no MemTable in
    // between.
    o.insert(name, transport::encodeRows(defs, rowCount, recordBytes, kBundleDeflateLevel, rows));
    return o;
}

QString stillReferred(store::Database& db, const TableDef& t, int idInst, int key) {
    // Referrers are tried in list order, and the first one with referring rows decides the
    // message.
    for (const Referrer& r : t.referrers) {
        // A row in the trash still counts: it comes back whole or is erased for good first.
        const QVariant hit =
            store::scalar(db,
                          QStringLiteral("SELECT MIN(CASE WHEN trash_id IS NULL THEN 0 ELSE 1 END) FROM %1 "
                                         "WHERE id_inst = ? AND %2 = ?")
                              .arg(r.table, r.field),
                          {idInst, key});
        // Any live referring row makes the minimum 0 and gives the plain message. If the referring
        // rows are all in the trash, the minimum is 1 and " w koszu" is added.
        if (hit.isValid()) return hit.toInt() == 0 ? r.message : r.message + QStringLiteral(" w koszu");
    }
    return {};
}

} // namespace vx::methods
