// The inspection schedule (GetHarmonogram, ZmienHarmonogram) and the due list (GetPrzeglady).
#include "appserver/methods/inspections.h"

#include "appserver/methods/history.h"

#include "appserver/methods/context.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/tables.h"
#include "dataset/convert.h"
#include "dataset/errors.h"

#include "appserver/store/records.h"

#include <QSqlQuery>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace vx::methods {

using detail::DuePlace;
using detail::sortDue;

namespace {

constexpr int kMaxIntervalDays = 3650;
constexpr int kMaxHorizonDays = 3650;
constexpr int kMaxTown = 50;

FieldDefs scheduleFields() {
    return {FieldDef::integer("ID_INST", true, true), FieldDef::integer("ID_LZD", true, true),
            FieldDef::string("NAZWA", 50), FieldDef::integer("DNI"), FieldDef::date("OD")};
}

// AKT "read as an integer, any non-zero value counts as set": a digit 1–9 marks the column inactive;
// NULL, "0", a blank or anything that is not a number leaves it active.
const QString kActive = QStringLiteral(
    "(s.akt IS NULL OR s.akt NOT IN ('1','2','3','4','5','6','7','8','9')) AND s.trash_id IS NULL");

QString isoDay(QDate d) {
    return d.toString(Qt::ISODate);
}

// The one place a firm's schedule is written. 0 days takes the type off the schedule; a type put
// on it starts counting from today for columns that never had such an event nor a mounting date,
// and a changed interval keeps that day.
void writeSchedule(Call& c, int idLzd, int days, QDate today) {
    c.db.transaction([&] {
        const QVariant before = store::scalar(
            c.db, QStringLiteral("SELECT dni FROM inspection_schedule WHERE id_inst = ? AND id_lzd = ?"),
            {c.session.idInst, idLzd});
        if (before.isValid() && before.toInt() == days) return;
        if (!before.isValid() && days == 0) return;
        if (days == 0) {
            store::exec(c.db,
                        QStringLiteral("DELETE FROM inspection_schedule WHERE id_inst = ? AND id_lzd = ?"),
                        {c.session.idInst, idLzd});
        } else {
            store::exec(c.db,
                        QStringLiteral(
                            "INSERT INTO inspection_schedule (id_inst, id_lzd, dni, od) VALUES (?, ?, ?, ?) "
                            "ON CONFLICT (id_inst, id_lzd) DO UPDATE SET dni = excluded.dni"),
                        {c.session.idInst, idLzd, days, today});
        }
        // The schedule's history is kept per event type: the record is the type's key.
        const history::Kind kind = !before.isValid() ? history::Kind::Insert
                                   : days == 0       ? history::Kind::Delete
                                                     : history::Kind::Change;
        history::record(c.db, c, QStringLiteral("HRM"), idLzd, kind,
                        {{QStringLiteral("DNI"), before, days == 0 ? QVariant() : QVariant(days)}});
    });
}

} // namespace

FieldDefs dueFields() {
    return {FieldDef::integer("ID_INST", true, true),
            FieldDef::integer("ID_RSR", true, true),
            FieldDef::integer("ID_LZD", true, true),
            FieldDef::string("NUMERID", 15),
            FieldDef::string("MIEJSCOWOSC", 50),
            FieldDef::string("ULICA", 100),
            FieldDef::decimal("NGPS", 18, 6),
            FieldDef::decimal("EGPS", 18, 6),
            FieldDef::string("ZADANIE", 50),
            FieldDef::integer("DNI"),
            FieldDef::date("OSTATNIO"),
            FieldDef::date("TERMIN"),
            FieldDef::integer("ZALEGLE")};
}

namespace {

// The last day a date cell holds: a pair due after it (a column "mounted" in December 9999) is not
// due in any time the system can name, so it is in no list nor count.
const QDate kLastDay(9999, 12, 31);

// Every due date on or before this day: today + the horizon, or the last day a date holds.
QDate dueBound(QDate today, const DueFilter& f) {
    return f.horizonDays ? std::min(today.addDays(*f.horizonDays), kLastDay) : kLastDay;
}

// The schedule (alias h) of the one type the list is narrowed to, if it is.
void addTypeFilter(Statement& st, const DueFilter& f) {
    if (f.idLzd == 0) return;
    st.sql += QStringLiteral(" AND h.id_lzd = ?");
    st.binds << f.idLzd;
}

// The filters on the column itself (alias s): its town and the columns chosen.
void addColumnFilters(Statement& st, const DueFilter& f) {
    if (!f.town.isEmpty()) {
        st.sql += QStringLiteral(" AND s.miejscowosc = ?");
        st.binds << f.town;
    }
    if (!f.columns.isEmpty()) {
        st.sql += QStringLiteral(" AND s.id_rsr IN (%1)")
                      .arg(QStringLiteral("?,").repeated(f.columns.size()).chopped(1));
        for (int k : f.columns)
            st.binds << k;
    }
}

} // namespace

