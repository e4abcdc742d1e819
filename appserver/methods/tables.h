#pragma once
// The tenant tables as the client sees them: field layouts of every load, the SQL table and key
// behind each, what a row refers to and what refers to it. Loads build their bundle straight
// from the query: one packed record per row, no intermediate table.
#include "appserver/store/database.h"
#include "dataset/binary.h"
#include "dataset/memtable.h"
#include "dataset/record.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <vector>

namespace vx::methods {

struct Reference {
    QString field; // in this table
    QString table; // SQL table referred to
    QString key;   // its key column
    bool tenant;   // the referred row belongs to the same tenant
    QString noun;  // for the message: "słupa", "karty katalogowej" …
};

// Rows that keep a record from being deleted while they refer to it (what belongs to a record
// goes to the trash with it instead: see trash.h).
struct Referrer {
    QString table; // SQL table whose rows refer to this one
    QString field; // the referring column
    QString message;
};

struct TableDef {
    QString code;         // "RSR"
    QString sql;          // "rsr"
    QString key;          // "ID_RSR"
    int screen = 0;       // wire::ScreenKind of the role table
    FieldDefs fields;     // the full stored layout, in order
    QStringList required; // besides the keys, columns that must not be NULL
    QList<Reference> refs;
    QList<Referrer> referrers;
};

// The five tenant tables keyed by GetNewId: RSR, LWP, KWP, RZD, PIC. Nothing for another code.
const TableDef* tableDef(const QString& code);

// Layouts.
FieldDefs rsrFields(bool withNum); // single record (with NUM) and list rows (without)
FieldDefs lwpFields();
FieldDefs pozPodzFields();        // a column's equipment list
FieldDefs kwpFields(bool withJm); // list rows carry the unit code JM
FieldDefs tjmFields();
FieldDefs lzdFields();
FieldDefs rzdFields();
FieldDefs zdarzeniaFields();           // events list with the type name and the column's place
FieldDefs picFields(bool withContent); // the list carries no PICT
FieldDefs tuhFields();

// "a.id_inst, a.id_rsr, …" for the stored fields of defs that `a` holds, in order.
QString columnList(const FieldDefs& defs, const QString& alias);

// A bundle with one dataset `name` whose fields are `defs`, filled from the query's columns in
// the same order.
QJsonObject bundle(store::Database& db, const QString& name, const FieldDefs& defs, const store::Sql& sql,
                   const QVariantList& binds);
// The same of rows packed already (by store::selectRecords or so).
QJsonObject bundleOf(const QString& name, const FieldDefs& defs, std::vector<MemTable::Slot>&& rows);
// The same of `rowCount` rows written by `rows` as they are put together (their records
// `recordBytes` bytes in all), for long lists made of pieces of other rows.
QJsonObject bundleOfRows(const QString& name, const FieldDefs& defs, quint64 rowCount, qsizetype recordBytes,
                         const std::function<void(binary::SnapshotWriter&)>& rows);

// The message of the first kind of record still referring to (idInst, key), or empty; a referring
// row in the trash counts, and the message then says so.
QString stillReferred(store::Database& db, const TableDef& t, int idInst, int key);

} // namespace vx::methods
