// Columns and equipment brought in from a spreadsheet in one call each: every row checked again
// here (the client's preview is a courtesy), matched against what the firm has, and written in one
// transaction: all or nothing, unless the caller asked for only the valid rows.
//
// ImportRejestru(aIdInst, aTylkoPoprawne, aProba, aDane) and
// ImportWyposazenia(aIdInst, aTylkoPoprawne, aProba, aDodajKarty, aDane):
//   aTylkoPoprawne, aProba, aDodajKarty  "true"/"false" (or 1/0)
//   aDane   {"pola": [field…], "wiersze": [[line, value…]…]}: the fields of exchange/rules.h, values
//           in their canonical text form, "" for none
// answer one JSON object:
//   {"nowe", "zmienione", "bezZmian", "bledne": counts of rows; "zapisano": whether anything was
//    written; "bledy": [{"wiersz", "pole", "komunikat"}…]; "klucze": keys of the rows' records
//    (new, changed and unchanged, in row order); "karty": cards created}
// A dry run (aProba) answers what the import would do and writes nothing.
#include "appserver/methods/imports.h"

#include "appserver/methods/context.h"
#include "appserver/methods/export.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/tables.h"
#include "appserver/store/counters.h"
#include "dataset/convert.h"
#include "dataset/errors.h"
#include "exchange/plan.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <set>