Statement dueStatement(store::Engine engine, int idInst, QDate today, const DueFilter& f) {
    const bool lite = engine == store::Engine::Sqlite;
    Statement st;
    // inspection_due holds each pair's last event and the date it counts from; as the interval is
    // one per type, a horizon is a range of that date per scheduled type, read from its index, and
    // only the pairs found are joined to their columns. SQLite's dates are ISO texts there.
    const QString termin =
        lite ? QStringLiteral("date(d.baza, '+' || h.dni || ' days')") : QStringLiteral("d.baza + h.dni");
    const QString zalegle = lite ? QStringLiteral("CAST(julianday(?) - julianday(d.baza) AS INTEGER) - h.dni")
                                 : QStringLiteral("(CAST(? AS DATE) - d.baza - h.dni)");
    const QString range = lite ? QStringLiteral(" AND d.baza <= date(?, '-' || h.dni || ' days')")
                               : QStringLiteral(" AND d.baza <= CAST(? AS DATE) - h.dni");
    // PostgreSQL joins a condition on two tables by hashing both sides, so reads every pair; the
    // fenced lateral subquery (OFFSET 0 keeps it from being merged into the join) makes it a range
    // of the index per schedule row. Every pair wanted, its hash join of the whole table in
    // parallel is the faster plan.
    const QString pairs =
        lite || !f.horizonDays
            ? QStringLiteral("JOIN inspection_due d ON d.id_inst = h.id_inst AND d.id_lzd = h.id_lzd%1")
                  .arg(range)
            : QStringLiteral(
                  "CROSS JOIN LATERAL (SELECT d.id_rsr, d.id_lzd, d.baza, d.ostatnio FROM"
                  " inspection_due d WHERE d.id_inst = h.id_inst AND d.id_lzd = h.id_lzd%1 OFFSET 0) d")
                  .arg(range);
    st.sql = QStringLiteral(
                 "SELECT s.id_inst, s.id_rsr, d.id_lzd, s.numerid, s.miejscowosc, s.ulica, s.ngps, s.egps,"
                 " t.nazwa, h.dni, d.ostatnio, %1 AS termin, %2 FROM inspection_schedule h %3"
                 " JOIN rsr s ON s.id_inst = h.id_inst AND s.id_rsr = d.id_rsr"
                 " JOIN lzd t ON t.id_lzd = h.id_lzd WHERE h.id_inst = ? AND h.dni > 0 AND ")
                 .arg(termin, zalegle, pairs) +
             kActive;
    // Dates travel as ISO text (the bundle's PostgreSQL path binds texts and integers only).
    st.binds << isoDay(today) << isoDay(dueBound(today, f)) << idInst;
    if (f.idLzd != 0) {
        st.sql += QStringLiteral(" AND h.id_lzd = ?");
        st.binds << f.idLzd;
    }
    addColumnFilters(st, f);
    st.sql += QStringLiteral(" ORDER BY termin, s.miejscowosc, s.ulica, s.numerid, d.id_lzd");
    return st;
}

namespace {

// The cells of dueFields() a row is ordered by.
enum DueCell { cIdRsr = 1, cIdLzd = 2, cNumerId = 3, cMiejscowosc = 4, cUlica = 5, cTermin = 11 };

qint32 int32At(const char* p) {
    return qFromLittleEndian<qint32>(p + 1);
}

// The firm's active columns the filters leave, as a due row carries them: ID_INST, ID_RSR,
// NUMERID, MIEJSCOWOSC, ULICA, NGPS, EGPS (the due row's type goes after ID_RSR).
FieldDefs columnFields() {
    const FieldDefs defs = dueFields();
    return {defs[0], defs[cIdRsr], defs[cNumerId], defs[cMiejscowosc], defs[cUlica], defs[6], defs[7]};
}

Statement columnStatement(int idInst, const DueFilter& f) {
    Statement st;
    st.sql = QStringLiteral("SELECT s.id_inst, s.id_rsr, s.numerid, s.miejscowosc, s.ulica, s.ngps,"
                            " s.egps FROM rsr s WHERE s.id_inst = ? AND ") +
             kActive;
    st.binds << idInst;
    addColumnFilters(st, f);
    return st;
}

// Ranks of texts in their byte order (std::string_view compares them as unsigned, as memcmp
// does), NULL (nothing) first as SQLite puts it or last as PostgreSQL does: the few towns and
// streets of a long register are compared once each, not at every comparison of two columns.
std::vector<quint32> textRanks(const std::vector<std::optional<std::string_view>>& values, bool nullLast) {
    // Each value is hashed once: where its rank will be is kept (a map's elements stay put).
    std::unordered_map<std::string_view, quint32> index;
    std::vector<const quint32*> rankOf(values.size(), nullptr);
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i]) rankOf[i] = &index.emplace(*values[i], 0).first->second;
    std::vector<std::string_view> distinct;
    distinct.reserve(index.size());
    for (const auto& [text, rank] : index)
        distinct.push_back(text);
    std::sort(distinct.begin(), distinct.end());
    const quint32 first = nullLast ? 0 : 1;
    for (size_t i = 0; i < distinct.size(); ++i)
        index[distinct[i]] = quint32(i) + first;
    std::vector<quint32> out(values.size(), nullLast ? quint32(distinct.size()) : 0);
    for (size_t i = 0; i < values.size(); ++i)
        if (rankOf[i]) out[i] = *rankOf[i];
    return out;
}

