/*
 * Encodes, decodes and converts the cells of packed records. The writers in cell convert a
 * QVariant to the field's type, check its range and append a presence byte plus the payload to a
 * growing QByteArray. measure walks one cell to find its length and refuses malformed bytes, and
 * read turns a checked cell back into a QVariant of the field's natural type. Structure::rebuild
 * must run after the field list changes, because RecordView finds a field's cell through cellOf by
 * measuring every earlier cell, computes calculated fields through their calc function, and hands
 * values to conv for the typed accessors.
 */
#include "dataset/record.h"

#include "dataset/errors.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace {
// Indexed by the FieldType code, 1 to 11; slot 0 stands for no type, and fieldTypeFromName starts
// its search at 1.
const char* const kTypeNames[] = {"",     "integer", "smallint", "string", "fixedstring", "memo",
                                  "blob", "float",   "decimal",  "date",   "datetime",    "boolean"};

// Room for n more bytes at the end of out, to be written: QByteArray::append goes the long way of
// an insertion, which costs more than the few bytes of a cell, and the loads of long lists write
// millions of them.
char* extend(QByteArray& out, qsizetype n) {
    // The capacity grows to max(at + n, at * 1.5 + 64); for example at = 1000 and n = 5 reserves
    // 1564, so the next few hundred cells fit without another allocation.
    const qsizetype at = out.size();
    // Grown by half at least, so that a buffer of many rows is not reallocated per cell.
    if (out.capacity() - at < n) out.reserve(std::max(at + n, at + at / 2 + 64));
    // Capacity already suffices, so resize only moves the size; the returned pointer stays valid
    // until out grows again.
    out.resize(at + n);
    return out.data() + at;
}

