#pragma once
// What every method checks before touching data: a signed-in session, the tenant it names, and
// the caller's role on the kind of screen the data belongs to.
#include "appserver/core/registry.h"

#include "dataset/record.h"
#include "wire/roles.h"

#include <QJsonArray>
#include <QString>
#include <functional>

namespace vx::methods {

using server::Call;

inline const QString kMain = QStringLiteral("TServerMethods1");

using wire::Access;
using wire::access;

// A strict decimal integer argument; Error naming the parameter otherwise.
int intArg(const Call& c, int i, const QString& what);
// A list of keys as text, one per line (blank lines skipped); Error naming what they are keys of
// ("karty katalogowej") for a line that is not a key, or for more than `max` keys.
QList<int> keyListArg(const Call& c, int i, const QString& of, int max);
// Error unless the session has signed in.
void requireSignedIn(const Call& c);
// Signed in, and the tenant key given as text (argument i) is the session's own.
void requireTenant(const Call& c, int i);
void requireTenantValue(const Call& c, int idInst);
// Signed in with at least edit access on the screen kind.
void requireEdit(const Call& c, int screen);
// Signed in as the owner or an administrator.
void requireUserAdmin(const Call& c);
// The same, refused with `refusal`.
void requireOwnerOrAdmin(const Call& c, const QString& refusal);

QJsonValue boolText(bool b);

// Registers a method of TServerMethods1.
void add(server::Registry& r, const QString& name, int inputs, std::function<QJsonArray(Call&)> fn);

// Number of characters (code points) of a text, the unit field sizes are counted in.
int textLength(const QString& s);

} // namespace vx::methods

namespace vx::methods {
struct TableDef;
// Usun…(aIdInst, AID, aError): [aError, deleted]. Moves the record with what belongs to it to the
// trash. Refused (false and the reason) without the right role, for a missing record and for a
// catalogue card still in use.
QJsonArray removeRecord(Call& c, const TableDef& t);
// A single-record load GetPola…(aIdInst, aId): the row of that key in the tenant; key 0 gives none.
// The query is built once, here, since these loads are among the most frequent calls.
std::function<QJsonArray(Call&)> recordLoader(const TableDef& t, const QString& name, FieldDefs defs);

// A small table every tenant shares (units of measure, event types), offered as a pair of methods:
// the list answers the name column's values one per line in key order, and the lookup
// (value, field) answers the rows whose key or name equals the value, as a bundle.
struct SharedTable {
    QString name;     // bundle name: "TJM"
    QString sql;      // SQL table: "tjm"
    FieldDefs fields; // the first is the integer key, the second the name
    QString refusal;  // the message for a lookup by any other field
};
void addSharedTable(server::Registry& r, const QString& listMethod, const QString& lookupMethod,
                    const SharedTable& t);
} // namespace vx::methods