// The positions of a column's cells in its row of columnFields(): its row splits after its key,
// where a due row's type goes, and its number, town and street cells end at textEnd.
struct ColumnCells {
    qsizetype split = 0, textEnd = 0;
    quint32 place = 0; // in the list's order of town, street and number
};

ColumnCells columnCells(QByteArrayView data, const FieldDefs& defs, qint32* key) {
    const char* const start = data.constData();
    const char* const end = start + data.size();
    qsizetype at = 0;
    const auto next = [&](int field, bool required) {
        const qsizetype n = cell::measure(start + at, end, defs[field].type);
        if (n < 0 || (required && cell::isNull(start + at)))
            throw Error(QStringLiteral("Uszkodzony wiersz listy przeglądów"));
        at += n;
    };
    next(0, true);
    *key = int32At(start + at);
    next(1, true);
    ColumnCells c;
    c.split = at;
    for (int f = 2; f <= 4; ++f)
        next(f, false);
    c.textEnd = at;
    return c;
}

// Each column's cells, and its position among `columns` by its key.
std::pair<std::vector<ColumnCells>, std::unordered_map<qint32, quint32>>
indexColumns(const store::PackedRows& columns, const FieldDefs& defs) {
    std::vector<ColumnCells> cells(columns.size());
    std::unordered_map<qint32, quint32> at;
    at.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        qint32 key = 0;
        cells[i] = columnCells(columns.row(i), defs, &key);
        at.emplace(key, quint32(i));
    }
    return {std::move(cells), std::move(at)};
}

// Sets each column's place: columns in `inOrder` (positions in `columns`) get places from 1 up,
// those whose number, town and street are the same bytes the same place, as the database would
// order their rows by type alone.
void setPlaces(const store::PackedRows& columns, std::vector<ColumnCells>& cells,
               const std::vector<quint32>& inOrder) {
    QByteArrayView previous;
    quint32 place = 0;
    for (size_t i = 0; i < inOrder.size(); ++i) {
        ColumnCells& c = cells[inOrder[i]];
        const QByteArrayView texts = columns.row(inOrder[i]).sliced(c.split, c.textEnd - c.split);
        if (i == 0 || texts != previous) ++place;
        previous = texts;
        c.place = place;
    }
}