// A present cell of a fixed-width value, written as one piece.
template <typename T> void putCell(QByteArray& out, T v) {
    // Presence byte 1, then the raw bytes of v, so an Integer cell is 5 bytes and a Float cell 9.
    char* b = extend(out, 1 + sizeof(T));
    b[0] = 1;
    std::memcpy(b + 1, &v, sizeof(T)); // the supported targets are little-endian
}
// memcpy is used because cells are packed with no alignment, so a direct typed load from p could
// be misaligned.
template <typename T> T getLE(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// n must be at most 18: 10^18 is the largest power of ten a qint64 holds.
qint64 pow10(int n) {
    qint64 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// For example, scaled -5 with scale 3 pads "5" to "0005", inserts the point to get "0.005" and
// returns "-0.005"; scaled 12500 with scale 2 becomes "125.00", then "125.", then "125".
QString decimalText(qint64 scaled, int scale) {
    // Exact text of a scaled decimal without trailing zeros after the point.
    const bool neg = scaled < 0;
    // Negating in unsigned arithmetic keeps the magnitude of INT64_MIN well defined.
    const quint64 mag = neg ? quint64(0) - quint64(scaled) : quint64(scaled);
    QString digits = QString::number(mag);
    if (scale > 0) {
        // Pads with zeros so that at least one digit stays before the point.
        if (digits.size() <= scale) digits.prepend(QString(scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - scale, u'.');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        if (digits.endsWith(u'.')) digits.chop(1);
    }
    return neg ? u'-' + digits : digits;
}

// Being noreturn lets callers end a non-void function or a switch case with it and no return.
[[noreturn]] void conversionError(const FieldDef& def, const QString& what) {
    throw ConvertError(QStringLiteral("Pole '%1': nie można zamienić %2").arg(def.name, what));
}

// Doubles are rounded to nearest with halves away from zero by llround, text goes through
// parseInt64, and any other type is a ConvertError naming the field; the text error names only the
// text.
qint64 toInteger(const FieldDef& def, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return qint64(std::llround(v.toDouble()));
    case QMetaType::QString: {
        if (const auto n = parseInt64(v.toString())) return *n;
        throw ConvertError(QStringLiteral("'%1' nie jest poprawną liczbą całkowitą").arg(v.toString()));
    }
    default:
        conversionError(def, QStringLiteral("wartości typu %1 na liczbę").arg(v.typeName()));
    }
}
} // namespace

// Accepts exactly the codes of the FieldType enumerators.
bool isValidFieldType(int code) {
    return code >= 1 && code <= 11;
}
QString fieldTypeName(FieldType type) {
    // Expects a valid type, because the code indexes kTypeNames directly.
    return QString::fromLatin1(kTypeNames[int(type)]);
}
// The comparison is exact, so names must match the table's case.
std::optional<FieldType> fieldTypeFromName(QStringView name) {
    for (int i = 1; i <= 11; ++i)
        if (name == QLatin1String(kTypeNames[i])) return FieldType(i);
    return std::nullopt;
}
bool isTextType(FieldType t) {
    return t == FieldType::String || t == FieldType::FixedString || t == FieldType::Memo;
}

// Names compare case-insensitively, like Structure::indexOf; required and key are ignored, and for
// calculated fields only whether calc is set counts.
bool FieldDef::sameStorage(const FieldDef& o) const {
    return name.compare(o.name, Qt::CaseInsensitive) == 0 && type == o.type && size == o.size &&
           precision == o.precision && scale == o.scale && isCalculated() == o.isCalculated();
}

// Aggregate order is name, type, size, precision, scale, required, key, calc.
FieldDef FieldDef::integer(QString n, bool req, bool key) {
    return {std::move(n), FieldType::Integer, 0, 0, 0, req, key, {}};
}
FieldDef FieldDef::smallInt(QString n) {
    return {std::move(n), FieldType::SmallInt};
}
FieldDef FieldDef::string(QString n, int size, bool req) {
    return {std::move(n), FieldType::String, size, 0, 0, req, false, {}};
}
FieldDef FieldDef::fixedString(QString n, int size) {
    return {std::move(n), FieldType::FixedString, size};
}
FieldDef FieldDef::memo(QString n) {
    return {std::move(n), FieldType::Memo};
}
FieldDef FieldDef::blob(QString n) {
    return {std::move(n), FieldType::Blob};
}
FieldDef FieldDef::floating(QString n) {
    return {std::move(n), FieldType::Float};
}
FieldDef FieldDef::decimal(QString n, int precision, int scale) {
    return {std::move(n), FieldType::Decimal, 0, precision, scale};
}
FieldDef FieldDef::date(QString n) {
    return {std::move(n), FieldType::Date};
}
FieldDef FieldDef::dateTime(QString n) {
    return {std::move(n), FieldType::DateTime};
}
FieldDef FieldDef::boolean(QString n) {
    return {std::move(n), FieldType::Boolean};
}
// Setting calc makes isCalculated true, so rebuild gives this field no cell.
FieldDef FieldDef::calculated(QString n, FieldType type, std::function<QVariant(const RecordView&)> fn) {
    FieldDef d{std::move(n), type};
    d.calc = std::move(fn);
    return d;
}

// For fields [A, Calc, B] this yields cellOf [0, -1, 1] and cellCount 2.
void Structure::rebuild() {
    cellOf.resize(fields.size());
    cellCount = 0;
    for (int i = 0; i < fields.size(); ++i)
        cellOf[i] = fields[i].isCalculated() ? -1 : cellCount++;
}

// A linear scan: of names differing only in case, the first wins.
int Structure::indexOf(QStringView name) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

namespace cell {

// Seven low bits per byte, the high bit set while more follow; for example 300 is written as 0xAC
// 0x02.
void appendVarUInt(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(char(v | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

// At most ten bytes are read; the tenth, at shift 63, may only be 0 or 1, so the value fits 64
// bits and carries no continuation. p is left past every byte consumed, even on failure.
bool readVarUInt(const char*& p, const char* end, quint64& value) {
    value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (p >= end) return false;
        const auto b = quint8(*p++);
        if (shift == 63 && b > 1) return false;
        value |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// A NULL cell of any type is the single byte 0.
void appendNull(QByteArray& out) {
    *extend(out, 1) = 0;
}

// Every type other than SmallInt is stored as 32 bits here.
void appendInteger(QByteArray& out, const FieldDef& def, qint64 n) {
    if (def.type == FieldType::SmallInt) {
        if (n < INT16_MIN || n > INT16_MAX)
            conversionError(def, QString::number(n) + QStringLiteral(" na liczbę 16-bitową"));
        putCell<qint16>(out, qint16(n));
        return;
    }
    if (n < INT32_MIN || n > INT32_MAX)
        conversionError(def, QString::number(n) + QStringLiteral(" na liczbę 32-bitową"));
    putCell<qint32>(out, qint32(n));
}

void appendBoolean(QByteArray& out, bool b) {
    char* c = extend(out, 2);
    c[0] = 1;
    c[1] = char(b ? 1 : 0);
}

namespace {
// Precision 0 means the full 18 digits, and larger precisions are capped at 18.
int decimalDigits(const FieldDef& def) {
    return def.precision > 0 ? std::min(def.precision, 18) : 18;
}
[[noreturn]] void outOfRange(const FieldDef& def, const QString& value) {
    conversionError(def, value + QStringLiteral(" (poza zakresem pola)"));
}
} // namespace

// For example, precision 5 and scale 2 give a limit of 10^3, so 999.99 is accepted and 1000 is
// refused before rounding to the scale.
void appendNumber(QByteArray& out, const FieldDef& def, double d) {
    if (!std::isfinite(d)) conversionError(def, QStringLiteral("wartości nieskończonej"));
    if (def.type == FieldType::Float) {
        putCell<double>(out, d);
        return;
    }
    if (std::fabs(d) >= double(pow10(decimalDigits(def) - def.scale)))
        outOfRange(def, QString::number(d, 'g', 17));
    putCell<qint64>(out, roundToScaled(d, def.scale));
}

// For example, scale 2 and "-012.345": the sign is taken, the leading zero skipped, 1 and 2 give
// 12, the fraction digits give 1234, and '5' in the first place past the scale sets roundUp, so
// the cell holds -1235. A lone "." or a second point returns false.
bool appendDecimalText(QByteArray& out, const FieldDef& def, QByteArrayView t) {
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    // The integer digits (past leading zeros) and the first `scale` fraction digits make the
    // scaled value; the next digit rounds it.
    quint64 scaled = 0;
    int wholeDigits = 0, fraction = -1, digits = 0;
    bool roundUp = false;
    for (; i < t.size(); ++i) {
        const char ch = t[i];
        // Only the first point opens the fraction; a second one fails the digit test below.
        if (ch == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (ch < '0' || ch > '9') return false;
        ++digits;
        if (fraction < 0) {
            if (wholeDigits == 0 && ch == '0') continue;
            // Past the field's integer digits the value cannot fit, whatever follows.
            if (++wholeDigits > decimalDigits(def) - def.scale) outOfRange(def, QString::fromLatin1(t));
        } else if (fraction >= def.scale) {
            // Only the first digit past the scale decides rounding; later ones are skipped.
            if (fraction++ == def.scale) roundUp = ch >= '5';
            continue;
        } else {
            ++fraction;
        }
        scaled = scaled * 10 + quint64(ch - '0');
    }
    if (digits == 0) return false;
    // Pads missing fraction digits, so "7" with scale 2 becomes 700.
    for (int f = fraction < 0 ? 0 : fraction; f < def.scale; ++f)
        scaled *= 10;
    // Rounding the magnitude before the sign is applied gives halves away from zero for negatives
    // too.
    if (roundUp) ++scaled;
    // At most 18 digits and one carry: the scaled value stays far below 2^63.
    putCell<qint64>(out, negative ? -qint64(scaled) : qint64(scaled));
    return true;
}

// Stores the day count from dayZero as an i32; the range is checked on the date's day-number
// value.
void appendDate(QByteArray& out, const FieldDef& def, const QDate& d) {
    if (!d.isValid() || !isDateTimeInRange(toDateTime(d)))
        conversionError(def, QStringLiteral("'%1' na datę").arg(d.toString(Qt::ISODate)));
    putCell<qint32>(out, qint32(dayZero().daysTo(d)));
}

// The range check treats the day number as a date-time value, as appendDate does.
void appendDays(QByteArray& out, const FieldDef& def, qint64 days) {
    if (!isDateTimeInRange(double(days))) conversionError(def, QStringLiteral("dnia %1 na datę").arg(days));
    putCell<qint32>(out, qint32(days));
}

// head[0] is the presence byte and the rest is zeroed; the length follows in the same LEB128 form
// appendVarUInt writes, at most ten bytes for 64 bits.
void appendBytes(QByteArray& out, QByteArrayView bytes) {
    // The present byte and the length (at most ten bytes) as one piece.
    char head[11] = {1};
    int n = 1;
    for (quint64 v = quint64(bytes.size());; v >>= 7) {
        head[n++] = char(v >= 0x80 ? (v & 0x7f) | 0x80 : v);
        if (v < 0x80) break;
    }
    // The test spans the whole capacity, not just the size, since growing out may move any of it;
    // the recursive call gets a separate array and takes the normal path.
    if (bytes.data() >= out.constData() && bytes.data() < out.constData() + out.capacity()) {
        // Bytes of out itself, which growing it may move.
        const QByteArray copy = bytes.toByteArray();
        appendBytes(out, copy);
        return;
    }
    char* c = extend(out, n + bytes.size());
    std::memcpy(c, head, size_t(n));
    if (!bytes.isEmpty()) std::memcpy(c + n, bytes.data(), size_t(bytes.size()));
}

// An invalid QVariant becomes NULL, and empty text becomes NULL in every non-text, non-Blob field,
// while text and Blob fields keep it as an empty value.
void append(QByteArray& out, const FieldDef& def, const QVariant& v) {
    if (!v.isValid()) {
        appendNull(out);
        return;
    }
    const bool blankText = v.typeId() == QMetaType::QString && v.toString().isEmpty();
    if (blankText && !isTextType(def.type) && def.type != FieldType::Blob) {
        appendNull(out);
        return;
    }
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::SmallInt:
        appendInteger(out, def, toInteger(def, v));
        return;
    case FieldType::Boolean:
        // Text is read by strToBool, a bool is taken as is, and anything else counts as true when
        // its integer is non-zero.
        if (v.typeId() == QMetaType::QString)
            appendBoolean(out, strToBool(v.toString()));
        else if (v.typeId() == QMetaType::Bool)
            appendBoolean(out, v.toBool());
        else
            appendBoolean(out, toInteger(def, v) != 0);
        return;
    case FieldType::Float:
    case FieldType::Decimal: {
        // A Decimal first tries the exact digit path, and text of any other form falls back to
        // strToFloat and appendNumber; QDate and QDateTime values are refused here as numbers.
        if (v.typeId() == QMetaType::QString) {
            if (def.type == FieldType::Decimal && appendDecimalText(out, def, v.toString().toLatin1()))
                return;
            appendNumber(out, def, strToFloat(v.toString()));
        } else if (v.canConvert<double>() && v.typeId() != QMetaType::QDate &&
                   v.typeId() != QMetaType::QDateTime) {
            appendNumber(out, def, v.toDouble());
        } else {
            conversionError(def, QStringLiteral("wartości typu %1 na liczbę").arg(v.typeName()));
        }
        return;
    }
    case FieldType::Date: {
        QDate d;
        switch (v.typeId()) {
        case QMetaType::QDate:
            d = v.toDate();
            break;
        case QMetaType::QDateTime:
            d = v.toDateTime().date();
            break;
        case QMetaType::QString:
            d = QDate::fromString(v.toString(), Qt::ISODate);
            break;
        default:
            // Numbers are taken as date-time day values, and dateOf drops the time part.
            if (v.canConvert<double>()) d = dateOf(v.toDouble());
        }
        if (!d.isValid()) conversionError(def, QStringLiteral("'%1' na datę").arg(v.toString()));
        appendDate(out, def, d);
        return;
    }
    case FieldType::DateTime: {
        double d;
        switch (v.typeId()) {
        case QMetaType::QDate:
            // Date and QDateTime inputs become day numbers; other convertible numbers are used as
            // day values directly.
            d = toDateTime(v.toDate());
            break;
        case QMetaType::QDateTime:
            d = toDateTime(v.toDateTime());
            break;
        case QMetaType::QString: {
            const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
            if (!dt.isValid()) conversionError(def, QStringLiteral("'%1' na datę i czas").arg(v.toString()));
            d = toDateTime(dt);
            break;
        }
        default:
            if (!v.canConvert<double>()) conversionError(def, QStringLiteral("wartości na datę i czas"));
            d = v.toDouble();
        }
        // One range check covers every source, including plain numbers.
        if (!isDateTimeInRange(d)) conversionError(def, QStringLiteral("daty spoza lat 1–9999"));
        putCell<double>(out, d);
        return;
    }
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo: {
        QString s;
        switch (v.typeId()) {
        case QMetaType::Double:
            // Doubles become text with 15 significant digits; the field's size is not enforced
            // here.
            s = QString::number(v.toDouble(), 'g', 15);
            break;
        case QMetaType::Bool:
            s = boolToStr(v.toBool());
            break;
        case QMetaType::QByteArray:
            s = QString::fromUtf8(v.toByteArray());
            break;
        default:
            s = v.toString();
        }
        appendBytes(out, s.toUtf8());
        return;
    }
    case FieldType::Blob:
        // Text put into a Blob is stored as its UTF-8 bytes.
        appendBytes(out, v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray());
        return;
    }
    // Reached only for a type code outside the enumerators.
    conversionError(def, QStringLiteral("do nieznanego typu pola"));
}

// For example, a String cell holding "abc" is 01 03 61 62 63, so the result is 5; a NULL cell is 1
// for every type.
qsizetype measure(const char* p, const char* end, FieldType type) {
    if (p >= end) return -1;
    const auto present = quint8(*p);
    if (present == 0) return 1;
    if (present != 1) return -1;
    const char* q = p + 1;
    qsizetype fixed = 0;
    switch (type) {
    case FieldType::Integer:
    case FieldType::Date:
        fixed = 4;
        break;
    case FieldType::SmallInt:
        fixed = 2;
        break;
    case FieldType::Boolean:
        fixed = 1;
        break;
    case FieldType::Float:
    case FieldType::DateTime:
    case FieldType::Decimal:
        fixed = 8;
        break;
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo:
    case FieldType::Blob: {
        quint64 len;
        // The length is checked against the remaining bytes before it is added.
        if (!readVarUInt(q, end, len) || len > quint64(end - q)) return -1;
        return (q - p) + qsizetype(len);
    }
    default:
        return -1;
    }
    if (end - q < fixed) return -1;
    // Values our own encoder can never write are refused, so readers need no second guard.
    if (type == FieldType::Boolean && quint8(*q) > 1) return -1;
    if (type == FieldType::Float && !std::isfinite(getLE<double>(q))) return -1;
    if (type == FieldType::DateTime && !isDateTimeInRange(getLE<double>(q))) return -1;
    if (type == FieldType::Date && !isDateTimeInRange(double(getLE<qint32>(q)))) return -1;
    return 1 + fixed;
}

bool isNull(const char* p) {
    return *p == 0;
}

// Expects a cell that measure has accepted, so no bounds are checked here; q + 10 is only the
// LEB128 limit.
QVariant read(const char* p, const FieldDef& def) {
    if (*p == 0) return {};
    const char* q = p + 1;
    switch (def.type) {
    case FieldType::Integer:
        return getLE<qint32>(q);
    case FieldType::SmallInt:
        return int(getLE<qint16>(q));
    case FieldType::Boolean:
        return *q != 0;
    case FieldType::Float:
        return getLE<double>(q);
    case FieldType::Decimal:
        // The double may lose digits of an 18-digit decimal; decimalText below is the exact path.
        return double(getLE<qint64>(q)) / double(pow10(def.scale));
    case FieldType::Date:
        return dayZero().addDays(getLE<qint32>(q));
    case FieldType::DateTime:
        return dateTimeOf(getLE<double>(q));
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo:
    case FieldType::Blob: {
        quint64 len;
        readVarUInt(q, q + 10, len);
        if (def.type == FieldType::Blob) return QByteArray(q, qsizetype(len));
        return QString::fromUtf8(q, qsizetype(len));
    }
    }
    return {};
}

// p must point at a Decimal cell, since the payload is read as a scaled i64.
QString decimalText(const char* p, const FieldDef& def) {
    if (*p == 0) return {};
    return vx::decimalText(getLE<qint64>(p + 1), def.scale);
}

} // namespace cell

namespace conv {

// A Decimal is rounded to the field's scale and printed without trailing zeros, and a Float with
// 15 significant digits.
QString asString(const FieldDef& def, const QVariant& v) {
    if (!v.isValid()) return {};
    switch (def.type) {
    case FieldType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Decimal:
        return decimalText(roundToScaled(v.toDouble(), def.scale), def.scale);
    case FieldType::Boolean:
        return boolToStr(v.toBool());
    case FieldType::Date:
        return QLocale::system().toString(v.toDate(), QLocale::ShortFormat);
    case FieldType::DateTime:
        return QLocale::system().toString(v.toDateTime(), QLocale::ShortFormat);
    case FieldType::Blob:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

int asInteger(const FieldDef& def, const QVariant& v) {
    if (!v.isValid()) return 0;
    switch (def.type) {
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Blob:
        // conversionError never returns, so there is no fallthrough into the default case.
        conversionError(def, QStringLiteral("na liczbę całkowitą"));
    default: {
        const qint64 n = toInteger(def, v);
        if (n < INT32_MIN || n > INT32_MAX)
            conversionError(def, QString::number(n) + QStringLiteral(" na liczbę 32-bitową"));
        return int(n);
    }
    }
}

double asFloat(const FieldDef& def, const QVariant& v) {
    if (!v.isValid()) return 0.0;
    switch (def.type) {
    case FieldType::Date:
        return toDateTime(v.toDate());
    case FieldType::DateTime:
        return toDateTime(v.toDateTime());
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo:
        return strToFloat(v.toString());
    case FieldType::Blob:
        conversionError(def, QStringLiteral("na liczbę"));
    default:
        return v.toDouble();
    }
}

// Text is tried as an ISO date-time first, then as an ISO date, and any other text is a
// ConvertError.
TDateTime asDateTime(const FieldDef& def, const QVariant& v) {
    if (!v.isValid()) return 0.0;
    switch (def.type) {
    case FieldType::Date:
        return toDateTime(v.toDate());
    case FieldType::DateTime:
        return toDateTime(v.toDateTime());
    case FieldType::Float:
    case FieldType::Decimal:
        return v.toDouble();
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo: {
        const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (dt.isValid()) return toDateTime(dt);
        const QDate d = QDate::fromString(v.toString(), Qt::ISODate);
        if (d.isValid()) return toDateTime(d);
        [[fallthrough]];
    }
    default:
        conversionError(def, QStringLiteral("'%1' na datę").arg(v.toString()));
    }
}

// Integer types are true when non-zero; Float, Decimal, dates and Blob are refused.
bool asBoolean(const FieldDef& def, const QVariant& v) {
    if (!v.isValid()) return false;
    switch (def.type) {
    case FieldType::Boolean:
        return v.toBool();
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo:
        return strToBool(v.toString());
    case FieldType::Integer:
    case FieldType::SmallInt:
        return v.toInt() != 0;
    default:
        conversionError(def, QStringLiteral("na wartość logiczną"));
    }
}

QByteArray asBytes(const FieldDef& def, const QVariant& v) {
    if (!v.isValid()) return {};
    // Other types go through asString, so a Decimal gives its rounded text in UTF-8.
    if (def.type == FieldType::Blob) return v.toByteArray();
    return asString(def, v).toUtf8();
}

} // namespace conv

int RecordView::fieldIndex(QStringView name) const {
    const int i = m_s->indexOf(name);
    if (i < 0) throw Error(QStringLiteral("Nie znaleziono pola '%1'").arg(name));
    return i;
}

// Each call walks from the start of the record, measuring every earlier stored cell and skipping
// calculated fields, so its cost grows with the field position.
const char* RecordView::cellPtr(int cellIndex) const {
    const char* p = m_data.constData();
    const char* end = p + m_data.size();
    for (int f = 0, c = 0; c < cellIndex; ++f) {
        if (m_s->cellOf[f] < 0) continue;
        p += cell::measure(p, end, m_s->fields[f].type);
        ++c;
    }
    return p;
}

bool RecordView::isNull(int field) const {
    // The default -2 tells an index out of range apart from -1, which marks a calculated field.
    const int c = m_s->cellOf.value(field, -2);
    if (c == -2) throw Error(QStringLiteral("Nie ma pola o numerze %1").arg(field));
    // A calculated field is NULL when its calc result is an invalid QVariant.
    if (c < 0) return !value(field).isValid();
    return cell::isNull(cellPtr(c));
}

QVariant RecordView::value(int field) const {
    const int c = m_s->cellOf.value(field, -2);
    if (c == -2) throw Error(QStringLiteral("Nie ma pola o numerze %1").arg(field));
    // calc receives this view, so it can read the stored fields of the same record.
    if (c < 0) return m_s->fields[field].calc(*this);
    return cell::read(cellPtr(c), m_s->fields[field]);
}

QString RecordView::asString(QStringView name) const {
    const int i = fieldIndex(name);
    const FieldDef& def = m_s->fields[i];
    // Only a stored Decimal takes the exact path; a calculated Decimal goes through the double its
    // calc returns.
    if (def.type == FieldType::Decimal && m_s->cellOf[i] >= 0) {
        const char* p = cellPtr(m_s->cellOf[i]);
        return cell::decimalText(p, def);
    }
    return conv::asString(def, value(i));
}
int RecordView::asInteger(QStringView name) const {
    const int i = fieldIndex(name);
    return conv::asInteger(m_s->fields[i], value(i));
}
double RecordView::asFloat(QStringView name) const {
    const int i = fieldIndex(name);
    return conv::asFloat(m_s->fields[i], value(i));
}
TDateTime RecordView::asDateTime(QStringView name) const {
    const int i = fieldIndex(name);
    return conv::asDateTime(m_s->fields[i], value(i));
}
bool RecordView::asBoolean(QStringView name) const {
    const int i = fieldIndex(name);
    return conv::asBoolean(m_s->fields[i], value(i));
}

} // namespace vx
