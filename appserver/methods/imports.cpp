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
#include "exchange/rules.h"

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

struct Row {
    int line = 0;
    QStringList values; // by the request's fields
};

struct Request {
    QStringList fields;
    QList<Row> rows;
    int index(const QString& f) const { return int(fields.indexOf(f)); }
};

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
    if (rows.size() > kMaxRows)
        throw Error(QStringLiteral("Za dużo wierszy importu: najwyżej %1").arg(kMaxRows));
    r.rows.reserve(rows.size());
    for (const QJsonValue& v : rows) {
        const QJsonArray a = v.toArray();
        if (!v.isArray() || a.size() != r.fields.size() + 1 || !a.at(0).isDouble())
            throw Error(QStringLiteral("Niepoprawny wiersz importu"));
        Row row;
        row.line = a.at(0).toInt();
        for (int i = 1; i < a.size(); ++i) {
            if (!a.at(i).isString()) throw Error(QStringLiteral("Niepoprawny wiersz importu"));
            row.values << a.at(i).toString();
        }
        r.rows << std::move(row);
    }
    return r;
}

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

enum class Outcome { New, Changed, Unchanged, Failed };

struct Problem {
    int line;
    QString field, message;
};

struct Report {
    QList<Outcome> outcome; // per request row
    QList<int> keys;        // per request row, 0 when none
    QList<Problem> problems;
    QStringList cards;
    bool written = false;
    void fail(int row, int line, const QString& field, const QString& message) {
        outcome[row] = Outcome::Failed;
        problems << Problem{line, field, message};
    }
    QJsonObject json() const {
        int counts[4] = {0, 0, 0, 0};
        for (Outcome o : outcome)
            ++counts[int(o)];
        QJsonArray errors, ids;
        for (const Problem& p : problems)
            errors << QJsonObject{{"wiersz", p.line}, {"pole", p.field}, {"komunikat", p.message}};
        for (int i = 0; i < keys.size(); ++i)
            if (keys[i] > 0 && outcome[i] != Outcome::Failed) ids << keys[i];
        return {{"nowe", counts[0]},     {"zmienione", counts[1]},
                {"bezZmian", counts[2]}, {"bledne", counts[3]},
                {"zapisano", written},   {"bledy", errors},
                {"klucze", ids},         {"karty", QJsonArray::fromStringList(cards)}};
    }
};

// A decimal as the comparison sees it: the digits a reader sees.
QString canonicalNumber(const QVariant& v, int decimals) {
    if (!v.isValid() || v.isNull()) return {};
    QString s = QString::number(v.toDouble(), 'f', decimals);
    while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.'))) {
        const bool dot = s.endsWith(u'.');
        s.chop(1);
        if (dot) break;
    }
    return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

QVariant dbValue(const QString& field, const QString& v) {
    if (field == ex::fData)
        return v.isEmpty() ? QVariant(QMetaType::fromType<QDate>())
                           : QVariant(QDate::fromString(v, Qt::ISODate));
    return v.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v);
}

// Fresh keys of a table for `n` records from its counter, skipping keys rows already hold.
QList<int> freshKeys(Call& c, const QString& code, const QString& table, const QString& key, int n) {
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

// --- columns -----------------------------------------------------------------------------------

struct Column {
    int id = 0;
    QHash<QString, QString> values; // canonical, by import field
    bool claimed = false;
};

QHash<QString, QString> canonicalColumn(const QSqlQuery& q) {
    auto text = [&](int i) { return store::valueOf(q, i).toString(); };
    const QDate d = q.value(8).toDate();
    return {{ex::fNumer, text(1)},
            {ex::fMiasto, text(2)},
            {ex::fUlica, text(3)},
            {ex::fTyp, text(4)},
            {ex::fZasilanie, text(5)},
            {ex::fNgps, canonicalNumber(store::valueOf(q, 6), 6)},
            {ex::fEgps, canonicalNumber(store::valueOf(q, 7), 6)},
            {ex::fData, d.isValid() ? d.toString(Qt::ISODate) : QString()},
            {ex::fAkt, strToIntDef(trimmed(text(9)), 0) != 0 ? QStringLiteral("1") : QStringLiteral("0")},
            {ex::fUwagi, text(10)}};
}

} // namespace