// The columns `which` (positions in `columns`) in the order of their town, street and number
// compared as bytes, NULL first or last.
std::vector<quint32> byteOrder(const store::PackedRows& columns, const std::vector<ColumnCells>& cells,
                               const std::vector<quint32>& which, bool nullLast) {
    std::vector<std::optional<std::string_view>> texts[3]; // NUMERID, MIEJSCOWOSC, ULICA
    for (auto& t : texts)
        t.resize(which.size());
    for (size_t i = 0; i < which.size(); ++i) {
        const char* const row = columns.row(which[i]).data();
        const char* p = row + cells[which[i]].split;
        const char* const end = row + cells[which[i]].textEnd;
        for (auto& t : texts) {
            const char* const next = p + cell::measure(p, end, FieldType::String);
            if (!cell::isNull(p)) {
                const char* text = p + 1;
                quint64 len = 0;
                cell::readVarUInt(text, end, len);
                t[i] = std::string_view(text, size_t(len));
            }
            p = next;
        }
    }
    const std::vector<quint32> towns = textRanks(texts[1], nullLast), streets = textRanks(texts[2], nullLast);
    // The number's first eight bytes as one integer in their order decide most comparisons; the
    // texts are compared only where those are the same. Keys kept small: a firm's columns are
    // moved about many times over in their sort.
    struct Key {
        quint64 place; // town's rank, then street's
        quint64 prefix;
        quint32 missing; // before or after the numbers, as NULL goes
        quint32 at;      // in `which`
    };
    const std::vector<std::optional<std::string_view>>& numbers = texts[0];
    std::vector<Key> keys(which.size());
    for (size_t i = 0; i < which.size(); ++i) {
        const std::string_view number = numbers[i].value_or(std::string_view());
        char head[8] = {};
        std::memcpy(head, number.data(), std::min<size_t>(8, number.size()));
        keys[i] = {quint64(towns[i]) << 32 | streets[i], qFromBigEndian<quint64>(head),
                   numbers[i] ? quint32(nullLast ? 0 : 1) : quint32(nullLast ? 1 : 0), quint32(i)};
    }
    std::sort(keys.begin(), keys.end(), [&numbers](const Key& a, const Key& b) {
        if (a.place != b.place) return a.place < b.place;
        if (a.missing != b.missing) return a.missing < b.missing;
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return numbers[a.at].value_or(std::string_view()) < numbers[b.at].value_or(std::string_view());
    });
    std::vector<quint32> out(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        out[i] = which[keys[i].at];
    return out;
}

// The firm's scheduled types as read by typeStatement() (ID_LZD, ZADANIE, DNI): each one's ZADANIE
// and DNI cells, as every row of it carries them, and its interval, by its key. The cells are
// views into `types`.
struct DueType {
    QByteArrayView cells;
    qint32 days;
};

FieldDefs typeFields() {
    const FieldDefs defs = dueFields();
    return {defs[cIdLzd], defs[8], defs[9]};
}

Statement typeStatement(int idInst, const DueFilter& f) {
    Statement st;
    st.sql = QStringLiteral("SELECT h.id_lzd, t.nazwa, h.dni FROM inspection_schedule h"
                            " JOIN lzd t ON t.id_lzd = h.id_lzd WHERE h.id_inst = ? AND h.dni > 0");
    st.binds << idInst;
    addTypeFilter(st, f);
    return st;
}

// The pairs due by the list's bound, of the scheduled types (ID_RSR, ID_LZD, OSTATNIO, BAZA): the
// dates as SQLite's texts, or on PostgreSQL as days since the dates' day zero, so that no date text
// is printed there to be parsed again. A type's name and interval are read once with the type, not
// with each of its pairs.
Statement pairStatement(store::Engine engine, int idInst, QDate today, const DueFilter& f) {
    const bool pg = engine == store::Engine::Postgres;
    Statement st{QStringLiteral("SELECT d.id_rsr, d.id_lzd, %1 FROM inspection_schedule h"
                                " JOIN inspection_due d ON d.id_inst = h.id_inst AND d.id_lzd = h.id_lzd"
                                " AND d.baza <= %2 WHERE h.id_inst = ? AND h.dni > 0")
                     .arg(pg ? QStringLiteral("d.ostatnio - DATE '1899-12-30', d.baza - DATE '1899-12-30'")
                             : QStringLiteral("d.ostatnio, d.baza"),
                          pg ? QStringLiteral("CAST(? AS DATE) - h.dni")
                             : QStringLiteral("date(?, '-' || h.dni || ' days')")),
                 {isoDay(dueBound(today, f)), idInst}};
    addTypeFilter(st, f);
    return st;
}

std::unordered_map<qint32, DueType> dueTypes(const store::PackedRows& types, const FieldDefs& typeDefs) {
    const auto cellEnd = [](QByteArrayView data, qsizetype from, const FieldDef& def, bool required) {
        const qsizetype n = cell::measure(data.data() + from, data.data() + data.size(), def.type);
        if (n < 0 || (required && cell::isNull(data.data() + from)))
            throw Error(QStringLiteral("Uszkodzony wiersz listy przeglądów"));
        return from + n;
    };
    std::unordered_map<qint32, DueType> typeOf;
    for (size_t i = 0; i < types.size(); ++i) {
        const QByteArrayView data = types.row(i);
        const qsizetype nameAt = cellEnd(data, 0, typeDefs[0], true);
        const qsizetype daysAt = cellEnd(data, nameAt, typeDefs[1], false);
        if (cellEnd(data, daysAt, typeDefs[2], true) != data.size())
            throw Error(QStringLiteral("Uszkodzony wiersz listy przeglądów"));
        typeOf.emplace(int32At(data.data()), DueType{data.sliced(nameAt), int32At(data.data() + daysAt)});
    }
    return typeOf;
}

} // namespace

// Puts the rows in the list's order. Due dates span a few years of days and places are ranks of
// the columns, so two counting passes order them (by place, then by date, keeping the order of
// the first among rows of one date): a comparison sort of a long list cost more than the rest of
// its ordering. Rows of one place (a column's types, or columns alike in their texts) are few and
// are ordered by type and column between the passes. Dates spread wider than the list is long are
// compared instead.
void detail::sortDue(std::vector<DuePlace>& rows) {
    if (rows.size() < 2) return;
    const auto date = [](const DuePlace& d) { return quint32(d.first >> 32); };
    const auto place = [](const DuePlace& d) { return quint32(d.first); };
    quint32 firstDate = date(rows[0]), lastDate = firstDate, lastPlace = 0;
    for (const DuePlace& d : rows) {
        firstDate = std::min(firstDate, date(d));
        lastDate = std::max(lastDate, date(d));
        lastPlace = std::max(lastPlace, place(d));
    }
    const size_t limit = 4 * rows.size() + 4096;
    if (lastDate - firstDate >= limit || lastPlace >= limit) {
        std::sort(rows.begin(), rows.end());
        return;
    }
    std::vector<DuePlace> byPlace(rows);
    const auto countingPass = [](const std::vector<DuePlace>& from, std::vector<DuePlace>& to, size_t keys,
                                 const auto& key) {
        std::vector<quint32> start(keys + 1, 0);
        for (const DuePlace& d : from)
            ++start[key(d) + 1];
        for (size_t k = 1; k <= keys; ++k)
            start[k] += start[k - 1];
        for (const DuePlace& d : from)
            to[start[key(d)]++] = d;
    };
    countingPass(rows, byPlace, size_t(lastPlace) + 1, place);
    for (auto run = byPlace.begin(); run != byPlace.end();) {
        const auto end =
            std::find_if(run + 1, byPlace.end(), [&](const DuePlace& d) { return place(d) != place(*run); });
        if (end - run > 1)
            std::sort(run, end, [](const DuePlace& a, const DuePlace& b) { return a.second < b.second; });
        run = end;
    }
    countingPass(byPlace, rows, size_t(lastDate - firstDate) + 1,
                 [&](const DuePlace& d) { return date(d) - firstDate; });
}