namespace vx::methods {

namespace ex = vx::exchange;
using store::exec;

namespace {

constexpr int kMaxRows = 100000;

// The parsed body: the fields in the client's order and, for each row, its line number and values
// aligned with them, so values[k] belongs to fields[k].
struct Request {
    QStringList fields;
    QList<ex::ImportRow> rows; // values by the fields
    // Answers -1 for a field the request does not carry; callers test for >= 0 before indexing a
    // row's values with it.
    int index(const QString& f) const { return int(fields.indexOf(f)); }
};

// Validates the body's shape and throws Error at the first malformed part, so a bad body never
// reaches the planner. Each field must be one that importFields(kind) allows and may appear only
// once; an offending name is cut to 30 characters in the message. Each row is [line, value…], with
// one string per field.
Request readRequest(const QJsonValue& body, ex::Kind kind) {
    const QJsonObject o = body.toObject();
    if (!body.isObject() || !o.value("pola").isArray() || !o.value("wiersze").isArray())
        throw Error(QStringLiteral("Brak danych importu w treści żądania"));
    Request r;
    for (const QJsonValue& f : o.value("pola").toArray()) {
        const QString name = f.toString();
        if (!ex::importFields(kind).contains(name) || r.fields.contains(name))
            throw Error(QStringLiteral("Niedozwolone pole importu: %1").arg(name.left(30)));
        r.fields << name;
    }
    const QJsonArray rows = o.value("wiersze").toArray();
    // The row limit is checked before any row is parsed, so an oversized body costs no per-row
    // work.
    if (rows.size() > kMaxRows)
        throw Error(QStringLiteral("Za dużo wierszy importu: najwyżej %1").arg(kMaxRows));
    r.rows.reserve(rows.size());
    for (const QJsonValue& v : rows) {
        const QJsonArray a = v.toArray();
        // A row's length must be the field count plus one for the leading line number. Example:
        // with fields A and B, [7,"x",""] passes, while [7,"x"] and ["7","x",""] are refused.
        if (!v.isArray() || a.size() != r.fields.size() + 1 || !a.at(0).isDouble())
            throw Error(QStringLiteral("Niepoprawny wiersz importu"));
        ex::ImportRow row;
        row.line = a.at(0).toInt();
        for (int i = 1; i < a.size(); ++i) {
            if (!a.at(i).isString()) throw Error(QStringLiteral("Niepoprawny wiersz importu"));
            row.values << a.at(i).toString();
        }
        r.rows << std::move(row);
    }
    return r;
}

// An empty parameter reads as false. Any other text goes through strToBool, and its Error is
// replaced by one naming the 1-based parameter, so a bad value at index 2 is reported as parameter
// 3.
bool flagArg(const Call& c, int i) {
    const QString t = c.text(i);
    if (t.isEmpty()) return false;
    try {
        return strToBool(t);
    } catch (const Error&) {
        throw Error(QStringLiteral("Niepoprawna wartość parametru %1").arg(i + 1));
    }
}

// The owner and administrators bring data in; nobody else, whatever their rights on the screens.
void requireImportRole(const Call& c) {
    requireSignedIn(c);
    if (c.session.grupa != wire::RoleOwner && c.session.grupa != wire::RoleAdmin)
        throw Error(QStringLiteral("Import może wykonać tylko właściciel lub administrator"));
}

// Builds the answer from the plan. klucze keeps row order and takes only keys above zero on rows
// not Failed; New rows get their key from freshKeys only when written. karty lists the names in
// cardsToMake, which importEquipment narrows after a write to the cards it actually made.
QJsonObject answer(const ex::Plan& p, bool written) {
    QJsonArray errors, ids, cards;
    for (const ex::RowProblem& pr : p.problems)
        errors << QJsonObject{{"wiersz", pr.line}, {"pole", pr.field}, {"komunikat", pr.message}};
    for (int i = 0; i < p.target.size(); ++i)
        if (p.target[i] > 0 && p.outcome[i] != ex::Outcome::Failed) ids << p.target[i];
    for (const auto& [nazwa, kod] : p.cardsToMake)
        cards << nazwa;
    return {{"nowe", p.counts(ex::Outcome::New)},
            {"zmienione", p.counts(ex::Outcome::Changed)},
            {"bezZmian", p.counts(ex::Outcome::Unchanged)},
            {"bledne", p.counts(ex::Outcome::Failed)},
            {"zapisano", written},
            {"bledy", errors},
            {"klucze", ids},
            {"karty", cards}};
}

// Empty text becomes a typed NULL (QDate for the date field, QString for the rest) so the bound
// value carries its type. A date is parsed as ISO yyyy-MM-dd, the canonical form the rows use.
QVariant dbValue(const QString& field, const QString& v) {
    if (field == ex::fData)
        return v.isEmpty() ? QVariant(QMetaType::fromType<QDate>())
                           : QVariant(QDate::fromString(v, Qt::ISODate));
    return v.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v);
}

// Converts a plan's field-to-text pairs into database values, keeping their order, for an UPDATE's
// SET list.
QList<QPair<QString, QVariant>> dbChanges(const ex::Changes& changes) {
    QList<QPair<QString, QVariant>> out;
    for (const auto& [f, v] : changes)
        out << qMakePair(f, dbValue(f, v));
    return out;
}

// Fresh keys of a table for `n` records from its counter in one step, skipping keys rows hold.
QList<int> freshKeys(Call& c, const QString& code, const QString& table, const QString& key, int n) {
    // reserveCounter answers the last of `want` consecutive keys it reserved. Keys in that range
    // already held by rows are skipped, and the loop reserves again for the shortfall. Example:
    // for n=3 the counter gives 11..13 and a row holds 12, so out is {11,13}; the next pass
    // reserves one more and gets 14. With n=0 nothing is reserved.
    QList<int> out;
    while (out.size() < n) {
        const int want = n - int(out.size());
        const qint64 last = store::reserveCounter(c.db, c.session.idInst, code, want);
        const qint64 first = last - want + 1;
        std::set<qint64> taken;
        QSqlQuery q =
            exec(c.db,
                 QStringLiteral("SELECT %1 FROM %2 WHERE id_inst = ? AND %1 BETWEEN ? AND ?").arg(key, table),
                 {c.session.idInst, first, last});
        while (q.next())
            taken.insert(q.value(0).toLongLong());
        for (qint64 k = first; k <= last; ++k)
            if (!taken.count(k)) out << int(k);
    }
    return out;
}

QString decimalText(const QSqlQuery& q, int i, int decimals) {
    // A NULL becomes "", and any other value the canonical decimal text with `decimals` places, so
    // stored numbers compare as text with the file's values.
    const QVariant v = store::valueOf(q, i);
    return v.isValid() ? ex::canonicalDecimal(v.toDouble(), decimals) : QString();
}

// One import of a firm at a time: two read the same register and would both add a number. SQLite
// serialises writing transactions already; PostgreSQL takes a lock of the firm until the commit.
void oneImportAtATime(Call& c) {
    // The lock is held until the transaction ends, and both imports take it first, before reading
    // the register. Its second argument is the firm, so imports of different firms do not wait on
    // each other.
    if (c.db.engine() == store::Engine::Postgres)
        exec(c.db, QStringLiteral("SELECT pg_advisory_xact_lock(7340612, ?)"), {c.session.idInst});
}

// The numbers of the firm's columns in the trash.
QSet<QString> trashedNumbers(Call& c) {
    // Only columns in the trash that have a number; importColumns refuses these numbers to new
    // rows and keeps them out of the numbers it draws.
    QSet<QString> out;
    QSqlQuery q = exec(
        c.db, "SELECT numerid FROM rsr WHERE id_inst = ? AND trash_id IS NOT NULL AND numerid IS NOT NULL",
        {c.session.idInst});
    while (q.next())
        out.insert(q.value(0).toString());
    return out;
}

QList<ex::ExistingColumn> firmColumns(Call& c) {
    // Live columns in key order, each value in the text form import rows use: coordinates with six
    // decimals, the date as ISO or "" when NULL, and akt reduced to "1" or "0" by its integer
    // value (text that is not a number counts as 0). The planner can then compare text with text.
    QList<ex::ExistingColumn> out;
    QSqlQuery q =
        exec(c.db,
             "SELECT id_rsr, numerid, miejscowosc, ulica, typ, zasilanie, ngps, egps, datamtz, akt, "
             "uwagi FROM rsr WHERE id_inst = ? AND trash_id IS NULL ORDER BY id_rsr",
             {c.session.idInst});
    while (q.next()) {
        auto text = [&](int i) { return store::valueOf(q, i).toString(); };
        const QDate d = q.value(8).toDate();
        out << ex::ExistingColumn{
            q.value(0).toInt(),
            {{ex::fNumer, text(1)},
             {ex::fMiasto, text(2)},
             {ex::fUlica, text(3)},
             {ex::fTyp, text(4)},
             {ex::fZasilanie, text(5)},
             {ex::fNgps, decimalText(q, 6, 6)},
             {ex::fEgps, decimalText(q, 7, 6)},
             {ex::fData, d.isValid() ? d.toString(Qt::ISODate) : QString()},
             {ex::fAkt, strToIntDef(trimmed(text(9)), 0) != 0 ? QStringLiteral("1") : QStringLiteral("0")},
             {ex::fUwagi, text(10)}}};
    }
    return out;
}

} // namespace

