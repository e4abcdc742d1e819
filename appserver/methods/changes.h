#pragma once
// Change sets from the client applied to a table: every row located by the tenant and the
// table's key, every value checked against the stored layout, all rows in one transaction.
#include "appserver/methods/context.h"
#include "appserver/methods/tables.h"
#include "dataset/memtable.h"
#include "dataset/transport.h"

#include <optional>

namespace vx::methods {

// The change set carried by a posting method's single input; Error when it is missing or malformed.
TFDJSONDeltas decodeChangeSet(const QJsonValue& body);

// Reads one change-set table against a stored layout: values by field name, converted to the
// stored type and checked for length. A field the change set lacks reads as absent.
class ChangeReader {
public:
    ChangeReader(const MemTable& src, const FieldDefs& target);
    bool has(const QString& field) const;
    const FieldDefs& target() const { return m_target; }
    // The value of `field` in the row (or in the row as loaded); invalid for NULL or absent.
    QVariant value(const MemTable::Slot& row, const QString& field, bool original = false) const;
    bool changed(const MemTable::Slot& row, const QString& field) const;
    // An integer field's value as value() gives it (nullopt for NULL or absent), read straight
    // from the row where the change set holds an integer already.
    std::optional<int> integer(const MemTable::Slot& row, const QString& field, bool original = false) const;
    // The row as loaded when the change set carries it, else the row itself.
    const QByteArray& located(const MemTable::Slot& row) const;

private:
    QVariant read(const QByteArray& data, int targetIndex) const;
    const MemTable& m_src;
    FieldDefs m_target;
    QList<int> m_map; // target index -> source index or -1
};

// A value as a SQL binding: NULL stays NULL, an empty text stays an empty text.
QVariant sqlValue(const FieldDef& def, const QVariant& v);

// Applies the posting method's change set to a tenant table (RSR, LWP, KWP, RZD, PIC) for the
// signed-in caller with edit rights on its screen kind. Error, with nothing changed, on the
// first row that is of another tenant, lacks a key, leaves a required value NULL, carries a text
// longer than its field or refers to a record the tenant lacks.
void applyChanges(Call& c, const TableDef& t, const QJsonValue& body);

// Registers a change-posting method Name(ADeltaList): its single input is the change set, it
// answers nothing, and a refusal is the call's error (which the client hands back as aError).
void addChangeSet(server::Registry& r, const QString& name,
                  std::function<void(Call& c, const QJsonValue& changeSet)> apply);
// The same for a tenant table, applied by applyChanges.
void addChangeSet(server::Registry& r, const QString& name, const TableDef& t);

} // namespace vx::methods