namespace {

// SQLite's answer to GetPrzeglady. Its sorter carries every column of every row through the sort,
// its date functions are a text parse per call, and a join looks each pair's column up in rsr's
// index; over a list of 100,000 columns each of these costs more than the rest of the answer. So
// the pairs due by the bound and the firm's active columns are read as two scans, joined on the
// column's key here, their dates worked out, and the rows sorted on integers: the due date, the
// column's place in the order of its texts (SQLite's: bytes, NULL first) and the keys. Each row of
// the answer is written from the pieces of its column and pair as they were read, never packed on
// its own: a record per row was as much again as the rest.
QJsonObject sqliteDueBundle(store::Database& db, int idInst, QDate today, const DueFilter& f,
                            const QString& name) {
    const FieldDefs defs = dueFields();
    const Statement pairSt = pairStatement(store::Engine::Sqlite, idInst, today, f);
    const Statement columnSt = columnStatement(idInst, f), typeSt = typeStatement(idInst, f);
    const FieldDefs pairDefs{defs[cIdRsr], defs[cIdLzd], defs[10], defs[11]};
    const FieldDefs columnDefs = columnFields(), typeDefs = typeFields();
    // Each read into one buffer: a row of the list is written from pieces of them.
    const store::PackedRows types = store::selectPacked(db, typeSt.sql, typeSt.binds, typeDefs);
    const store::PackedRows columns = store::selectPacked(db, columnSt.sql, columnSt.binds, columnDefs);
    const store::PackedRows pairs = store::selectPacked(db, pairSt.sql, pairSt.binds, pairDefs);

    const std::unordered_map<qint32, DueType> typeOf = dueTypes(types, typeDefs);
    auto [cells, columnOf] = indexColumns(columns, columnDefs);

    const auto cellEnd = [](QByteArrayView data, qsizetype from, const FieldDef& def, bool required) {
        const qsizetype n = cell::measure(data.data() + from, data.data() + data.size(), def.type);
        if (n < 0 || (required && cell::isNull(data.data() + from)))
            throw Error(QStringLiteral("Uszkodzony wiersz listy przeglądów"));
        return from + n;
    };
    const QDate dayZero(1899, 12, 30);
    const qint32 todayDays = qint32(dayZero.daysTo(today));
    const qint32 lastDay = qint32(dayZero.daysTo(kLastDay));
    struct Joined {
        qint32 termin;
        quint32 column, pair;
        qint32 idLzd, idRsr;
        const DueType* type;
        quint8 typeAt, lastAt, baseAt; // a pair's ID_LZD, OSTATNIO and day counted from start there
    };
    std::vector<Joined> joined;
    std::vector<bool> used(columns.size());
    std::vector<quint32> which;
    joined.reserve(pairs.size());
    qsizetype recordBytes = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const QByteArrayView p = pairs.row(i);
        const qsizetype typeAt = cellEnd(p, 0, pairDefs[0], true),
                        lastAt = cellEnd(p, typeAt, pairDefs[1], true);
        const qsizetype baseAt = cellEnd(p, lastAt, pairDefs[2], false);
        if (cellEnd(p, baseAt, pairDefs[3], true) != p.size())
            throw Error(QStringLiteral("Uszkodzony wiersz listy przeglądów"));
        const auto it = columnOf.find(int32At(p.data()));
        if (it == columnOf.end()) continue; // an inactive column, or one the filters leave out
        const qint32 idLzd = int32At(p.data() + typeAt);
        const auto type = typeOf.find(idLzd);
        if (type == typeOf.end()) continue;
        const qint32 termin = int32At(p.data() + baseAt) + type->second.days;
        // The pairs are read up to the last day; past it is a row this code did not ask for.
        if (termin > lastDay) throw Error(QStringLiteral("Termin przeglądu poza zakresem dat"));
        joined.push_back({termin, it->second, quint32(i), idLzd, int32At(p.data()), &type->second,
                          quint8(typeAt), quint8(lastAt), quint8(baseAt)});
        // The column's cells, ID_LZD, ZADANIE and DNI, OSTATNIO, TERMIN and ZALEGLE.
        recordBytes += columns.row(it->second).size() + (lastAt - typeAt) + type->second.cells.size() +
                       (baseAt - lastAt) + 10;
        if (!used[it->second]) {
            used[it->second] = true;
            which.push_back(it->second);
        }
    }
    // Only the columns with a row in the list are put in order: a horizon's list has few of them.
    setPlaces(columns, cells, byteOrder(columns, cells, which, false));
    std::vector<DuePlace> order;
    order.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        const Joined& j = joined[i];
        order.emplace_back(j.termin, cells[j.column].place, j.idLzd, j.idRsr, quint32(i));
    }
    sortDue(order);
    return bundleOfRows(name, defs, order.size(), recordBytes, [&](binary::SnapshotWriter& w) {
        for (const DuePlace& d : order) {
            const Joined& j = joined[d.row];
            const QByteArrayView column = columns.row(j.column), p = pairs.row(j.pair);
            const qsizetype split = cells[j.column].split;
            char dates[10];
            dates[0] = 1;
            qToLittleEndian<qint32>(j.termin, dates + 1);
            dates[5] = 1;
            qToLittleEndian<qint32>(todayDays - j.termin, dates + 6);
            // ID_INST, ID_RSR; ID_LZD; the column's other cells; ZADANIE and DNI; OSTATNIO; TERMIN
            // and ZALEGLE.
            w.add({column.first(split), p.sliced(j.typeAt, j.lastAt - j.typeAt), column.sliced(split),
                   j.type->cells, p.sliced(j.lastAt, j.baseAt - j.lastAt), QByteArrayView(dates, 10)});
        }
    });
}