QSqlQuery& ImportWriter::prepared(const QString& sql) {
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
    } else {
        if (row.values.isEmpty()) return;
        QStringList sets;
        for (const auto& [f, v] : row.values) {
            sets << f.toLower() + QStringLiteral(" = ?");
            binds << v;
        }
        binds << m_c.session.idInst << row.id;
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE id_inst = ? AND %3 = ?")
                  .arg(row.table, sets.join(u','), row.key.toLower());
    }
    QSqlQuery& q = prepared(sql);
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec()) throw Error(QStringLiteral("Błąd bazy danych: %1").arg(q.lastError().text()));
}

namespace {

QJsonArray importColumns(Call& c) {
    requireTenant(c, 0);
    requireImportRole(c);
    const bool onlyValid = flagArg(c, 1), dryRun = flagArg(c, 2);
    const Request req = readRequest(c.params.value(3), ex::Kind::Columns);
    const int nRows = int(req.rows.size());
    Report rep;
    rep.outcome = QList<Outcome>(nRows, Outcome::New);
    rep.keys = QList<int>(nRows, 0);
    const int iNumer = req.index(ex::fNumer);

    c.db.transaction([&] {
        // The firm's register as the rows are compared with it.
        QList<Column> columns;
        QHash<QString, QList<int>> byNumber; // number → indexes into columns
        {
            QSqlQuery q =
                exec(c.db,
                     "SELECT id_rsr, numerid, miejscowosc, ulica, typ, zasilanie, ngps, egps, datamtz, akt, "
                     "uwagi FROM rsr WHERE id_inst = ? ORDER BY id_rsr",
                     {c.session.idInst});
            while (q.next()) {
                Column col;
                col.id = q.value(0).toInt();
                col.values = canonicalColumn(q);
                if (!col.values[ex::fNumer].isEmpty())
                    byNumber[col.values[ex::fNumer]] << int(columns.size());
                columns << std::move(col);
            }
        }
        QList<int> target(nRows, -1);
        QHash<QString, int> firstLine; // number → line of its first row in the file
        for (int i = 0; i < nRows; ++i) {
            const Row& row = req.rows[i];
            for (int f = 0; f < req.fields.size(); ++f) {
                const QString problem = ex::checkValue(req.fields[f], row.values[f]);
                if (!problem.isEmpty()) rep.fail(i, row.line, req.fields[f], problem);
            }
            const QString numer = iNumer >= 0 ? row.values[iNumer] : QString();
            if (numer.isEmpty()) continue;
            const QList<int> owners = byNumber.value(numer);
            if (owners.size() > 1)
                rep.fail(
                    i, row.line, ex::fNumer,
                    QStringLiteral("Numer %1 ma już %2 słupów (klucze %3 i %4): nie wiadomo, który zmienić")
                        .arg(numer)
                        .arg(owners.size())
                        .arg(columns[owners[0]].id)
                        .arg(columns[owners[1]].id));
            else if (owners.isEmpty() && !ex::numberInFormat(numer))
                rep.fail(i, row.line, ex::fNumer,
                         QStringLiteral("Numer „%1” nie ma postaci numeru firmy (00017-2026)").arg(numer));
            if (const auto seen = firstLine.constFind(numer); seen != firstLine.cend())
                rep.fail(i, row.line, ex::fNumer,
                         QStringLiteral("Numer %1 powtarza się w pliku (wiersz %2)").arg(numer).arg(*seen));
            else
                firstLine.insert(numer, row.line);
            if (owners.size() == 1) {
                target[i] = owners[0];
                columns[owners[0]].claimed = true;
            }
        }
        // A row without a number is the column whose every imported field it repeats, if there is
        // one not taken yet: so the same file brought in twice adds nothing the second time.
        QHash<QString, QList<int>> byContent;
        auto contentKey = [&](auto&& valueOf) {
            QString k;
            for (const QString& f : req.fields)
                if (f != ex::fNumer) k += valueOf(f) + QChar(0x1F);
            return k;
        };
        bool contentBuilt = false;
        for (int i = 0; i < nRows; ++i) {
            if (rep.outcome[i] == Outcome::Failed || (iNumer >= 0 && !req.rows[i].values[iNumer].isEmpty()))
                continue;
            if (!contentBuilt) {
                for (int k = 0; k < columns.size(); ++k)
                    if (!columns[k].claimed)
                        byContent[contentKey([&](const QString& f) { return columns[k].values.value(f); })]
                            << k;
                contentBuilt = true;
            }
            QList<int>& candidates =
                byContent[contentKey([&](const QString& f) { return req.rows[i].values[req.index(f)]; })];
            while (!candidates.isEmpty() && columns[candidates.front()].claimed)
                candidates.removeFirst();
            if (!candidates.isEmpty()) {
                target[i] = candidates.takeFirst();
                columns[target[i]].claimed = true;
            }
        }

        // What each row does.
        QList<QList<QPair<QString, QVariant>>> changes(nRows);
        for (int i = 0; i < nRows; ++i) {
            if (rep.outcome[i] == Outcome::Failed) continue;
            const Row& row = req.rows[i];
            if (target[i] < 0) {
                rep.outcome[i] = Outcome::New;
                continue;
            }
            const Column& col = columns[target[i]];
            rep.keys[i] = col.id;
            for (int f = 0; f < req.fields.size(); ++f) {
                const QString& name = req.fields[f];
                const QString& v = row.values[f];
                const QString stored = col.values.value(name);
                // The flag reads "0" for NULL: a row saying "0" changes nothing there. A row
                // without a number keeps the number its column has.
                if (v == stored || (name == ex::fNumer && v.isEmpty())) continue;
                changes[i] << qMakePair(name, dbValue(name, v));
            }
            rep.outcome[i] = changes[i].isEmpty() ? Outcome::Unchanged : Outcome::Changed;
        }
        const bool anyFailed = !rep.problems.isEmpty();
        if (dryRun || (anyFailed && !onlyValid)) return;

        // Keys for the new rows in one reservation, numbers for those without one in the firm's
        // sequence of their mounting year, never one a column has or the file brings.
        QList<int> fresh;
        for (int i = 0; i < nRows; ++i)
            if (rep.outcome[i] == Outcome::New) fresh << i;
        const QList<int> keys = freshKeys(c, "RSR", "rsr", "id_rsr", int(fresh.size()));
        QHash<int, QList<int>> drawByYear;
        const int iData = req.index(ex::fData);
        for (int i : fresh)
            if (iNumer < 0 || req.rows[i].values[iNumer].isEmpty()) {
                const QDate d =
                    iData >= 0 ? QDate::fromString(req.rows[i].values[iData], Qt::ISODate) : QDate();
                drawByYear[d.isValid() ? d.year() : QDate::currentDate().year()] << i;
            }
        QHash<int, QPair<QString, int>> drawn; // row → number, sequence
        if (!drawByYear.isEmpty()) {
            QSet<QString> used;
            for (const Column& col : columns)
                used.insert(col.values[ex::fNumer]);
            for (const auto& [numer, line] : firstLine.asKeyValueRange())
                used.insert(numer);
            for (auto it = drawByYear.cbegin(); it != drawByYear.cend(); ++it) {
                const int year = it.key();
                QList<int> rows = it.value();
                while (!rows.isEmpty()) {
                    const int want = int(rows.size());
                    const qint64 last = store::reserveCounter(c.db, c.session.idInst,
                                                              QStringLiteral("NUM%1").arg(year), want);
                    for (qint64 s = last - want + 1; s <= last && !rows.isEmpty(); ++s) {
                        const QString numer = ex::formatNumber(int(s), year);
                        if (used.contains(numer)) continue;
                        used.insert(numer);
                        drawn.insert(rows.takeFirst(), {numer, int(s)});
                    }
                }
            }
        }
        ImportWriter writer(c);
        for (int n = 0; n < fresh.size(); ++n) {
            const int i = fresh[n];
            const Row& row = req.rows[i];
            rep.keys[i] = keys[n];
            ImportedRow w{"rsr", "ID_RSR", keys[n], true, {}};
            QString numer = iNumer >= 0 ? row.values[iNumer] : QString();
            int seq = ex::sequenceOf(numer);
            if (numer.isEmpty()) std::tie(numer, seq) = std::pair(drawn[i].first, drawn[i].second);
            w.values << qMakePair(ex::fNumer, QVariant(numer));
            for (int f = 0; f < req.fields.size(); ++f)
                if (req.fields[f] != ex::fNumer)
                    w.values << qMakePair(req.fields[f], dbValue(req.fields[f], row.values[f]));
            if (req.index(ex::fAkt) < 0) w.values << qMakePair(ex::fAkt, QVariant(QStringLiteral("0")));
            w.values << qMakePair(QStringLiteral("ID_TUH"), QVariant(0))
                     << qMakePair(QStringLiteral("NUM"),
                                  seq > 0 ? QVariant(seq) : QVariant(QMetaType::fromType<int>()));
            writer.write(w);
        }
        for (int i = 0; i < nRows; ++i)
            if (rep.outcome[i] == Outcome::Changed)
                writer.write(ImportedRow{"rsr", "ID_RSR", rep.keys[i], false, changes[i]});
        rep.written = true;
    });
    return QJsonArray{rep.json()};
}

// --- equipment ---------------------------------------------------------------------------------

struct Position {
    int id = 0;
    QString ilosc, uwagi;
    bool claimed = false;
};

QJsonArray importEquipment(Call& c) {
    requireTenant(c, 0);
    requireImportRole(c);
    const bool onlyValid = flagArg(c, 1), dryRun = flagArg(c, 2), addCards = flagArg(c, 3);
    const Request req = readRequest(c.params.value(4), ex::Kind::Equipment);
    const int nRows = int(req.rows.size());
    const int iNumer = req.index(ex::fNumer), iKod = req.index(ex::fKod), iNazwa = req.index(ex::fNazwa),
              iIlosc = req.index(ex::fIlosc), iNs = req.index(ex::fNs), iUwagi = req.index(ex::fUwagi);
    if (iNumer < 0) throw Error(QStringLiteral("W danych importu brak numeru słupa"));
    if (iKod < 0 && iNazwa < 0) throw Error(QStringLiteral("W danych importu brak kodu lub nazwy karty"));
    Report rep;
    rep.outcome = QList<Outcome>(nRows, Outcome::New);
    rep.keys = QList<int>(nRows, 0);
    auto value = [&](int i, int f) { return f >= 0 ? req.rows[i].values[f] : QString(); };

    c.db.transaction([&] {
        QHash<QString, QList<int>> columns; // number → keys
        {
            QSqlQuery q =
                exec(c.db, "SELECT numerid, id_rsr FROM rsr WHERE id_inst = ? AND numerid IS NOT NULL",
                     {c.session.idInst});
            while (q.next())
                columns[q.value(0).toString()] << q.value(1).toInt();
        }
        QHash<QString, int> byCode, byName; // the first card of a code or name
        {
            QSqlQuery q = exec(c.db, "SELECT id_kwp, kod, nazwa FROM kwp WHERE id_inst = ? ORDER BY id_kwp",
                               {c.session.idInst});
            while (q.next()) {
                const QString kod = trimmed(q.value(1).toString()), nazwa = trimmed(q.value(2).toString());
                if (!kod.isEmpty() && !byCode.contains(kod)) byCode.insert(kod, q.value(0).toInt());
                if (!nazwa.isEmpty() && !byName.contains(nazwa)) byName.insert(nazwa, q.value(0).toInt());
            }
        }
        // Positions by column, card and serial number, in key order.
        QHash<QString, QList<Position>> positions;
        auto positionKey = [](int rsr, int kwp, const QString& ns) {
            return QStringLiteral("%1/%2/").arg(rsr).arg(kwp) + ns;
        };
        {
            QSqlQuery q = exec(
                c.db,
                "SELECT id_lwp, id_rsr, id_kwp, ilosc, ns, uwagi FROM lwp WHERE id_inst = ? ORDER BY id_lwp",
                {c.session.idInst});
            while (q.next())
                positions[positionKey(q.value(1).toInt(), q.value(2).toInt(),
                                      store::valueOf(q, 4).toString())]
                    << Position{q.value(0).toInt(), canonicalNumber(store::valueOf(q, 3), 3),
                                store::valueOf(q, 5).toString()};
        }

        QList<int> rsrOf(nRows, 0), kwpOf(nRows, 0);
        QList<QString> newCardOf(nRows); // the code or name of a card to be made
        QStringList cardsToMake;
        QList<QPair<QString, QString>> cardFields; // per card to be made: name, code
        QList<Position*> match(nRows, nullptr);
        for (int i = 0; i < nRows; ++i) {
            const int line = req.rows[i].line;
            for (int f = 0; f < req.fields.size(); ++f) {
                const QString problem = ex::checkValue(req.fields[f], req.rows[i].values[f]);
                if (!problem.isEmpty()) rep.fail(i, line, req.fields[f], problem);
            }
            const QString numer = value(i, iNumer);
            const QList<int> owners = columns.value(numer);
            if (numer.isEmpty())
                rep.fail(i, line, ex::fNumer, QStringLiteral("Brak numeru słupa"));
            else if (owners.isEmpty())
                rep.fail(i, line, ex::fNumer, QStringLiteral("Nieznany słup o numerze %1").arg(numer));
            else if (owners.size() > 1)
                rep.fail(i, line, ex::fNumer,
                         QStringLiteral("Numer %1 ma %2 słupów: nie wiadomo, który wybrać")
                             .arg(numer)
                             .arg(owners.size()));
            else
                rsrOf[i] = owners[0];
            const QString kod = trimmed(value(i, iKod)), nazwa = trimmed(value(i, iNazwa));
            if (kod.isEmpty() && nazwa.isEmpty()) {
                rep.fail(i, line, iKod >= 0 ? ex::fKod : ex::fNazwa,
                         QStringLiteral("Brak kodu ani nazwy karty"));
            } else if (const int card = !kod.isEmpty() ? byCode.value(kod) : byName.value(nazwa); card > 0) {
                kwpOf[i] = card;
            } else {
                const QString which = !kod.isEmpty() ? kod : nazwa;
                if (!addCards) {
                    rep.fail(i, line, !kod.isEmpty() ? ex::fKod : ex::fNazwa,
                             QStringLiteral("Nieznana karta „%1”").arg(which));
                } else if (ex::checkValue(ex::fNazwa, nazwa.isEmpty() ? kod : nazwa).isEmpty()) {
                    newCardOf[i] = (kod.isEmpty() ? QStringLiteral("N:") : QStringLiteral("K:")) + which;
                    if (!cardsToMake.contains(newCardOf[i])) {
                        cardsToMake << newCardOf[i];
                        cardFields << qMakePair(nazwa.isEmpty() ? kod : nazwa, kod);
                    }
                }
            }
            if (rep.outcome[i] == Outcome::Failed || kwpOf[i] == 0) continue;
            // find(), never operator[]: the hash must not grow while rows point into it.
            const auto same = positions.find(positionKey(rsrOf[i], kwpOf[i], value(i, iNs)));
            if (same == positions.end()) continue;
            for (Position& p : *same)
                if (!p.claimed) {
                    p.claimed = true;
                    match[i] = &p;
                    break;
                }
        }
        QList<QList<QPair<QString, QVariant>>> changes(nRows);
        for (int i = 0; i < nRows; ++i) {
            if (rep.outcome[i] == Outcome::Failed) continue;
            if (!match[i]) {
                rep.outcome[i] = Outcome::New;
                continue;
            }
            rep.keys[i] = match[i]->id;
            const QString ilosc =
                iIlosc >= 0 && !value(i, iIlosc).isEmpty() ? value(i, iIlosc) : QStringLiteral("1");
            if (canonicalNumber(ilosc, 3) != match[i]->ilosc)
                changes[i] << qMakePair(ex::fIlosc, QVariant(ilosc));
            if (iUwagi >= 0 && value(i, iUwagi) != match[i]->uwagi)
                changes[i] << qMakePair(ex::fUwagi, QVariant(value(i, iUwagi)));
            rep.outcome[i] = changes[i].isEmpty() ? Outcome::Unchanged : Outcome::Changed;
        }
        for (const QString& card : cardsToMake)
            rep.cards << card.mid(2);
        if (dryRun || (!rep.problems.isEmpty() && !onlyValid)) return;

        ImportWriter writer(c);
        // Cards only for rows that are written.
        QHash<QString, int> madeCards;
        QStringList needed;
        for (int i = 0; i < nRows; ++i)
            if (rep.outcome[i] == Outcome::New && !newCardOf[i].isEmpty() && !needed.contains(newCardOf[i]))
                needed << newCardOf[i];
        const QList<int> cardKeys = freshKeys(c, "KWP", "kwp", "id_kwp", int(needed.size()));
        rep.cards.clear();
        for (int n = 0; n < needed.size(); ++n) {
            const auto& [nazwa, kod] = cardFields[cardsToMake.indexOf(needed[n])];
            writer.write(ImportedRow{
                "kwp",
                "ID_KWP",
                cardKeys[n],
                true,
                {{ex::fNazwa, nazwa},
                 {ex::fKod, kod.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(kod)},
                 {QStringLiteral("ID_TUH"), 0},
                 {ex::fAkt, QStringLiteral("0")}}});
            madeCards.insert(needed[n], cardKeys[n]);
            rep.cards << needed[n].mid(2);
        }
        QList<int> fresh;
        for (int i = 0; i < nRows; ++i)
            if (rep.outcome[i] == Outcome::New) fresh << i;
        const QList<int> keys = freshKeys(c, "LWP", "lwp", "id_lwp", int(fresh.size()));
        for (int n = 0; n < fresh.size(); ++n) {
            const int i = fresh[n];
            rep.keys[i] = keys[n];
            const QString ilosc = value(i, iIlosc).isEmpty() ? QStringLiteral("1") : value(i, iIlosc);
            const QString ns = value(i, iNs);
            writer.write(ImportedRow{
                "lwp",
                "ID_LWP",
                keys[n],
                true,
                {{QStringLiteral("ID_KWP"), kwpOf[i] > 0 ? kwpOf[i] : madeCards.value(newCardOf[i])},
                 {QStringLiteral("ID_RSR"), rsrOf[i]},
                 {ex::fIlosc, ilosc},
                 {ex::fNs, ns.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(ns)},
                 {ex::fUwagi, value(i, iUwagi)}}});
        }
        for (int i = 0; i < nRows; ++i)
            if (rep.outcome[i] == Outcome::Changed)
                writer.write(ImportedRow{"lwp", "ID_LWP", rep.keys[i], false, changes[i]});
        rep.written = true;
    });
    return QJsonArray{rep.json()};
}

} // namespace

void addImports(server::Registry& r) {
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
