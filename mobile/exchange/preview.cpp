#include "mobile/exchange/preview.h"

#include "dataset/convert.h"

#include <QBrush>
#include <QColor>
#include <QJsonArray>
#include <QRegularExpression>

namespace vx::exchange {

namespace {

QString decimalOf(const RecordView& r, int f, int decimals) {
    return f < 0 || r.isNull(f) ? QString() : canonicalDecimal(r.value(f).toDouble(), decimals);
}

QString textOf(const RecordView& r, int f) {
    return f < 0 || r.isNull(f) ? QString() : r.value(f).toString();
}

QString outcomeText(Outcome o) {
    switch (o) {
    case Outcome::New:
        return QStringLiteral("Nowy");
    case Outcome::Changed:
        return QStringLiteral("Do zmiany");
    case Outcome::Unchanged:
        return QStringLiteral("Bez zmian");
    case Outcome::Failed:
        return QStringLiteral("Błąd");
    }
    return {};
}

} // namespace

ImportPreview::ImportPreview(QObject* parent) : QAbstractTableModel(parent) {}

void ImportPreview::setFirm(const MemTable& rejestr, const MemTable& katalog, const MemTable& wyposazenie) {
    m_columns.clear();
    m_numbers.clear();
    m_cards.clear();
    m_positions.clear();
    auto idx = [](const MemTable& t, const char* name) { return t.fieldIndex(QString::fromLatin1(name)); };
    {
        const int id = idx(rejestr, "ID_RSR"), numer = idx(rejestr, "NUMERID"),
                  miasto = idx(rejestr, "MIEJSCOWOSC"), ulica = idx(rejestr, "ULICA"),
                  typ = idx(rejestr, "TYP"), zas = idx(rejestr, "ZASILANIE"), ngps = idx(rejestr, "NGPS"),
                  egps = idx(rejestr, "EGPS"), data = idx(rejestr, "DATAMTZ"), akt = idx(rejestr, "AKT"),
                  uwagi = idx(rejestr, "UWAGI");
        for (int i = 0; i < rejestr.recordCount(); ++i) {
            const RecordView r = rejestr.record(i);
            const QDate d = data >= 0 ? r.value(data).toDate() : QDate();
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
            if (!c.values[fNumer].isEmpty()) m_numbers[c.values[fNumer]] << c.id;
            m_columns << std::move(c);
        }
    }
    {
        const int id = idx(katalog, "ID_KWP"), kod = idx(katalog, "KOD"), nazwa = idx(katalog, "NAZWA");
        for (int i = 0; i < katalog.recordCount(); ++i) {
            const RecordView r = katalog.record(i);
            m_cards << ExistingCard{r.value(id).toInt(), textOf(r, kod), textOf(r, nazwa)};
        }
    }
    {
        const int id = idx(wyposazenie, "ID_LWP"), rsr = idx(wyposazenie, "ID_RSR"),
                  kwp = idx(wyposazenie, "ID_KWP"), ns = idx(wyposazenie, "NS"),
                  ilosc = idx(wyposazenie, "ILOSC"), uwagi = idx(wyposazenie, "UWAGI");
        for (int i = 0; i < wyposazenie.recordCount(); ++i) {
            const RecordView r = wyposazenie.record(i);
            m_positions << ExistingPosition{r.value(id).toInt(), r.value(rsr).toInt(),   r.value(kwp).toInt(),
                                            textOf(r, ns),       decimalOf(r, ilosc, 3), textOf(r, uwagi)};
        }
    }
    beginResetModel();
    validate();
    endResetModel();
}

void ImportPreview::setFile(const CsvFile& file) {
    beginResetModel();
    m_file = file;
    m_kind = guessKind(file.header);
    m_mapping = guessMapping(file.header, m_kind);
    validate();
    endResetModel();
}

void ImportPreview::setKind(Kind kind) {
    beginResetModel();
    m_kind = kind;
    m_mapping = guessMapping(m_file.header, m_kind);
    validate();
    endResetModel();
}

void ImportPreview::setTarget(int column, Target target) {
    if (column < 0 || column >= m_mapping.size() || !targetsOf(m_kind).contains(target)) return;
    // A field goes to one column: another column that filled it gives it up.
    for (int i = 0; i < m_mapping.size(); ++i)
        for (const QString& f : fieldsOf(target))
            if (i != column && fieldsOf(m_mapping[i]).contains(f)) m_mapping[i] = Target::None;
    m_mapping[column] = target;
    validate();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void ImportPreview::setAddCards(bool on) {
    if (on == m_addCards) return;
    m_addCards = on;
    validate();
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void ImportPreview::addProblem(int row, int column, const QString& message) {
    QString& cell = m_cell[row][column];
    if (!cell.isEmpty()) cell += u'\n';
    cell += message;
    m_outcome[row] = Outcome::Failed;
    m_problems << Problem{m_file.lines.value(row), m_file.header.value(column), message};
}

void ImportPreview::validate() {
    const int nRows = int(m_file.rows.size()), nCols = int(m_file.header.size());
    m_fields.clear();
    QHash<QString, int> columnOf; // field → file column
    for (const QString& f : importFields(m_kind))
        for (int c = 0; c < m_mapping.size(); ++c)
            if (fieldsOf(m_mapping[c]).contains(f)) {
                m_fields << f;
                columnOf.insert(f, c);
            }
    m_rows.clear();
    m_rows.reserve(nRows);
    m_outcome = QList<Outcome>(nRows, Outcome::New);
    m_cell = QList<QHash<int, QString>>(nRows);
    m_problems.clear();
    QList<bool> parseFailed(nRows, false);
    static const QRegularExpression digits(QStringLiteral("^\\s*-?[0-9]+\\s*\\z"));

    for (int i = 0; i < nRows; ++i) {
        const QStringList& cells = m_file.rows[i];
        ImportRow row{m_file.lines.value(i), QStringList()};
        QHash<QString, QString> values;
        QHash<int, QString> problems; // file column → message
        if (cells.size() > nCols) {
            // "51,76543" in a comma-separated file splits a coordinate into two cells.
            int gpsColumn = -1;
            for (int c = 0; c < nCols && gpsColumn < 0; ++c)
                if ((m_mapping[c] == Target::Ngps || m_mapping[c] == Target::Egps) &&
                    m_file.separator == u',' && digits.match(cells[c]).hasMatch() &&
                    digits.match(cells.value(c + 1)).hasMatch())
                    gpsColumn = c;
            if (gpsColumn >= 0)
                problems.insert(gpsColumn,
                                QStringLiteral("Przecinek zamiast kropki w GPS: „%1,%2”")
                                    .arg(cells[gpsColumn].trimmed(), cells[gpsColumn + 1].trimmed()));
            else
                problems.insert(nCols,
                                QStringLiteral("Wiersz ma %1 pól, nagłówek %2").arg(cells.size()).arg(nCols));
        }
        for (int c = 0; c < nCols && c < m_mapping.size(); ++c) {
            const QString cell = cells.value(c);
            Parsed p;
            switch (m_mapping[c]) {
            case Target::None:
                continue;
            case Target::Numer:
            case Target::Kod:
            case Target::Nazwa:
            case Target::Ns:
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
            if (m_mapping[c] != Target::Gps) values.insert(fieldsOf(m_mapping[c]).value(0), p.value);
            if (!p.error.isEmpty() && !problems.contains(c)) problems.insert(c, p.error);
        }
        for (const QString& f : m_fields)
            row.values << values.value(f);
        m_rows << row;
        for (auto it = problems.cbegin(); it != problems.cend(); ++it)
            addProblem(i, it.key(), it.value());
        parseFailed[i] = !problems.isEmpty();
    }

    const Plan plan = m_kind == Kind::Columns
                          ? planColumns(m_fields, m_rows, m_columns)
                          : planEquipment(m_fields, m_rows, m_numbers, m_cards, m_positions, m_addCards);
    for (const RowProblem& p : plan.problems) {
        // A field read from a cell that already has its reading problem adds nothing new.
        const int column = columnOf.value(p.field, nCols);
        if (parseFailed[p.row] && m_cell[p.row].contains(column)) continue;
        addProblem(p.row, column, p.message);
    }
    for (int i = 0; i < nRows; ++i)
        if (m_outcome[i] != Outcome::Failed) m_outcome[i] = plan.outcome[i];
    std::stable_sort(m_problems.begin(), m_problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
}

int ImportPreview::count(Outcome o) const {
    return int(m_outcome.count(o));
}

QString ImportPreview::summary() const {
    return QStringLiteral("%1 nowych, %2 do zmiany, %3 z błędami")
        .arg(count(Outcome::New))
        .arg(count(Outcome::Changed))
        .arg(count(Outcome::Failed));
}

QJsonObject ImportPreview::request(bool onlyValid) const {
    QJsonArray rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (onlyValid && m_outcome[i] == Outcome::Failed) continue;
        QJsonArray a{m_rows[i].line};
        for (const QString& v : m_rows[i].values)
            a << v;
        rows << a;
    }
    return {{"pola", QJsonArray::fromStringList(m_fields)}, {"wiersze", rows}};
}

int ImportPreview::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_file.rows.size());
}

int ImportPreview::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_file.header.size()) + 1;
}