// True when the database orders texts by their bytes (collation C or POSIX), as this code can; a
// database of any other collation orders them itself. The provider is asked through to_jsonb, as
// servers before 15 have no such column and each answer is then NULL.
bool ordersTextsAsBytes(store::Database& db) {
    QSqlQuery q = store::exec(
        db,
        QStringLiteral("SELECT to_jsonb(d) ->> 'datlocprovider', to_jsonb(d) ->> 'datlocale', d.datcollate"
                       " FROM pg_database d WHERE d.datname = current_database()"));
    if (!q.next()) return false;
    const QString provider = q.value(0).toString(), locale = q.value(1).toString(),
                  collate = q.value(2).toString();
    const bool bytes = [](const QString& name) {
        return name == QLatin1String("C") || name == QLatin1String("POSIX");
    }(provider == QLatin1String("b") ? locale : collate);
    return (provider.isEmpty() || provider == QLatin1String("c") || provider == QLatin1String("b")) && bytes;
}

// PostgreSQL's answer to GetPrzeglady for a whole list. The database's sort of the joined rows by
// their texts, every row carrying its column's cells through it, was most of the answer. So the
// firm's scheduled types, its columns and the pairs due are read apart, each column gets its place
// in the order of its town, street and number, and the rows are joined and sorted here on
// integers. A database that orders texts by their bytes leaves the columns' order to this code;
// under any other collation the columns are read in the database's order, which decides as before.
QJsonObject postgresDueBundle(store::Database& db, int idInst, QDate today, const DueFilter& f,
                              const QString& name) {
    const FieldDefs defs = dueFields();
    const Statement pairSt = pairStatement(store::Engine::Postgres, idInst, today, f);
    const Statement typeSt = typeStatement(idInst, f);
    Statement columnSt = columnStatement(idInst, f);
    const FieldDefs typeDefs = typeFields();
    const FieldDef day = FieldDef::integer(QStringLiteral("DZIEN"));
    const FieldDefs pairDefs{defs[cIdRsr], defs[cIdLzd], day, day};
    const FieldDefs columnDefs = columnFields();
    store::PackedRows types, pairs, columns;
    bool byBytes = false;
    // One snapshot for the reads, as the single statement had.
    db.transaction([&] {
        store::exec(db, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        byBytes = ordersTextsAsBytes(db);
        if (!byBytes) {
            columnSt.sql += QStringLiteral(" ORDER BY s.miejscowosc, s.ulica, s.numerid");
            // Room to sort a large firm's columns in memory: at the default they spill to disk.
            store::exec(db, QStringLiteral("SET LOCAL work_mem = '64MB'"));
        }
        types = store::selectPacked(db, typeSt.sql, typeSt.binds, typeDefs);
        columns = store::selectPacked(db, columnSt.sql, columnSt.binds, columnDefs);
        pairs = store::selectPacked(db, pairSt.sql, pairSt.binds, pairDefs);
    });

    const auto cellEnd = [](QByteArrayView data, qsizetype from, const FieldDef& def) {
        const qsizetype n = cell::measure(data.data() + from, data.data() + data.size(), def.type);
        if (n < 0) throw Error(QStringLiteral("Uszkodzony wiersz listy przeglądów"));
        return from + n;
    };
    const auto present = [](QByteArrayView data, qsizetype at) {
        if (at >= data.size() || cell::isNull(data.data() + at))
            throw Error(QStringLiteral("Uszkodzony wiersz listy przeglądów"));
        return at;
    };
    const std::unordered_map<qint32, DueType> typeOf = dueTypes(types, typeDefs);

    auto [columnAt, columnOf] = indexColumns(columns, columnDefs);
    // The columns in the list's order of town, street and number: their bytes' (NULL last) sorted
    // here, or the database's as they were read.
    std::vector<quint32> inOrder(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
        inOrder[i] = quint32(i);
    if (byBytes) inOrder = byteOrder(columns, columnAt, inOrder, true);
    setPlaces(columns, columnAt, inOrder);

    const QDate dayZero(1899, 12, 30);
    const qint32 todayDays = qint32(dayZero.daysTo(today));
    const qint32 firstDay = qint32(dayZero.daysTo(QDate(1, 1, 1))),
                 lastDay = qint32(dayZero.daysTo(kLastDay));
    struct Due {
        quint32 column, pair;
        const DueType* type;
        quint8 typeAt, lastAt; // a pair's ID_LZD and OSTATNIO start there (after integers)
    };
    std::vector<Due> due;
    std::vector<DuePlace> order;
    due.reserve(pairs.size());
    order.reserve(pairs.size());
    qsizetype recordBytes = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const QByteArrayView p = pairs.row(i);
        const qsizetype typeAt = cellEnd(p, present(p, 0), pairDefs[0]);
        const qsizetype lastAt = cellEnd(p, present(p, typeAt), pairDefs[1]);
        const qsizetype baseAt = cellEnd(p, lastAt, pairDefs[2]);
        if (cellEnd(p, present(p, baseAt), pairDefs[3]) != p.size())
            throw Error(QStringLiteral("Uszkodzony wiersz listy przeglądów"));
        const qint32 idRsr = int32At(p.data()), idLzd = int32At(p.data() + typeAt);
        const auto column = columnOf.find(idRsr);
        if (column == columnOf.end()) continue; // an inactive column, or one the filters leave out
        const auto type = typeOf.find(idLzd);
        if (type == typeOf.end()) continue;
        const qint32 termin = int32At(p.data() + baseAt) + type->second.days;
        // The pairs are read up to the last day; past it is a row this code did not ask for.
        if (termin > lastDay) throw Error(QStringLiteral("Termin przeglądu poza zakresem dat"));
        order.emplace_back(termin, columnAt[column->second].place, idLzd, idRsr, quint32(due.size()));
        due.push_back({column->second, quint32(i), &type->second, quint8(typeAt), quint8(lastAt)});
        // The column's cells, ID_LZD, ZADANIE and DNI, OSTATNIO and two dates and a number.
        recordBytes += columns.row(column->second).size() + (lastAt - typeAt) + type->second.cells.size() +
                       (cell::isNull(p.data() + lastAt) ? 1 : 5) + 10;
    }
    sortDue(order);

    return bundleOfRows(name, defs, order.size(), recordBytes, [&](binary::SnapshotWriter& w) {
        for (const DuePlace& o : order) {
            const Due& d = due[o.row];
            const qint32 termin = o.termin;
            const QByteArrayView column = columns.row(d.column), p = pairs.row(d.pair);
            const qsizetype split = columnAt[d.column].split;
            // OSTATNIO, TERMIN and ZALEGLE.
            char tail[15] = {};
            qsizetype tailSize = 1;
            if (!cell::isNull(p.data() + d.lastAt)) {
                const qint32 last = int32At(p.data() + d.lastAt);
                if (last < firstDay || last > lastDay)
                    throw Error(QStringLiteral("Termin przeglądu poza zakresem dat"));
                tail[0] = 1;
                qToLittleEndian<qint32>(last, tail + 1);
                tailSize = 5;
            }
            char* dates = tail + tailSize;
            dates[0] = 1;
            qToLittleEndian<qint32>(termin, dates + 1);
            dates[5] = 1;
            qToLittleEndian<qint32>(todayDays - termin, dates + 6);
            tailSize += 10;
            // ID_INST, ID_RSR; ID_LZD; the column's other cells; ZADANIE and DNI; the tail.
            w.add({column.first(split), p.sliced(d.typeAt, d.lastAt - d.typeAt), column.sliced(split),
                   d.type->cells, QByteArrayView(tail, tailSize)});
        }
    });
}

// Runs `read` of the due rows in a transaction in which PostgreSQL may sort them in memory. At its
// default work_mem the sort of a horizon's rows (100,000 and more for a large firm) and the hash of
// its pairs spill to disk, and the sort takes most of the answer; with room for them the plan
// stays the same (the pairs from their index). The list of every pair is read by
// postgresDueRecords, which raises it itself where it has the database sort the columns.
void withSortMemory(store::Database& db, const DueFilter& f, const std::function<void()>& read) {
    if (db.engine() != store::Engine::Postgres || !f.horizonDays) return read();
    db.transaction([&] {
        store::exec(db, QStringLiteral("SET LOCAL work_mem = '64MB'"));
        read();
    });
}

} // namespace