QSqlQuery& ImportWriter::prepared(const QString& sql) {
    // Caches a prepared statement per SQL text, so rows of the same shape share one prepare for
    // the writer's life. A failed prepare throws with the database's message.
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_c.db.connection());
        q.setForwardOnly(true);
        if (!q.prepare(sql)) throw Error(QStringLiteral("Błąd bazy danych: %1").arg(q.lastError().text()));
        it = m_statements.emplace(sql, std::move(q)).first;
    }
    return it->second;
}

void ImportWriter::write(const ImportedRow& row) {
    QString sql;
    QVariantList binds;
    // An INSERT lists id_inst and the lowercased key column first, then each value's field
    // lowercased, with one placeholder per bind. Its history row is added with no field changes.
    if (row.inserting) {
        QStringList cols{QStringLiteral("id_inst"), row.key.toLower()}, marks{"?", "?"};
        binds << m_c.session.idInst << row.id;
        for (const auto& [f, v] : row.values) {
            cols << f.toLower();
            marks << QStringLiteral("?");
            binds << v;
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(row.table, cols.join(u','), marks.join(u','));
        m_history.add(row.table.toUpper(), row.id, history::Kind::Insert);
    } else {
        // An update without values writes nothing and adds no history row.
        if (row.values.isEmpty()) return;
        QStringList sets, fields;
        for (const auto& [f, v] : row.values) {
            sets << f.toLower() + QStringLiteral(" = ?");
            fields << f.toLower();
            binds << v;
        }
        // The values before the change, for the history.
        QSqlQuery old = store::exec(m_c.db,
                                    QStringLiteral("SELECT %1 FROM %2 WHERE id_inst = ? AND %3 = ?")
                                        .arg(fields.join(u','), row.table, row.key.toLower()),
                                    {m_c.session.idInst, row.id});
        QList<history::FieldChange> changes;
        // When the record is not found, every before value is left invalid, which the history
        // reads as none.
        const bool found = old.next();
        for (int i = 0; i < row.values.size(); ++i) {
            const QVariant before = found ? store::valueOf(old, i) : QVariant();
            changes.append({row.values[i].first.toUpper(), before, row.values[i].second});
        }
        m_history.add(row.table.toUpper(), row.id, history::Kind::Change, changes);
        // The WHERE binds follow the SET values, matching the placeholders' order in the UPDATE.
        binds << m_c.session.idInst << row.id;
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE id_inst = ? AND %3 = ?")
                  .arg(row.table, sets.join(u','), row.key.toLower());
    }
    QSqlQuery& q = prepared(sql);
    // Values are bound by position on the cached statement, replacing the previous row's binds
    // before exec.
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec()) throw Error(QStringLiteral("Błąd bazy danych: %1").arg(q.lastError().text()));
}

