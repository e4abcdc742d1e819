// SQLite rows packed into records through SQLite's own API, with each thread's prepared statements.
#include "appserver/store/records_engines.h"
#include "appserver/store/sqlite_statements.h"
#include "dataset/errors.h"

#include <sqlite3.h>

namespace vx::store::engines {

namespace {

// Taken as text, an integer or float column is converted by SQLite to its printed digits; the byte
// count is read after the text so that it measures that converted text.
QByteArrayView textOf(sqlite3_stmt* st, int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return {t, sqlite3_column_bytes(st, col)};
}

void sqliteCell(QByteArray& out, const FieldDef& def, sqlite3_stmt* st, int col) {
    const int type = sqlite3_column_type(st, col);
    if (type == SQLITE_NULL) {
        cell::appendNull(out);
        return;
    }
    switch (def.type) {
    case FieldType::Integer:
    case FieldType::SmallInt:
        // A REAL or TEXT value in an integer field goes to the general conversion below.
        if (type != SQLITE_INTEGER) break;
        cell::appendInteger(out, def, sqlite3_column_int64(st, col));
        return;
    case FieldType::Boolean:
        if (type != SQLITE_INTEGER) break;
        cell::appendBoolean(out, sqlite3_column_int64(st, col) != 0);
        return;
    case FieldType::Float:
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) break;
        cell::appendNumber(out, def, sqlite3_column_double(st, col));
        return;
    case FieldType::Decimal:
        // Decimal columns hold the exact text they were written as; an integer or a float (a value
        // written before they did) reads as the digits SQLite prints for it.
        if (type != SQLITE_BLOB && cell::appendDecimalText(out, def, textOf(st, col))) return;
        break;
    case FieldType::Date:
        if (type != SQLITE_TEXT) break;
        // Unlike the PostgreSQL path, only the start must be a date, so a text with a time after
        // the date is still read as that day.
        if (const QByteArrayView t = textOf(st, col); const auto d = isoDays(t.data(), int(t.size()))) {
            cell::appendDays(out, def, *d);
            return;
        }
        break;
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo:
        cell::appendBytes(out, textOf(st, col));
        return;
    case FieldType::Blob:
        // A zero-length blob may come back as a null pointer with size 0, which makes an empty
        // view.
        cell::appendBytes(out, QByteArrayView(static_cast<const char*>(sqlite3_column_blob(st, col)),
                                              sqlite3_column_bytes(st, col)));
        return;
    default:
        break;
    }
    // Anything unusual goes through the dataset library's general conversion.
    QVariant v;
    // The value is built from the type SQLite stored, not from the field's type.
    switch (type) {
    case SQLITE_INTEGER:
        v = qint64(sqlite3_column_int64(st, col));
        break;
    case SQLITE_FLOAT:
        v = sqlite3_column_double(st, col);
        break;
    case SQLITE_BLOB:
        v = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
        break;
    default:
        v = QString::fromUtf8(textOf(st, col));
    }
    cell::append(out, def, v);
}

} // namespace

bool sqliteRows(Database& db, const Sql& sql, const QVariantList& binds, const FieldDefs& defs,
                QByteArray& out, const std::function<void()>& rowEnd) {
    // The handle is only taken on SQLite; a null result sends packRows on to the next engine.
    sqlite3* h = db.engine() == Engine::Sqlite ? db.sqliteHandle() : nullptr;
    if (!h) return false;
    // Reuses this thread's prepared statement for the text when one is cached; the destructor
    // resets it and hands it back, also when a later line throws.
    Statement st(h, sql);
    // For any statement that SQLite does not report as read-only, endSharedRead() is called before
    // it runs.
    if (!sqlite3_stmt_readonly(st.s)) db.endSharedRead();
    st.bind(binds);
    // Checked before the first step, so nothing is written to out when the query does not match
    // the fields.
    if (sqlite3_column_count(st.s) != defs.size())
        throw Error(QStringLiteral("Zapytanie nie pasuje do układu pól"));
    const int n = int(defs.size());
    for (;;) {
        const int rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE) break;
        // sqliteError throws, so a failing step leaves out holding only the rows before it.
        if (rc != SQLITE_ROW) sqliteError(h);
        for (int c = 0; c < n; ++c)
            sqliteCell(out, defs[c], st.s, c);
        rowEnd();
    }
    return true;
}

} // namespace vx::store::engines