DueList dueRows(store::Database& db, int idInst, QDate today, const DueFilter& filter, int limit) {
    const Statement st = dueStatement(db.engine(), idInst, today, filter);
    QSqlQuery q = store::exec(db, st.sql, st.binds);
    DueList out;
    while (q.next()) {
        ++out.total;
        const int zalegle = q.value(12).toInt();
        if (zalegle > 0) ++out.overdue;
        if (out.rows.size() >= limit) continue;
        DueRow r;
        r.idRsr = q.value(1).toInt();
        r.idLzd = q.value(2).toInt();
        r.numerId = q.value(3).toString();
        r.miejscowosc = q.value(4).toString();
        r.ulica = q.value(5).toString();
        r.ngps = store::valueOf(q, 6);
        r.egps = store::valueOf(q, 7);
        r.zadanie = q.value(8).toString();
        r.dni = q.value(9).toInt();
        r.ostatnio =
            q.value(10).isNull() ? QDate() : QDate::fromString(q.value(10).toString().left(10), Qt::ISODate);
        r.termin = QDate::fromString(q.value(11).toString().left(10), Qt::ISODate);
        r.zalegle = zalegle;
        out.rows.append(r);
    }
    return out;
}

DueFilter dueFilterArgs(const Call& c, int first) {
    DueFilter f;
    const QString horizon = c.text(first).trimmed();
    if (!horizon.isEmpty()) {
        const int n = intArg(c, first, QStringLiteral("HORYZONT"));
        if (n < 0 || n > kMaxHorizonDays)
            throw Error(
                QStringLiteral("Niepoprawny horyzont przeglądów: dozwolone 0–%1 dni").arg(kMaxHorizonDays));
        f.horizonDays = n;
    }
    if (!c.text(first + 1).trimmed().isEmpty()) f.idLzd = intArg(c, first + 1, QStringLiteral("ID_LZD"));
    f.town = c.text(first + 2);
    if (textLength(f.town) > kMaxTown)
        throw Error(QStringLiteral("Nazwa miejscowości jest za długa (dozwolone %1 znaków)").arg(kMaxTown));
    return f;
}