namespace {

QJsonArray importColumns(Call& c) {
    // Checks the tenant and role, then reads the flags and body outside the transaction. Inside it
    // takes the lock, reads the register, plans, refuses trashed numbers, and returns early on a
    // dry run or on refused problems. Otherwise it reserves keys, draws missing numbers, then
    // writes the new rows and after them the changed ones.
    requireTenant(c, 0);
    requireImportRole(c);
    const bool onlyValid = flagArg(c, 1), dryRun = flagArg(c, 2);
    const Request req = readRequest(c.params.value(3), ex::Kind::Columns);
    const int iNumer = req.index(ex::fNumer), iData = req.index(ex::fData);
    ex::Plan plan;
    bool written = false;
    c.db.transaction([&] {
        oneImportAtATime(c);
        const QList<ex::ExistingColumn> columns = firmColumns(c);
        const QList<ex::ImportRow>& rows = req.rows;
        plan = ex::planColumns(req.fields, rows, columns);
        // A column in the trash keeps its number: a row bringing it would take it from the column a
        // restore brings back.
        const QSet<QString> trashed = trashedNumbers(c);
        // The trash check runs only when the file carries numbers and some column is in the trash.
        if (iNumer >= 0 && !trashed.isEmpty()) {
            for (int i = 0; i < rows.size(); ++i) {
                const QString numer = rows[i].values.value(iNumer);
                // Only New rows are checked: a Changed row already matched a live column.
                if (plan.outcome[i] != ex::Outcome::New || !trashed.contains(numer)) continue;
                plan.outcome[i] = ex::Outcome::Failed;
                plan.problems.append(
                    {i, rows[i].line, ex::fNumer,
                     QStringLiteral("Numer %1 ma słup w koszu (przywróć go albo usuń trwale)").arg(numer)});
            }
            // The stable sort puts the appended problems among the planner's by row, keeping each
            // row's own problems in their earlier order.
            std::stable_sort(plan.problems.begin(), plan.problems.end(),
                             [](const ex::RowProblem& a, const ex::RowProblem& b) { return a.row < b.row; });
        }
        // Returning here writes nothing and leaves `written` false. With onlyValid set, Failed
        // rows are simply not among the New and Changed rows written below.
        if (dryRun || (!plan.problems.isEmpty() && !onlyValid)) return;

        // Keys for the new rows in one reservation; numbers for those without one in the firm's
        // sequence of their mounting year, never one a column has or the file brings.
        QList<int> fresh;
        for (int i = 0; i < req.rows.size(); ++i)
            if (plan.outcome[i] == ex::Outcome::New) fresh << i;
        const QList<int> keys = freshKeys(c, "RSR", "rsr", "id_rsr", int(fresh.size()));
        QMap<int, QList<int>> drawByYear;
        // Rows without a number are grouped by the year of their mounting date, or by the current
        // year when the file gives no valid date.
        for (int i : fresh)
            if (iNumer < 0 || req.rows[i].values[iNumer].isEmpty()) {
                const QDate d =
                    iData >= 0 ? QDate::fromString(req.rows[i].values[iData], Qt::ISODate) : QDate();
                drawByYear[d.isValid() ? d.year() : QDate::currentDate().year()] << i;
            }
        QHash<int, QPair<QString, int>> drawn; // row → number, sequence
        // Drawn numbers must avoid every number the file brings, every live column's and every
        // trashed one.
        QSet<QString> used(plan.numbers.begin(), plan.numbers.end());
        for (const ex::ExistingColumn& col : columns)
            used.insert(col.values.value(ex::fNumer));
        used.unite(trashed);
        // For each year, as many sequence values are reserved as rows remain. Each formatted
        // number not yet used goes to the next row; a used one is skipped, and the loop reserves
        // again. Example: two rows in year Y get values 5 and 6, number 5 is used, so the first
        // row takes 6 and one more reservation gives 7 to the second.
        for (auto it = drawByYear.cbegin(); it != drawByYear.cend(); ++it) {
            const int year = it.key();
            QList<int> rows = it.value();
            while (!rows.isEmpty()) {
                const int want = int(rows.size());
                const qint64 last =
                    store::reserveCounter(c.db, c.session.idInst, QStringLiteral("NUM%1").arg(year), want);
                for (qint64 s = last - want + 1; s <= last; ++s) {
                    const QString numer = ex::formatNumber(int(s), year);
                    if (used.contains(numer)) continue;
                    used.insert(numer);
                    drawn.insert(rows.takeFirst(), {numer, int(s)});
                }
            }
        }
        ImportWriter writer(c);
        for (int n = 0; n < fresh.size(); ++n) {
            const int i = fresh[n];
            const ex::ImportRow& row = req.rows[i];
            // Setting the target lets the answer list the new record's key.
            plan.target[i] = keys[n];
            ImportedRow w{"rsr", "ID_RSR", keys[n], true, {}};
            QString numer = iNumer >= 0 ? row.values[iNumer] : QString();
            int seq = ex::sequenceOf(numer);
            // The sequence comes from the file's own number via sequenceOf, or from the drawn pair
            // when the file left the number empty.
            if (numer.isEmpty()) std::tie(numer, seq) = std::pair(drawn[i].first, drawn[i].second);
            w.values << qMakePair(ex::fNumer, QVariant(numer));
            for (int f = 0; f < req.fields.size(); ++f)
                if (f != iNumer) w.values << qMakePair(req.fields[f], dbValue(req.fields[f], row.values[f]));
            // akt is set to "0" when the file does not carry it.
            if (req.index(ex::fAkt) < 0) w.values << qMakePair(ex::fAkt, QVariant(QStringLiteral("0")));
            // NUM is the sequence when it is above zero, and a typed NULL otherwise.
            w.values << qMakePair(QStringLiteral("ID_TUH"), QVariant(0))
                     << qMakePair(QStringLiteral("NUM"),
                                  seq > 0 ? QVariant(seq) : QVariant(QMetaType::fromType<int>()));
            writer.write(w);
        }
        // Changed rows are written after every insert, each carrying only the fields the plan
        // found different.
        for (int i = 0; i < req.rows.size(); ++i)
            if (plan.outcome[i] == ex::Outcome::Changed)
                writer.write(ImportedRow{"rsr", "ID_RSR", plan.target[i], false, dbChanges(plan.changes[i])});
        writer.finish();
        written = true;
    });
    return QJsonArray{answer(plan, written)};
}

QJsonArray importEquipment(Call& c) {
    // Requires the number of a column and a card's code or name before any transaction. It then
    // reads the live columns, cards and positions, plans, creates only the cards that written rows
    // need, and writes new positions, then changed ones.
    requireTenant(c, 0);
    requireImportRole(c);
    const bool onlyValid = flagArg(c, 1), dryRun = flagArg(c, 2), addCards = flagArg(c, 3);
    const Request req = readRequest(c.params.value(4), ex::Kind::Equipment);
    if (req.index(ex::fNumer) < 0) throw Error(QStringLiteral("W danych importu brak numeru słupa"));
    if (req.index(ex::fKod) < 0 && req.index(ex::fNazwa) < 0)
        throw Error(QStringLiteral("W danych importu brak kodu lub nazwy karty"));
    ex::Plan plan;
    bool written = false;
    c.db.transaction([&] {
        oneImportAtATime(c);
        QHash<QString, QList<int>> columns;
        {
            QSqlQuery q = exec(c.db,
                               "SELECT numerid, id_rsr FROM rsr WHERE id_inst = ? AND numerid IS NOT NULL "
                               "AND trash_id IS NULL",
                               {c.session.idInst});
            while (q.next())
                columns[q.value(0).toString()] << q.value(1).toInt();
        }
        QList<ex::ExistingCard> cards;
        {
            QSqlQuery q = exec(
                c.db,
                "SELECT id_kwp, kod, nazwa FROM kwp WHERE id_inst = ? AND trash_id IS NULL ORDER BY id_kwp",
                {c.session.idInst});
            while (q.next())
                cards << ex::ExistingCard{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
        }
        QList<ex::ExistingPosition> positions;
        {
            QSqlQuery q = exec(c.db,
                               "SELECT id_lwp, id_rsr, id_kwp, ns, ilosc, uwagi FROM lwp WHERE id_inst = ? "
                               "AND trash_id IS NULL "
                               "ORDER BY id_lwp",
                               {c.session.idInst});
            while (q.next())
                positions << ex::ExistingPosition{q.value(0).toInt(),   q.value(1).toInt(),
                                                  q.value(2).toInt(),   store::valueOf(q, 3).toString(),
                                                  decimalText(q, 4, 3), store::valueOf(q, 5).toString()};
        }
        const QList<ex::ImportRow>& rows = req.rows;
        plan = ex::planEquipment(req.fields, rows, columns, cards, positions, addCards);
        // As for columns, a dry run or refused problems leave the transaction having written
        // nothing.
        if (dryRun || (!plan.problems.isEmpty() && !onlyValid)) return;

        ImportWriter writer(c);
        // Cards only for rows that are written.
        QList<int> neededCards;
        QList<int> fresh;
        // Cards are made only for New rows that name one, each card once, in the order of first
        // use.
        for (int i = 0; i < rows.size(); ++i) {
            if (plan.outcome[i] != ex::Outcome::New) continue;
            fresh << i;
            if (plan.newCard[i] >= 0 && !neededCards.contains(plan.newCard[i]))
                neededCards << plan.newCard[i];
        }
        const QList<int> cardKeys = freshKeys(c, "KWP", "kwp", "id_kwp", int(neededCards.size()));
        QHash<int, int> cardKey; // index into cardsToMake → key
        QList<QPair<QString, QString>> made;
        for (int n = 0; n < neededCards.size(); ++n) {
            const auto& [nazwa, kod] = plan.cardsToMake[neededCards[n]];
            writer.write(ImportedRow{"kwp",
                                     "ID_KWP",
                                     cardKeys[n],
                                     true,
                                     {{ex::fNazwa, nazwa},
                                      {ex::fKod, dbValue(ex::fKod, kod)},
                                      {QStringLiteral("ID_TUH"), 0},
                                      {ex::fAkt, QStringLiteral("0")}}});
            cardKey.insert(neededCards[n], cardKeys[n]);
            made << plan.cardsToMake[neededCards[n]];
        }
        // cardsToMake is narrowed to the cards made, so the answer's karty omits cards planned
        // only for rows not written.
        plan.cardsToMake = made;
        // The card of each row, known or just made, and its column.
        QHash<QString, int> byCode, byName;
        // Cards are read in key order, so for a duplicate code or name the lowest key wins; blank
        // codes and names are not indexed.
        for (const ex::ExistingCard& card : cards) {
            const QString kod = trimmed(card.kod), nazwa = trimmed(card.nazwa);
            if (!kod.isEmpty() && !byCode.contains(kod)) byCode.insert(kod, card.id);
            if (!nazwa.isEmpty() && !byName.contains(nazwa)) byName.insert(nazwa, card.id);
        }
        const int iNumer = req.index(ex::fNumer), iKod = req.index(ex::fKod), iNazwa = req.index(ex::fNazwa),
                  iIlosc = req.index(ex::fIlosc), iNs = req.index(ex::fNs), iUwagi = req.index(ex::fUwagi);
        auto value = [&](int i, int f) { return f >= 0 ? rows[i].values[f] : QString(); };
        const QList<int> keys = freshKeys(c, "LWP", "lwp", "id_lwp", int(fresh.size()));
        for (int n = 0; n < fresh.size(); ++n) {
            const int i = fresh[n];
            plan.target[i] = keys[n];
            const QString kod = trimmed(value(i, iKod)), nazwa = trimmed(value(i, iNazwa));
            // The card is the new one's key, else the card with the row's code when it has one,
            // else the card with its name; a lookup that finds nothing gives 0.
            const int kwp = plan.newCard[i] >= 0 ? cardKey.value(plan.newCard[i])
                            : !kod.isEmpty()     ? byCode.value(kod)
                                                 : byName.value(nazwa);
            // An empty quantity defaults to "1".
            const QString ilosc = value(i, iIlosc).isEmpty() ? QStringLiteral("1") : value(i, iIlosc);
            writer.write(ImportedRow{"lwp",
                                     "ID_LWP",
                                     keys[n],
                                     true,
                                     {{QStringLiteral("ID_KWP"), kwp},
                                      {QStringLiteral("ID_RSR"), columns.value(value(i, iNumer)).value(0)},
                                      {ex::fIlosc, ilosc},
                                      {ex::fNs, dbValue(ex::fNs, value(i, iNs))},
                                      // Remarks of a position are never NULL, as the register writes them.
                                      {ex::fUwagi, value(i, iUwagi)}}});
        }
        for (int i = 0; i < rows.size(); ++i)
            if (plan.outcome[i] == ex::Outcome::Changed)
                writer.write(ImportedRow{"lwp", "ID_LWP", plan.target[i], false, dbChanges(plan.changes[i])});
        writer.finish();
        written = true;
    });
    return QJsonArray{answer(plan, written)};
}

} // namespace

void addImports(server::Registry& r) {
    // The parameter counts match the method signatures: four for the register, five for the
    // equipment with its card flag; the export takes only the firm.
    add(r, "ImportRejestru", 4, importColumns);
    add(r, "ImportWyposazenia", 5, importEquipment);
    // The firm's whole equipment with each position's column number, for the export.
    add(r, "GetWyposazenie", 1, [](Call& c) {
        requireTenant(c, 0);
        return QJsonArray{
            bundle(c.db, "LWP", equipmentExportFields(), equipmentExportSql(), {c.session.idInst})};
    });
}

} // namespace vx::methods
