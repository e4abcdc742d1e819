#pragma once
// Field definitions and the packed record: one record is one byte string in the same cell encoding
// the binary storage uses, so loading a dataset is a copy per row and saving one is an append.
//
// Cell encoding, by field type (all integers little-endian):
//   every cell       u8 present (0 = NULL, 1 = value), then, when present:
//   Integer          i32              SmallInt  i16            Boolean  u8 (0/1)
//   Float            f64 (IEEE 754)   DateTime  f64 (days since 1899-12-30 plus the day's fraction)
//   Date             i32 (days since 1899-12-30)
//   Decimal          i64, the value times 10^scale
//   String, FixedString, Memo   varuint byte length, UTF-8 bytes
//   Blob             varuint byte length, bytes
// Calculated fields have no cell: they are computed on reading and never stored or sent.
#include "dataset/convert.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace vx {

enum class FieldType : quint8 {
    Integer = 1,
    SmallInt = 2,
    String = 3,
    FixedString = 4,
    Memo = 5,
    Blob = 6,
    Float = 7,
    Decimal = 8,
    Date = 9,
    DateTime = 10,
    Boolean = 11,
};
bool isValidFieldType(int code);
QString fieldTypeName(FieldType type);
std::optional<FieldType> fieldTypeFromName(QStringView name);
bool isTextType(FieldType type);

class RecordView;

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;      // characters, for the string types
    int precision = 0; // digits in all, for Decimal (at most 18)
    int scale = 0;     // digits after the point, for Decimal
    bool required = false;
    bool key = false;
    // Set for a calculated field: computed per record from the stored fields.
    std::function<QVariant(const RecordView&)> calc;

    bool isCalculated() const { return bool(calc); }
    bool sameStorage(const FieldDef& other) const; // name, type, size, precision, scale

    static FieldDef integer(QString name, bool required = false, bool key = false);
    static FieldDef smallInt(QString name);
    static FieldDef string(QString name, int size, bool required = false);
    static FieldDef fixedString(QString name, int size);
    static FieldDef memo(QString name);
    static FieldDef blob(QString name);
    static FieldDef floating(QString name);
    static FieldDef decimal(QString name, int precision, int scale);
    static FieldDef date(QString name);
    static FieldDef dateTime(QString name);
    static FieldDef boolean(QString name);
    static FieldDef calculated(QString name, FieldType type, std::function<QVariant(const RecordView&)> fn);
};
using FieldDefs = QList<FieldDef>;

// Shared structure of a table: definitions plus where each stored field's cell sits.
struct Structure {
    FieldDefs fields;
    QList<int> cellOf; // field index -> cell index, -1 for calculated fields
    int cellCount = 0;

    void rebuild();
    int indexOf(QStringView name) const; // case-insensitive, as field names are; -1 when absent
};

namespace cell {
// Appends the cell of `value` converted to `def`'s type; ConvertError when it cannot be.
void append(QByteArray& out, const FieldDef& def, const QVariant& value);

// The writers `append` ends in, one per kind of value, each with the range check of the field's
// type (a ConvertError naming the field when the value does not fit). Code that has its values in
// the field's own form already (a database row, say) writes through them and gets the same checks.
void appendNull(QByteArray& out);
// Integer or SmallInt: the value must fit the field's width.
void appendInteger(QByteArray& out, const FieldDef& def, qint64 value);
void appendBoolean(QByteArray& out, bool value);
// Float; or Decimal, whose magnitude must stay below 10^(precision - scale), rounded half away
// from zero to its scale. The value must be finite.
void appendNumber(QByteArray& out, const FieldDef& def, double value);
// Decimal written as digits with an optional sign and decimal point ("-12.345"), taken exactly
// (all 18 digits a decimal may have), rounded half away from zero to the field's scale and checked
// like appendNumber. False, with nothing written, for a text of any other form.
bool appendDecimalText(QByteArray& out, const FieldDef& def, QByteArrayView text);
// Date, within the years 1 to 9999.
void appendDate(QByteArray& out, const FieldDef& def, const QDate& date);
// The same of a date given as its day number (days since 1899-12-30).
void appendDays(QByteArray& out, const FieldDef& def, qint64 days);
// String, FixedString or Memo (UTF-8), or Blob (any bytes).
void appendBytes(QByteArray& out, QByteArrayView bytes);
// Length of the cell at p, or -1 when it runs past end or is malformed.
qsizetype measure(const char* p, const char* end, FieldType type);
QVariant read(const char* p, const FieldDef& def);
// The exact text of a Decimal cell ("-12.5", no trailing zeros); empty for NULL.
QString decimalText(const char* p, const FieldDef& def);
bool isNull(const char* p);
// Appends an unsigned LEB128 number.
void appendVarUInt(QByteArray& out, quint64 value);
// Reads an unsigned LEB128 number of at most 10 bytes; false when truncated or overlong.
bool readVarUInt(const char*& p, const char* end, quint64& value);
} // namespace cell

// Converts a stored value (QVariant of the field's natural type, or invalid for NULL) to the type a
// typed accessor asks for: NULL gives the empty value, text is read by the rules of convert.h,
// dates are written in the system locale's short form, and a type that cannot hold the value is a
// ConvertError.
namespace conv {
QString asString(const FieldDef& def, const QVariant& v);
int asInteger(const FieldDef& def, const QVariant& v);
double asFloat(const FieldDef& def, const QVariant& v);
TDateTime asDateTime(const FieldDef& def, const QVariant& v);
bool asBoolean(const FieldDef& def, const QVariant& v);
QByteArray asBytes(const FieldDef& def, const QVariant& v);
} // namespace conv

// A read-only record: the natural-typed value of each field, NULL as an invalid QVariant.
class RecordView {
public:
    RecordView() = default;
    RecordView(const Structure* s, QByteArray data) : m_s(s), m_data(std::move(data)) {}

    bool isValid() const { return m_s != nullptr; }
    const FieldDefs& fields() const { return m_s->fields; }
    int fieldIndex(QStringView name) const; // Error when there is no such field
    bool isNull(int field) const;
    QVariant value(int field) const;
    QVariant value(QStringView name) const { return value(fieldIndex(name)); }
    // A Decimal's text is exact (all its digits), not made from the double value() gives.
    QString asString(QStringView name) const;
    int asInteger(QStringView name) const;
    double asFloat(QStringView name) const;
    TDateTime asDateTime(QStringView name) const;
    bool asBoolean(QStringView name) const;
    const QByteArray& data() const { return m_data; }

private:
    const char* cellPtr(int cellIndex) const;
    const Structure* m_s = nullptr;
    QByteArray m_data;
};

} // namespace vx
