/*
 * Turns a parsed file and a snapshot of the firm into a checked preview, shown as a table model.
 * Firm::of copies the register, catalogue and equipment into plain text values. Setup holds the
 * file, its kind, the column mapping and the add-cards choice. evaluate reads every mapped cell
 * into import field values, then lets planColumns or planEquipment compare them with the firm,
 * giving each row an outcome and each problem a cell. Setters re-evaluate, addServerProblems
 * merges the server's answer, and request builds the write from the same rows.
 */
#include "mobile/exchange/preview.h"

#include "dataset/convert.h"

#include <QBrush>
#include <QColor>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <iterator>

namespace vx::exchange {

namespace {

// A negative index or a null value gives an empty string, so absent and null read alike. Anything
// else becomes canonical text with the given number of decimals.
QString decimalOf(const RecordView& r, int f, int decimals) {
    return f < 0 || r.isNull(f) ? QString() : canonicalDecimal(r.value(f).toDouble(), decimals);
}

QString textOf(const RecordView& r, int f) {
    return f < 0 || r.isNull(f) ? QString() : r.value(f).toString();
}

QString outcomeText(Outcome o) {
    // In the order of Outcome.
    static const char16_t* const kTeksty[] = {u"Nowy", u"Do zmiany", u"Bez zmian", u"Błąd"};
    // Ties the texts to Outcome; a value outside the enum gives an empty text.
    static_assert(std::size(kTeksty) == size_t(Outcome::Failed) + 1);
    const auto i = size_t(o);
    return i < std::size(kTeksty) ? QString::fromUtf16(kTeksty[i]) : QString();
}

} // namespace

ImportPreview::ImportPreview(QObject* parent) : QAbstractTableModel(parent) {}

ImportPreview::Firm ImportPreview::Firm::of(const MemTable& rejestr, const MemTable& katalog,
                                            const MemTable& wyposazenie) {
    Firm firm;
    auto idx = [](const MemTable& t, const char* name) { return t.fieldIndex(QString::fromLatin1(name)); };
    {
        const int id = idx(rejestr, "ID_RSR"), numer = idx(rejestr, "NUMERID"),
                  miasto = idx(rejestr, "MIEJSCOWOSC"), ulica = idx(rejestr, "ULICA"),
                  typ = idx(rejestr, "TYP"), zas = idx(rejestr, "ZASILANIE"), ngps = idx(rejestr, "NGPS"),
                  egps = idx(rejestr, "EGPS"), data = idx(rejestr, "DATAMTZ"), akt = idx(rejestr, "AKT"),
                  uwagi = idx(rejestr, "UWAGI");
        for (int i = 0; i < rejestr.recordCount(); ++i) {
            const RecordView r = rejestr.record(i);
            // The date is read only when the table has the field, and an invalid date becomes an
            // empty string.
            const QDate d = data >= 0 ? r.value(data).toDate() : QDate();
            // Every register value becomes text: coordinates to 6 decimals, the date in ISO form,
            // and the flag as "1" when it trims to a non-zero integer, so " 2 " gives "1", and "0"
            // otherwise.
            ExistingColumn c{r.value(id).toInt(),
                             {{fNumer, textOf(r, numer)},
                              {fMiasto, textOf(r, miasto)},
                              {fUlica, textOf(r, ulica)},
                              {fTyp, textOf(r, typ)},
                              {fZasilanie, textOf(r, zas)},
                              {fNgps, decimalOf(r, ngps, 6)},
                              {fEgps, decimalOf(r, egps, 6)},
                              {fData, d.isValid() ? d.toString(Qt::ISODate) : QString()},
                              {fAkt, strToIntDef(trimmed(textOf(r, akt)), 0) != 0 ? QStringLiteral("1")
                                                                                  : QStringLiteral("0")},
                              {fUwagi, textOf(r, uwagi)}}};
            // Maps each non-empty number to every column id carrying it, so a number used twice
            // keeps both ids.
            if (!c.values[fNumer].isEmpty()) firm.numbers[c.values[fNumer]] << c.id;
            firm.columns << std::move(c);
        }
    }
    {
        const int id = idx(katalog, "ID_KWP"), kod = idx(katalog, "KOD"), nazwa = idx(katalog, "NAZWA");
        for (int i = 0; i < katalog.recordCount(); ++i) {
            const RecordView r = katalog.record(i);
            firm.cards << ExistingCard{r.value(id).toInt(), textOf(r, kod), textOf(r, nazwa)};
        }
    }
    {
        const int id = idx(wyposazenie, "ID_LWP"), rsr = idx(wyposazenie, "ID_RSR"),
                  kwp = idx(wyposazenie, "ID_KWP"), ns = idx(wyposazenie, "NS"),
                  ilosc = idx(wyposazenie, "ILOSC"), uwagi = idx(wyposazenie, "UWAGI");
        for (int i = 0; i < wyposazenie.recordCount(); ++i) {
            const RecordView r = wyposazenie.record(i);
            // The quantity becomes text to 3 decimals.
            firm.positions << ExistingPosition{r.value(id).toInt(),    r.value(rsr).toInt(),
                                               r.value(kwp).toInt(),   textOf(r, ns),
                                               decimalOf(r, ilosc, 3), textOf(r, uwagi)};
        }
    }
    return firm;
}

ImportPreview::Setup ImportPreview::Setup::guess(const CsvFile& file) {
    Setup s;
    s.file = file;
    // The kind comes first because the mapping is guessed from that kind's synonyms.
    s.kind = guessKind(file.header);
    s.mapping = guessMapping(file.header, s.kind);
    return s;
}

void ImportPreview::show(Firm firm, Setup setup, Result result) {
    // A full reset, because a new file can change the row and column counts. Firm, setup and
    // result are replaced together, so the result always belongs to the setup shown.
    beginResetModel();
    m_firm = std::move(firm);
    m_setup = std::move(setup);
    m_result = std::move(result);
    endResetModel();
}

void ImportPreview::recompute() {
    // Without cancel, evaluate cannot return nullopt, so the dereference holds. The file is the
    // same, so counts stay and dataChanged over every cell plus headerDataChanged for the mapping
    // roles replaces a reset.
    m_result = *evaluate(m_firm, m_setup);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void ImportPreview::setFirm(const MemTable& rejestr, const MemTable& katalog, const MemTable& wyposazenie) {
    m_firm = Firm::of(rejestr, katalog, wyposazenie);
    recompute();
}

void ImportPreview::setFile(const CsvFile& file) {
    Setup setup = Setup::guess(file);
    // The add-cards choice carries over to the new file, while kind and mapping are guessed anew
    // and earlier assignments are lost.
    setup.addCards = m_setup.addCards;
    std::optional<Result> result = evaluate(m_firm, setup);
    show(m_firm, std::move(setup), std::move(*result));
}

void ImportPreview::setKind(Kind kind) {
    Setup setup = m_setup;
    setup.kind = kind;
    // Changing the kind re-guesses the whole mapping, since the old targets may not be offered for
    // the new kind.
    setup.mapping = guessMapping(setup.file.header, kind);
    std::optional<Result> result = evaluate(m_firm, setup);
    show(m_firm, std::move(setup), std::move(*result));
}

bool ImportPreview::Setup::assign(int column, Target target) {
    // A column outside the mapping, or a target not offered for the kind, leaves the mapping
    // unchanged and the caller skips the recompute.
    if (column < 0 || column >= mapping.size() || !targetsOf(kind).contains(target)) return false;
    // Every other column sharing a field with the target is set to None: assigning Gps clears
    // columns on Ngps and Egps, and assigning Ngps clears a Gps column. None has no fields and
    // clears nothing.
    for (int i = 0; i < mapping.size(); ++i)
        for (const QString& f : fieldsOf(target))
            if (i != column && fieldsOf(mapping[i]).contains(f)) mapping[i] = Target::None;
    mapping[column] = target;
    return true;
}

void ImportPreview::setTarget(int column, Target target) {
    if (m_setup.assign(column, target)) recompute();
}

void ImportPreview::setAddCards(bool on) {
    // Skips re-evaluation when the choice is unchanged.
    if (on == m_setup.addCards) return;
    m_setup.addCards = on;
    recompute();
}

std::optional<ImportPreview::Result> ImportPreview::evaluate(const Firm& firm, const Setup& setup,
                                                             const std::atomic_bool* cancel,
                                                             const std::function<void(int, int)>& progress) {
    const CsvFile& file = setup.file;
    const QList<Target>& mapping = setup.mapping;
    const int nRows = int(file.rows.size()), nCols = int(file.header.size());
    Result r;
    // Appends the message to the cell's text, one message per line, fails the row and lists the
    // problem with its file line and header name. Column nCols is the outcome column, and its
    // header name is empty.
    auto addProblem = [&](int row, int column, const QString& message) {
        QString& cell = r.cell[row][column];
        if (!cell.isEmpty()) cell += u'\n';
        cell += message;
        r.outcome[row] = Outcome::Failed;
        r.problems << Problem{file.lines.value(row), file.header.value(column), message};
    };
    // Fields follow importFields order, not file order. r.fields and each row's values use that
    // order, and columnOf leads a plan problem back to its file column.
    QHash<QString, int> columnOf; // field → file column
    for (const QString& f : importFields(setup.kind))
        for (int c = 0; c < mapping.size(); ++c)
            if (fieldsOf(mapping[c]).contains(f)) {
                r.fields << f;
                columnOf.insert(f, c);
            }
    r.rows.reserve(nRows);
    r.outcome = QList<Outcome>(nRows, Outcome::New);
    r.cell = QList<QHash<int, QString>>(nRows);
    QList<bool> parseFailed(nRows, false);
    // An optional minus and digits only, with surrounding blanks allowed.
    static const QRegularExpression digits(QStringLiteral("^\\s*-?[0-9]+\\s*\\z"));

    for (int i = 0; i < nRows; ++i) {
        // Cancel and progress are checked every 1000 rows, starting with row 0.
        if (i % 1000 == 0) {
            if (cancel && cancel->load()) return std::nullopt;
            if (progress) progress(i, nRows);
        }
        const QStringList& cells = file.rows[i];
        ImportRow row{file.lines.value(i), QStringList()};
        QHash<QString, QString> values;
        QMap<int, QString> problems; // file column → message, listed left to right
        // Extra cells get one problem. It goes on the coordinate column when the split looks like
        // a decimal comma, and on the outcome column otherwise. Missing cells read as empty
        // through cells.value.
        if (cells.size() > nCols) {
            // "51,76543" in a comma-separated file splits a coordinate into two cells.
            int gpsColumn = -1;
            // Only the first matching column is taken. The check needs a comma separator and two
            // integers side by side, such as "51" and "76543".
            for (int c = 0; c < nCols && gpsColumn < 0; ++c)
                if ((mapping[c] == Target::Ngps || mapping[c] == Target::Egps) && file.separator == u',' &&
                    digits.match(cells[c]).hasMatch() && digits.match(cells.value(c + 1)).hasMatch())
                    gpsColumn = c;
            if (gpsColumn >= 0)
                problems.insert(gpsColumn,
                                QStringLiteral("Przecinek zamiast kropki w GPS: „%1,%2”")
                                    .arg(cells[gpsColumn].trimmed(), cells[gpsColumn + 1].trimmed()));
            else
                problems.insert(nCols,
                                QStringLiteral("Wiersz ma %1 pól, nagłówek %2").arg(cells.size()).arg(nCols));
        }
        for (int c = 0; c < nCols && c < mapping.size(); ++c) {
            const QString cell = cells.value(c);
            Parsed p;
            switch (mapping[c]) {
            case Target::None:
                continue;
            case Target::Numer:
            case Target::Kod:
            case Target::Nazwa:
            case Target::Ns:
                // Identifiers are only trimmed.
                p.value = cell.trimmed();
                break;
            case Target::Miasto:
            case Target::Ulica:
            case Target::Typ:
            case Target::Zasilanie:
            case Target::Uwagi:
                p.value = parseText(cell);
                break;
            case Target::Ngps:
                p = parseCoordinate(cell, true);
                break;
            case Target::Egps:
                p = parseCoordinate(cell, false);
                break;
            case Target::Gps: {
                const ParsedPair pair = parseGpsPair(cell);
                values.insert(fNgps, pair.lat.value);
                values.insert(fEgps, pair.lon.value);
                // Both halves are stored even when one has an error; the latitude's error is
                // reported before the longitude's.
                p.error = !pair.lat.error.isEmpty() ? pair.lat.error : pair.lon.error;
                break;
            }
            case Target::Data:
                p = parseDate(cell);
                break;
            case Target::Akt:
                p = parseFlag(cell);
                break;
            case Target::Ilosc:
                p = parseQuantity(cell);
                break;
            }
            if (mapping[c] != Target::Gps) values.insert(fieldsOf(mapping[c]).value(0), p.value);
            // Only the first message per column is kept, so the decimal-comma message wins over
            // that column's parse error.
            if (!p.error.isEmpty() && !problems.contains(c)) problems.insert(c, p.error);
        }
        for (const QString& f : r.fields)
            row.values << values.value(f);
        r.rows << row;
        // QMap iterates by column, so a row's problems are added left to right, with the outcome
        // column last.
        for (auto it = problems.cbegin(); it != problems.cend(); ++it)
            addProblem(i, it.key(), it.value());
        parseFailed[i] = !problems.isEmpty();
    }

    // Checked again before planning, because planning does not watch cancel.
    if (cancel && cancel->load()) return std::nullopt;
    const Plan plan = setup.kind == Kind::Columns ? planColumns(r.fields, r.rows, firm.columns)
                                                  : planEquipment(r.fields, r.rows, firm.numbers, firm.cards,
                                                                  firm.positions, setup.addCards);
    for (const RowProblem& p : plan.problems) {
        // A field read from a cell that already has its reading problem adds nothing new.
        const int column = columnOf.value(p.field, nCols);
        if (parseFailed[p.row] && r.cell[p.row].contains(column)) continue;
        addProblem(p.row, column, p.message);
    }
    for (int i = 0; i < nRows; ++i)
        if (r.outcome[i] != Outcome::Failed) r.outcome[i] = plan.outcome[i];
    // A stable sort by line keeps each line's problems in the order they were added.
    std::stable_sort(r.problems.begin(), r.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    if (progress) progress(nRows, nRows);
    return r;
}

int ImportPreview::count(Outcome o) const {
    return int(m_result.outcome.count(o));
}

QString ImportPreview::summary() const {
    // Rows without changes are not counted here.
    return QStringLiteral("%1 nowych, %2 do zmiany, %3 z błędami")
        .arg(count(Outcome::New))
        .arg(count(Outcome::Changed))
        .arg(count(Outcome::Failed));
}

void ImportPreview::addServerProblems(const QJsonObject& answer) {
    const int nCols = int(m_setup.file.header.size());
    for (const QJsonValue& v : answer.value(QStringLiteral("bledy")).toArray()) {
        const QJsonObject o = v.toObject();
        const int line = o.value(QStringLiteral("wiersz")).toInt();
        const QString field = o.value(QStringLiteral("pole")).toString(),
                      message = o.value(QStringLiteral("komunikat")).toString();
        // wiersz is a file line, the same value request puts first in each row; a line not in the
        // file is ignored.
        const int row = int(m_setup.file.lines.indexOf(line));
        if (row < 0) continue;
        int column = nCols;
        // The last column mapped to the field wins; a field no column fills lands on the outcome
        // column.
        for (int c = 0; c < m_setup.mapping.size(); ++c)
            if (fieldsOf(m_setup.mapping[c]).contains(field)) column = c;
        QString& cell = m_result.cell[row][column];
        // Whole lines of the cell are compared, so a message the cell already holds is not added
        // twice.
        if (cell.split(u'\n').contains(message)) continue; // the preview had it already
        if (!cell.isEmpty()) cell += u'\n';
        cell += message;
        m_result.outcome[row] = Outcome::Failed;
        m_result.problems << Problem{line, m_setup.file.header.value(column), message};
        // The range runs up to nCols so that the outcome column repaints too.
        emit dataChanged(index(row, 0), index(row, nCols));
    }
    std::stable_sort(m_result.problems.begin(), m_result.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
}

QJsonObject ImportPreview::request(bool onlyValid) const {
    QJsonArray rows;
    for (int i = 0; i < m_result.rows.size(); ++i) {
        if (onlyValid && m_result.outcome[i] == Outcome::Failed) continue;
        // Each row is sent as its line followed by its values in r.fields order, matching "pola".
        QJsonArray a{m_result.rows[i].line};
        for (const QString& v : m_result.rows[i].values)
            a << v;
        rows << a;
    }
    return {{"pola", QJsonArray::fromStringList(m_result.fields)}, {"wiersze", rows}};
}

int ImportPreview::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_setup.file.rows.size());
}

int ImportPreview::columnCount(const QModelIndex& parent) const {
    // One more than the header, for the outcome column.
    return parent.isValid() ? 0 : int(m_setup.file.header.size()) + 1;
}

QVariant ImportPreview::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const int row = index.row(), col = index.column();
    const bool outcomeColumn = col == m_setup.file.header.size();
    switch (role) {
    case Qt::DisplayRole:
        // A short row shows empty cells past its end.
        return outcomeColumn ? outcomeText(m_result.outcome[row]) : m_setup.file.rows[row].value(col);
    case ProblemRole:
    case Qt::ToolTipRole: {
        const QString p = m_result.cell[row].value(col);
        // The tooltip is null rather than empty, so no empty tip shows; ProblemRole returns the
        // text even when it is empty.
        return role == Qt::ToolTipRole && p.isEmpty() ? QVariant() : QVariant(p);
    }
    case Qt::BackgroundRole:
        // Every cell with a problem gets the tinted background, the outcome column included.
        return m_result.cell[row].contains(col) ? QVariant(QBrush(QColor(0xF8, 0xD7, 0xD3))) : QVariant();
    default:
        return {};
    }
}

QVariant ImportPreview::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < m_setup.file.lines.size())
            return m_setup.file.lines[section];
        return {};
    }
    if (section < 0 || section > m_setup.file.header.size()) return {};
    const bool outcomeColumn = section == m_setup.file.header.size();
    if (role == Qt::DisplayRole)
        return outcomeColumn ? QStringLiteral("Wynik") : m_setup.file.header[section];
    // The column's Target as an int; the outcome column has none.
    if (role == TargetRole) return outcomeColumn ? QVariant() : QVariant(int(m_setup.mapping.value(section)));
    if (role == Qt::ToolTipRole && !outcomeColumn) return targetCaption(m_setup.mapping.value(section));
    return {};
}

} // namespace vx::exchange