QDate today(const Call& c) {
    return c.config.now().date();
}

void addInspections(server::Registry& r) {
    // GetHarmonogram(aIdInst): bundle HARMONOGRAM, every event type with the firm's interval (DNI,
    // 0: not scheduled) and the day its rule was made (OD).
    add(r, "GetHarmonogram", 1, [](Call& c) {
        requireTenant(c, 0);
        return QJsonArray{
            bundle(c.db, QStringLiteral("HARMONOGRAM"), scheduleFields(),
                   QStringLiteral("SELECT t.id_inst, l.id_lzd, l.nazwa, COALESCE(h.dni, 0), h.od "
                                  "FROM tenants t CROSS JOIN lzd l LEFT JOIN inspection_schedule h "
                                  "ON h.id_inst = t.id_inst AND h.id_lzd = l.id_lzd "
                                  "WHERE t.id_inst = ? ORDER BY l.id_lzd"),
                   {c.session.idInst})};
    });

    // ZmienHarmonogram(aIdInst, aIdLzd, aDni): [true]; owner and administrators only.
    add(r, "ZmienHarmonogram", 3, [](Call& c) {
        requireTenant(c, 0);
        requireOwnerOrAdmin(
            c, QStringLiteral("Tylko właściciel lub administrator może zmieniać harmonogram przeglądów"));
        const int idLzd = intArg(c, 1, QStringLiteral("ID_LZD"));
        const int days = intArg(c, 2, QStringLiteral("DNI"));
        if (days < 0 || days > kMaxIntervalDays)
            throw Error(
                QStringLiteral("Niepoprawny odstęp przeglądów: dozwolone 0–%1 dni").arg(kMaxIntervalDays));
        if (!store::scalar(c.db, QStringLiteral("SELECT 1 FROM lzd WHERE id_lzd = ?"), {idLzd}).isValid())
            throw Error(QStringLiteral("Brak typu zdarzenia o kluczu %1").arg(idLzd));
        writeSchedule(c, idLzd, days, today(c));
        return QJsonArray{boolText(true)};
    });

    // GetPrzeglady(aIdInst, aHoryzont, aIdLzd, aMiejscowosc): bundle PRZEGLADY (dueFields), in
    // due-date order. aHoryzont: days ahead ("0" overdue or due today, "7", "30"; empty: all);
    // aIdLzd: one type (empty or 0: all); aMiejscowosc: one town (empty: all).
    add(r, "GetPrzeglady", 4, [](Call& c) {
        requireTenant(c, 0);
        const DueFilter filter = dueFilterArgs(c, 1);
        const QString name = QStringLiteral("PRZEGLADY");
        const QDate day = today(c);
        if (c.db.engine() == store::Engine::Sqlite) {
            return QJsonArray{sqliteDueBundle(c.db, c.session.idInst, day, filter, name)};
        }
        if (!filter.horizonDays) {
            return QJsonArray{postgresDueBundle(c.db, c.session.idInst, day, filter, name)};
        }
        const Statement st = dueStatement(c.db.engine(), c.session.idInst, day, filter);
        QJsonArray out;
        withSortMemory(c.db, filter, [&] { out = {bundle(c.db, name, dueFields(), st.sql, st.binds)}; });
        return out;
    });

    // LicznikiPrzegladow(aIdInst): [rows overdue, rows due within 7 days (today and the overdue
    // included), the firm's events of this month]: the start page's figures, counted here so the
    // client never fetches a long list to count it.
    add(r, "LicznikiPrzegladow", 1, [](Call& c) {
        requireTenant(c, 0);
        const QDate day = today(c);
        DueFilter week;
        week.horizonDays = 7;
        const DueList due = dueRows(c.db, c.session.idInst, day, week, 0);
        const QDate first(day.year(), day.month(), 1);
        const bool lite = c.db.engine() == store::Engine::Sqlite;
        const QString bound = lite ? QStringLiteral("?") : QStringLiteral("CAST(? AS DATE)");
        const QVariant events = store::scalar(
            c.db,
            QStringLiteral(
                "SELECT COUNT(*) FROM rzd WHERE id_inst = ? AND trash_id IS NULL AND dataoper >= %1 "
                "AND dataoper < %1")
                .arg(bound),
            {c.session.idInst, isoDay(first), isoDay(first.addMonths(1))});
        return QJsonArray{due.overdue, due.total, events.toInt()};
    });
}

} // namespace vx::methods