QVariant ImportPreview::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const int row = index.row(), col = index.column();
    const bool outcomeColumn = col == m_file.header.size();
    switch (role) {
    case Qt::DisplayRole:
        return outcomeColumn ? outcomeText(m_outcome[row]) : m_file.rows[row].value(col);
    case ProblemRole:
    case Qt::ToolTipRole: {
        const QString p = m_cell[row].value(col);
        return role == Qt::ToolTipRole && p.isEmpty() ? QVariant() : QVariant(p);
    }
    case Qt::BackgroundRole:
        return m_cell[row].contains(col) ? QVariant(QBrush(QColor(0xF8, 0xD7, 0xD3))) : QVariant();
    default:
        return {};
    }
}

QVariant ImportPreview::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < m_file.lines.size())
            return m_file.lines[section];
        return {};
    }
    if (section < 0 || section > m_file.header.size()) return {};
    const bool outcomeColumn = section == m_file.header.size();
    if (role == Qt::DisplayRole) return outcomeColumn ? QStringLiteral("Wynik") : m_file.header[section];
    if (role == TargetRole) return outcomeColumn ? QVariant() : QVariant(int(m_mapping.value(section)));
    if (role == Qt::ToolTipRole && !outcomeColumn) return targetCaption(m_mapping.value(section));
    return {};
}

} // namespace vx::exchange
