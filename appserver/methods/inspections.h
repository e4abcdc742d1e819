#pragma once
// Inspections: the firm's schedule (an interval in days per event type) and what it makes due on
// each active column. The due date of a column and a scheduled type is the last event of that type
// on the column plus the interval; with no such event, the mounting date plus the interval, or,
// with no mounting date either, the day the rule was made plus the interval. Columns marked
// "Kartoteka nieaktywna" (AKT a non-zero digit) are left out.
#include "appserver/core/registry.h"
#include "appserver/store/database.h"
#include "dataset/record.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace vx::methods {

struct DueFilter {
    // Rows due on or before today + horizon (0: overdue or due today); none: every row.
    std::optional<int> horizonDays;
    int idLzd = 0; // one event type; 0: every scheduled type
    QString town;  // exact MIEJSCOWOSC; empty: every town
    // Only these columns (keys of the chosen rows); empty: every column.
    QList<int> columns;
};

struct DueRow {
    int idRsr = 0, idLzd = 0;
    QString numerId, miejscowosc, ulica, zadanie;
    QVariant ngps, egps; // decimals as stored; invalid: none
    int dni = 0;
    QDate ostatnio; // invalid: never done
    QDate termin;
    int zalegle = 0; // days overdue: > 0 overdue, 0 due today, < 0 days left
};

// Bundle PRZEGLADY of GetPrzeglady: ID_INST, ID_RSR, ID_LZD, NUMERID, MIEJSCOWOSC, ULICA, NGPS,
// EGPS, ZADANIE (the type's name), DNI, OSTATNIO, TERMIN, ZALEGLE.
FieldDefs dueFields();

// The statement behind the due list, ordered by due date (then town, street, number, type), and
// its bindings; the columns are dueFields()'s. Exposed so a test can show its plan.
struct Statement {
    QString sql;
    QVariantList binds;
};
Statement dueStatement(store::Engine engine, int idInst, QDate today, const DueFilter& filter);

// The due rows for a print-out or a mail: the first `limit` of them in due-date order, and how
// many there are in all and overdue (due before today).
struct DueList {
    QList<DueRow> rows;
    int total = 0;
    int overdue = 0;
};
DueList dueRows(store::Database& db, int idInst, QDate today, const DueFilter& filter, int limit);

// The filters of a due-list request: horizon, type and town, from argument `first` on; Error with a
// Polish message for a value out of range.
DueFilter dueFilterArgs(const server::Call& c, int first);
// Today by the server's clock.
QDate today(const server::Call& c);

namespace detail {

// A due row's place in the list as two unsigned numbers: due date and column's place, then type
// and column (the signed ones biased so that their order is kept). Rows of columns whose texts
// are the same bytes are in no order the database would keep; the column's key settles them so
// that the list comes the same every time.
struct DuePlace {
    quint64 first, second;
    quint32 row;
    qint32 termin;
    static quint64 biased(qint32 v) { return quint64(quint32(v) ^ 0x80000000u); }
    DuePlace(qint32 termin, quint32 place, qint32 idLzd, qint32 idRsr, quint32 row)
        : first(biased(termin) << 32 | place), second(biased(idLzd) << 32 | biased(idRsr)), row(row),
          termin(termin) {}
    bool operator<(const DuePlace& o) const { return first != o.first ? first < o.first : second < o.second; }
};

// Puts due rows in the list's order: the order of DuePlace::operator<, as std::sort would.
void sortDue(std::vector<DuePlace>& rows);

} // namespace detail

} // namespace vx::methods
