// WdrPrzeglady(aIdInst, aKlucze, aHoryzont, aIdLzd, aMiejscowosc): the crew's worksheet of the
// chosen due rows (one per line: "ID_RSR;ID_LZD", or "ID_RSR" for every scheduled type of the
// column), or, with no keys, of the whole due list as the filters give it.
#include "appserver/methods/firm.h"
#include "appserver/methods/inspections.h"
#include "appserver/methods/methods.h"
#include "appserver/methods/printout.h"
#include "appserver/pdf/worksheet.h"
#include "dataset/convert.h"
#include "dataset/errors.h"

#include <QSet>

#include <limits>

namespace vx::methods {

namespace {

// About fifty pages; a longer list is no day's work for one crew.
constexpr int kMaxRows = 400;

struct Chosen {
    QList<int> columns;         // each once, for the query
    QSet<QPair<int, int>> rows; // (column, type)
    QSet<int> wholeColumns;     // every scheduled type of these
};

Chosen chosenRows(const Call& c) {
    Chosen out;
    QSet<int> seen;
    int lines = 0;
    for (const QString& raw : c.text(1).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (++lines > kMaxRows)
            throw Error(
                QStringLiteral("Za dużo przeglądów na jednej karcie pracy: najwyżej %1").arg(kMaxRows));
        const QStringList parts = line.split(u';');
        const auto col = parseInt(parts.value(0).trimmed());
        const auto type = parts.size() == 2 ? parseInt(parts.at(1).trimmed()) : std::optional<int>(0);
        if (parts.size() > 2 || !col || !type)
            throw Error(QStringLiteral("Niepoprawny klucz przeglądu na liście: %1").arg(line.left(30)));
        if (*type == 0)
            out.wholeColumns.insert(*col);
        else
            out.rows.insert({*col, *type});
        if (!seen.contains(*col)) {
            seen.insert(*col);
            out.columns << *col;
        }
    }
    return out;
}

QString gpsText(const DueRow& r) {
    if (!r.ngps.isValid() || !r.egps.isValid()) return {};
    const double n = r.ngps.toDouble(), e = r.egps.toDouble();
    if (n == 0 && e == 0) return {};
    return QStringLiteral("%1, %2").arg(n, 0, 'f', 6).arg(e, 0, 'f', 6);
}

} // namespace

void addWdrPrzeglady(server::Registry& r) {
    addPrintOut(r, "WdrPrzeglady", 5, [](Call& c) -> std::optional<QByteArray> {
        const Chosen chosen = chosenRows(c);
        DueFilter filter = dueFilterArgs(c, 2);
        if (!chosen.columns.isEmpty()) filter = DueFilter{std::nullopt, 0, QString(), chosen.columns};
        // Chosen columns bring every scheduled pair of theirs (a few per column), sifted here.
        const int limit = chosen.columns.isEmpty() ? kMaxRows + 1 : std::numeric_limits<int>::max();
        const DueList due = dueRows(c.db, c.session.idInst, today(c), filter, limit);
        pdf::Worksheet sheet;
        for (const DueRow& d : due.rows) {
            if (!chosen.columns.isEmpty() && !chosen.wholeColumns.contains(d.idRsr) &&
                !chosen.rows.contains({d.idRsr, d.idLzd}))
                continue;
            sheet.rows.append({c.session.idInst, d.idRsr, d.numerId, d.miejscowosc, d.ulica, gpsText(d),
                               d.zadanie, d.ostatnio, d.termin, d.zalegle});
        }
        const qsizetype count = chosen.columns.isEmpty() ? due.total : sheet.rows.size();
        if (count > kMaxRows)
            throw Error(
                QStringLiteral("Za dużo przeglądów na jednej karcie pracy: %1 (najwyżej %2); zawęź filtr "
                               "albo wybierz wiersze")
                    .arg(count)
                    .arg(kMaxRows));
        if (sheet.rows.isEmpty()) return std::nullopt;
        sheet.firma = firmName(c.db, c.session.idInst);
        sheet.date = today(c);
        return pdf::renderWorksheet(sheet);
    });
}

} // namespace vx::methods
