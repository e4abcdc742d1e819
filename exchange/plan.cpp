/*
 * Works out an import plan for register columns and for equipment positions. Each planner starts
 * from startPlan, which sizes the per-row lists and records every value checkValue refuses. It
 * then matches rows to existing records and adds further problems through fail, and ends with
 * finish, which sorts the problems and sets each row's outcome. A row's target stays 0 while no
 * record is matched, so it counts as new, and any problem turns the row into Failed whatever it
 * matched. failed scans only the problems recorded so far, so a check that calls it sees only
 * earlier problems.
 */
#include "exchange/plan.h"

#include "dataset/convert.h"

namespace vx::exchange {

namespace {

// Reads a row's value by field name; a field the import lacks, or a value past the end of the
// row's list, gives the empty text, which stands for NULL.
struct Rows {
    const QStringList& fields;
    const QList<ImportRow>& rows;
    QString value(int row, const QString& field) const {
        const int f = int(fields.indexOf(field));
        return f >= 0 ? rows[row].values.value(f) : QString();
    }
};

// Every row starts as New with target 0 and no new card; only values up to the shorter of the
// field list and the row's values are checked here.
Plan startPlan(const QStringList& fields, const QList<ImportRow>& rows) {
    Plan p;
    const int n = int(rows.size());
    p.outcome = QList<Outcome>(n, Outcome::New);
    p.target = QList<int>(n, 0);
    p.changes = QList<Changes>(n);
    p.newCard = QList<int>(n, -1);
    for (int i = 0; i < n; ++i)
        for (int f = 0; f < fields.size() && f < rows[i].values.size(); ++f) {
            const QString problem = checkValue(fields[f], rows[i].values[f]);
            if (!problem.isEmpty()) p.problems << RowProblem{i, rows[i].line, fields[f], problem};
        }
    return p;
}

void fail(Plan& p, int row, int line, const QString& field, const QString& message) {
    p.problems << RowProblem{row, line, field, message};
}

// Problems were collected out of row order: sorted by row, the order within a row kept.
void finish(Plan& p) {
    // Stable, so a row's own problems keep the order they were found in, e.g. its value checks
    // before its number checks.
    std::stable_sort(p.problems.begin(), p.problems.end(),
                     [](const RowProblem& a, const RowProblem& b) { return a.row < b.row; });
    for (const RowProblem& pr : p.problems)
        p.outcome[pr.row] = Outcome::Failed;
    for (int i = 0; i < p.outcome.size(); ++i) {
        if (p.outcome[i] == Outcome::Failed) continue;
        // Only rows without a problem get an outcome from their match: target 0 means New, a
        // matched record with no differing field Unchanged, anything else Changed.
        p.outcome[i] = p.target[i] == 0         ? Outcome::New
                       : p.changes[i].isEmpty() ? Outcome::Unchanged
                                                : Outcome::Changed;
    }
}

bool failed(const Plan& p, int row) {
    for (const RowProblem& pr : p.problems)
        if (pr.row == row) return true;
    return false;
}

} // namespace

QString Plan::summary() const {
    return QStringLiteral("%1 nowych, %2 do zmiany, %3 z błędami")
        .arg(counts(Outcome::New))
        .arg(counts(Outcome::Changed))
        .arg(counts(Outcome::Failed));
}

Plan planColumns(const QStringList& fields, const QList<ImportRow>& rows,
                 const QList<ExistingColumn>& columns) {
    Plan p = startPlan(fields, rows);
    const Rows r{fields, rows};
    const int n = int(rows.size());
    QHash<QString, QList<int>> byNumber; // number → indexes into columns
    // Columns are indexed by their number; a column with an empty number can be found only by
    // content.
    for (int k = 0; k < columns.size(); ++k) {
        const QString numer = columns[k].values.value(fNumer);
        if (!numer.isEmpty()) byNumber[numer] << k;
    }
    QList<bool> claimed(columns.size(), false);
    QList<int> target(n, -1);
    QHash<QString, int> firstLine; // number → line of its first row
    for (int i = 0; i < n; ++i) {
        const int line = rows[i].line;
        const QString numer = r.value(i, fNumer);
        if (numer.isEmpty()) continue;
        p.numbers << numer;
        const QList<int> owners = byNumber.value(numer);
        // Two existing columns sharing the number make the row ambiguous; an unknown number must
        // have the firm's format, as it becomes the new column's number.
        if (owners.size() > 1)
            fail(p, i, line, fNumer,
                 QStringLiteral("Numer %1 ma już %2 słupów (klucze %3 i %4): nie wiadomo, który zmienić")
                     .arg(numer)
                     .arg(owners.size())
                     .arg(columns[owners[0]].id)
                     .arg(columns[owners[1]].id));
        else if (owners.isEmpty() && !numberInFormat(numer))
            fail(p, i, line, fNumer,
                 QStringLiteral("Numer „%1” nie ma postaci numeru firmy (00017-2026)").arg(numer));
        // The first row of a number records its line; each later row with that number fails and
        // names that line.
        if (const auto seen = firstLine.constFind(numer); seen != firstLine.cend())
            fail(p, i, line, fNumer,
                 QStringLiteral("Numer %1 powtarza się w pliku (wiersz %2)").arg(numer).arg(*seen));
        else
            firstLine.insert(numer, line);
        // A row claims its single owner even when it has failed, so that column is kept out of the
        // content matching below; claimed keeps any column from being the target of two rows.
        if (owners.size() == 1 && !claimed[owners[0]]) {
            target[i] = owners[0];
            claimed[owners[0]] = true;
        }
    }
    // Rows without a number: the column whose every imported field they repeat.
    auto contentKey = [&](auto&& valueOf) {
        QString k;
        for (const QString& f : fields)
            if (f != fNumer) k += valueOf(f) + QChar(0x1F);
        return k;
    };
    QHash<QString, QList<int>> byContent;
    bool contentBuilt = false;
    for (int i = 0; i < n; ++i) {
        if (!r.value(i, fNumer).isEmpty() || failed(p, i)) continue;
        // Built once, lazily, after the number pass and only from the columns not claimed by
        // number; each key lists its columns in column order.
        if (!contentBuilt) {
            for (int k = 0; k < columns.size(); ++k)
                if (!claimed[k])
                    byContent[contentKey([&](const QString& f) { return columns[k].values.value(f); })] << k;
            contentBuilt = true;
        }
        // Equal keys mean the row repeats the column's every imported field; the first unclaimed
        // column with that content is taken out of the list, so two identical rows match two
        // identical columns in turn and a third row becomes new.
        const auto hit = byContent.find(contentKey([&](const QString& f) { return r.value(i, f); }));
        if (hit == byContent.end()) continue;
        while (!hit->isEmpty() && claimed[hit->front()])
            hit->removeFirst();
        if (!hit->isEmpty()) {
            target[i] = hit->takeFirst();
            claimed[target[i]] = true;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (target[i] < 0) continue;
        const ExistingColumn& col = columns[target[i]];
        p.target[i] = col.id;
        // Changes list, in import order, each field whose canonical value differs from the
        // column's; a field the column lacks compares as empty.
        for (int f = 0; f < fields.size(); ++f) {
            const QString& name = fields[f];
            const QString& v = rows[i].values[f];
            // A row without a number keeps the number its column has.
            if (v == col.values.value(name) || (name == fNumer && v.isEmpty())) continue;
            p.changes[i] << qMakePair(name, v);
        }
    }
    finish(p);
    return p;
}

Plan planEquipment(const QStringList& fields, const QList<ImportRow>& rows,
                   const QHash<QString, QList<int>>& columns, const QList<ExistingCard>& cards,
                   const QList<ExistingPosition>& positions, bool addCards) {
    Plan p = startPlan(fields, rows);
    const Rows r{fields, rows};
    const int n = int(rows.size());
    QHash<QString, int> byCode, byName; // the first card of a code or name
    // Codes and names are compared trimmed, and among cards sharing one the first in the list
    // wins; a missing key reads as 0, which the lookup below takes as no card.
    for (const ExistingCard& c : cards) {
        const QString kod = trimmed(c.kod), nazwa = trimmed(c.nazwa);
        if (!kod.isEmpty() && !byCode.contains(kod)) byCode.insert(kod, c.id);
        if (!nazwa.isEmpty() && !byName.contains(nazwa)) byName.insert(nazwa, c.id);
    }
    // Column 12, card 7 and serial ABC give "12/7/ABC".
    auto positionKey = [](int rsr, int kwp, const QString& ns) {
        return QStringLiteral("%1/%2/").arg(rsr).arg(kwp) + ns;
    };
    QHash<QString, QList<int>> free; // column/card/serial → indexes into positions, in key order
    for (int k = 0; k < positions.size(); ++k)
        free[positionKey(positions[k].idRsr, positions[k].idKwp, positions[k].ns)] << k;
    QHash<QString, int> cardIndex; // "K:code" / "N:name" → index into cardsToMake
    // These tell which card fields the import carries; a row with neither code nor name is
    // reported under KOD unless only NAZWA is imported.
    const bool named = fields.contains(fNazwa), coded = fields.contains(fKod);
    for (int i = 0; i < n; ++i) {
        const int line = rows[i].line;
        const QString numer = r.value(i, fNumer);
        // The number must name exactly one column, whose key becomes rsr; otherwise rsr stays 0.
        const QList<int> owners = columns.value(numer);
        int rsr = 0, kwp = 0;
        if (numer.isEmpty())
            fail(p, i, line, fNumer, QStringLiteral("Brak numeru słupa"));
        else if (owners.isEmpty())
            fail(p, i, line, fNumer, QStringLiteral("Nieznany słup o numerze %1").arg(numer));
        else if (owners.size() > 1)
            fail(p, i, line, fNumer,
                 QStringLiteral("Numer %1 ma %2 słupów: nie wiadomo, który wybrać")
                     .arg(numer)
                     .arg(owners.size()));
        else
            rsr = owners[0];
        const QString kod = trimmed(r.value(i, fKod)), nazwa = trimmed(r.value(i, fNazwa));
        if (kod.isEmpty() && nazwa.isEmpty()) {
            fail(p, i, line, coded || !named ? fKod : fNazwa, QStringLiteral("Brak kodu ani nazwy karty"));
        } else if (const int card = !kod.isEmpty() ? byCode.value(kod) : byName.value(nazwa); card > 0) {
            kwp = card;
        } else if (!addCards) {
            fail(p, i, line, !kod.isEmpty() ? fKod : fNazwa,
                 QStringLiteral("Nieznana karta „%1”").arg(!kod.isEmpty() ? kod : nazwa));
        } else {
            // An unknown card is made once per file: rows with the same code, or the same name
            // when they have no code, share one cardsToMake entry, whose name falls back to the
            // code. Its name length is checked once, so only the row that first brings the card
            // fails for it.
            const QString key = !kod.isEmpty() ? QStringLiteral("K:") + kod : QStringLiteral("N:") + nazwa;
            if (!cardIndex.contains(key)) {
                cardIndex.insert(key, int(p.cardsToMake.size()));
                p.cardsToMake << qMakePair(nazwa.isEmpty() ? kod : nazwa, kod);
                const QString tooLong = checkValue(fNazwa, p.cardsToMake.last().first);
                if (!tooLong.isEmpty()) fail(p, i, line, nazwa.isEmpty() ? fKod : fNazwa, tooLong);
            }
            p.newCard[i] = cardIndex.value(key);
        }
        // A row with a new card has kwp 0 and so always makes a new position.
        if (rsr == 0 || kwp == 0 || failed(p, i)) continue;
        const auto same = free.find(positionKey(rsr, kwp, r.value(i, fNs)));
        if (same == free.end() || same->isEmpty()) continue;
        // takeFirst hands each existing position to one row only: two rows with the same column,
        // card and serial take two positions in list order, and a third row becomes new.
        const ExistingPosition& pos = positions[same->takeFirst()];
        p.target[i] = pos.id;
        // An empty quantity means 1, and the row's value is put in canonical form before the
        // comparison, e.g. "2.50" becomes "2.5" and matches a stored "2.5".
        const QString ilosc = r.value(i, fIlosc).isEmpty() ? QStringLiteral("1") : r.value(i, fIlosc);
        if (canonicalDecimal(ilosc.toDouble(), 3) != pos.ilosc) p.changes[i] << qMakePair(fIlosc, ilosc);
        // Remarks can change only when the import carries UWAGI, so a file without them leaves the
        // stored remarks as they are.
        if (fields.contains(fUwagi) && r.value(i, fUwagi) != pos.uwagi)
            p.changes[i] << qMakePair(fUwagi, r.value(i, fUwagi));
    }
    finish(p);
    return p;
}

} // namespace vx::exchange
