#pragma once
// What an import would do to a firm, row by row, worked out the same way by the client's preview
// and by the server before it writes: each row's problems, whether it makes a new record, changes
// an existing one (and which fields) or repeats it unchanged.
//
// Columns: a row with a number is the column that has the number; a row without one is the column
// whose every imported field it repeats (one not taken by another row), else a new column. So the
// same file brought in twice changes nothing the second time.
// Equipment: a row names its column by number and its card by code (or by name without a code); it
// is the position of that column, card and serial number not taken by another row, else a new one.
#include "exchange/rules.h"

#include <QHash>
#include <QList>
#include <QPair>

namespace vx::exchange {

struct ImportRow {
    int line = 0;       // in the file, for the messages
    QStringList values; // canonical, by the import's fields
};

enum class Outcome { New, Changed, Unchanged, Failed };

struct RowProblem {
    int row; // index into the rows
    int line;
    QString field;
    QString message;
};

using Changes = QList<QPair<QString, QString>>; // field, canonical value

struct Plan {
    QList<Outcome> outcome;                     // per row
    QList<int> target;                          // per row: the existing record's key, 0 for a new one
    QList<Changes> changes;                     // per row that changes a record
    QList<RowProblem> problems;                 // in row order
    QStringList numbers;                        // every number the file brings (for drawing others)
    QList<int> newCard;                         // per row of equipment: index into cardsToMake, -1 for none
    QList<QPair<QString, QString>> cardsToMake; // name, code
    int counts(Outcome o) const { return int(outcome.count(o)); }
    // "N nowych, M do zmiany, K z błędami" (the unchanged rows are left out).
    QString summary() const;
};

// A column of the firm: its key and canonical values by import field.
struct ExistingColumn {
    int id = 0;
    QHash<QString, QString> values;
};
Plan planColumns(const QStringList& fields, const QList<ImportRow>& rows,
                 const QList<ExistingColumn>& columns);

struct ExistingCard {
    int id = 0;
    QString kod, nazwa;
};
struct ExistingPosition {
    int id = 0, idRsr = 0, idKwp = 0;
    QString ns, ilosc, uwagi; // ilosc canonical
};
// `columns` maps each number to the keys of the columns that have it.
Plan planEquipment(const QStringList& fields, const QList<ImportRow>& rows,
                   const QHash<QString, QList<int>>& columns, const QList<ExistingCard>& cards,
                   const QList<ExistingPosition>& positions, bool addCards);

} // namespace vx::exchange
