// PostgreSQL rows packed into records through libpq, from the text form of each value.
#include "appserver/store/records_engines.h"
#include "dataset/errors.h"

#include <QSqlDriver>
#include <charconv>
#include <cstdlib>
#include <libpq-fe.h>

namespace vx::store::engines {

namespace {

// Null when the connection is not PostgreSQL or the driver's handle is not a libpq connection;
// postgresRows then returns false and packRows falls back to QtSql's own values.
PGconn* pgHandle(Database& db) {
    if (db.engine() != Engine::Postgres) return nullptr;
    const QVariant h = db.connection().driver()->handle();
    // The driver's handle is the libpq connection (PGconn is libpq's pg_conn).
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The QVariant holds the pointer itself, so constData() points at a PGconn* and is
    // dereferenced once.
    return *static_cast<PGconn* const*>(h.constData());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A bytea in the server's text form: "\x" and hex digits, or the older escape form.
QByteArray byteaOf(const char* t, int n) {
    // The hex form is "\x" followed by two digits per byte, so its length is even: "\x41ff" (n =
    // 6) gives two bytes, 0x41 and 0xff. Any other text goes to PQunescapeBytea.
    if (n >= 2 && t[0] == '\\' && t[1] == 'x' && n % 2 == 0) {
        QByteArray b((n - 2) / 2, Qt::Uninitialized);
        for (qsizetype k = 0; k < b.size(); ++k) {
            const int hi = hexValue(t[2 + 2 * k]), lo = hexValue(t[3 + 2 * k]);
            if (hi < 0 || lo < 0) throw Error(QStringLiteral("Niepoprawne dane binarne z bazy"));
            // High digit times 16 plus low digit: "ff" gives 15 * 16 + 15 = 255.
            b[k] = char(hi * 16 + lo);
        }
        return b;
    }
    size_t len = 0;
    // libpq allocates the unescaped bytes; they are copied into the QByteArray and released with
    // PQfreemem.
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(t), &len);
    if (!raw) throw Error(QStringLiteral("Niepoprawne dane binarne z bazy"));
    QByteArray b(reinterpret_cast<const char*>(raw), qsizetype(len));
    PQfreemem(raw);
    return b;
}

// Results come back in text form, so each cell is parsed from its text. A text that the fast case
// for the field's type cannot read breaks out of the switch to the general conversion at the end,
// rather than throwing.
void pgCell(QByteArray& out, const FieldDef& def, const PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) {
        cell::appendNull(out);
        return;
    }
    const char* t = PQgetvalue(r, row, col);
    const int n = PQgetlength(r, row, col);
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::SmallInt: {
        qint64 v = 0;
        const auto [end, ec] = std::from_chars(t, t + n, v);
        // The whole text must be the integer: "12.5" stops at the dot, fails the end check and
        // goes to the general conversion.
        if (ec != std::errc() || end != t + n) break;
        cell::appendInteger(out, def, v);
        return;
    }
    case FieldType::Boolean:
        // The text form of a PostgreSQL boolean is "t" or "f"; "1" is also read as true.
        cell::appendBoolean(out, t[0] == 't' || t[0] == '1');
        return;
    case FieldType::Float:
        cell::appendNumber(out, def, std::strtod(t, nullptr));
        return;
    case FieldType::Decimal:
        if (cell::appendDecimalText(out, def, QByteArrayView(t, n))) return;
        break;
    case FieldType::Date:
        // Exactly ten bytes are required, so a longer text, such as a timestamp with a time after
        // the date, goes to the general conversion.
        if (const auto d = isoDays(t, n); d && n == 10) {
            cell::appendDays(out, def, *d);
            return;
        }
        break;
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo:
        cell::appendBytes(out, QByteArrayView(t, n));
        return;
    case FieldType::Blob:
        cell::appendBytes(out, byteaOf(t, n));
        return;
    default:
        break;
    }
    // Anything unusual goes through the dataset library's general conversion of the text.
    cell::append(out, def, QString::fromUtf8(t, n));
}

// Clears the result when it leaves scope, including when the status check or a cell throws.
struct PgResult {
    PGresult* r = nullptr;
    ~PgResult() { PQclear(r); }
};

void pgRows(PGconn* c, const QString& sql, const QVariantList& binds, const FieldDefs& defs, QByteArray& out,
            const std::function<void()>& rowEnd) {
    // The statements use '?' for their parameters and hold no '?' otherwise.
    QByteArray text;
    // Each '?' becomes the next numbered libpq parameter: "x = ? AND y = ?" becomes "x = $1 AND y
    // = $2", and next ends at 2.
    int next = 0;
    for (const QChar ch : sql) {
        if (ch == u'?')
            text += '$' + QByteArray::number(++next);
        else
            text += QString(ch).toUtf8();
    }
    // A count that differs from the bindings is refused before anything is sent.
    if (next != binds.size()) throw Error(QStringLiteral("Liczba parametrów zapytania się nie zgadza"));
    std::vector<QByteArray> values;
    std::vector<const char*> ptrs;
    for (const QVariant& b : binds)
        values.push_back(b.typeId() == QMetaType::QString ? b.toString().toUtf8()
                                                          : QByteArray::number(b.toLongLong()));
    for (const QByteArray& v : values)
        ptrs.push_back(v.constData());
    PgResult res;
    // The final 0 asks for results in text form, which is the form pgCell parses.
    res.r = PQexecParams(c, text.constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0);
    if (PQresultStatus(res.r) != PGRES_TUPLES_OK)
        throw Error(QStringLiteral("Błąd bazy danych: %1")
                        .arg(QString::fromUtf8(PQresultErrorMessage(res.r)).trimmed()));
    const int n = int(defs.size());
    // The packed record needs one cell per field, in order, so the column count must match the
    // field list.
    if (PQnfields(res.r) != n) throw Error(QStringLiteral("Zapytanie nie pasuje do układu pól"));
    const int count = PQntuples(res.r);
    for (int row = 0; row < count; ++row) {
        for (int col = 0; col < n; ++col)
            pgCell(out, defs[col], res.r, row, col);
        rowEnd();
    }
}

} // namespace

bool postgresRows(Database& db, const QString& sql, const QVariantList& binds, const FieldDefs& defs,
                  QByteArray& out, const std::function<void()>& rowEnd) {
    PGconn* c = pgHandle(db);
    if (!c) return false;
    pgRows(c, sql, binds, defs, out, rowEnd);
    return true;
}

} // namespace vx::store::engines
