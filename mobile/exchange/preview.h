#pragma once
// The preview of an import before anything is written: the file's rows as a table model (a row per
// data row, a column per file column and a last column with the row's outcome), every problem on
// its cell (ProblemRole, also the tool tip and a red background) and listed with its line, and the
// summary "N nowych, M do zmiany, K z błędami". It knows the firm through the lists the register
// screen loads (the register, and for equipment the catalogue and the firm's equipment), works
// out the outcome the way the server will (exchange/plan.h), and builds the request the server's
// ImportRejestru / ImportWyposazenia take. No widgets: the import dialog shows it in a view.
#include "dataset/memtable.h"
#include "exchange/plan.h"
#include "mobile/exchange/csvfile.h"
#include "mobile/exchange/mapping.h"

#include <QAbstractTableModel>
#include <QJsonObject>

namespace vx::exchange {

class ImportPreview : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        ProblemRole = Qt::UserRole + 1, // the cell's problems, one per line; empty when none
        TargetRole,                     // horizontal header: the column's Target as int
    };
    struct Problem {
        int line;
        QString column; // the file's header of the cell, or "" for the row
        QString message;
    };

    explicit ImportPreview(QObject* parent = nullptr);

    // The firm as it is now: GetRejestr's rows; for equipment also GetPodzespoly's and GetWyposazenie's.
    void setFirm(const MemTable& rejestr, const MemTable& katalog = MemTable(),
                 const MemTable& wyposazenie = MemTable());
    // A new file: its kind and mapping are guessed (setKind/setTarget change them).
    void setFile(const CsvFile& file);
    void setKind(Kind kind);
    void setTarget(int column, Target target);
    void setAddCards(bool on); // "Dodaj brakujące karty"

    Kind kind() const { return m_kind; }
    const CsvFile& file() const { return m_file; }
    QList<Target> mapping() const { return m_mapping; }
    const QList<Problem>& problems() const { return m_problems; }
    int count(Outcome o) const;
    QString summary() const; // "N nowych, M do zmiany, K z błędami"
    Outcome outcome(int row) const { return m_outcome.value(row); }
    // The body of the import call: the mapped fields and the rows (only those without a problem
    // when `onlyValid`).
    QJsonObject request(bool onlyValid) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void validate();
    void addProblem(int row, int column, const QString& message);

    Kind m_kind = Kind::Columns;
    CsvFile m_file;
    QList<Target> m_mapping;
    bool m_addCards = false;
    QList<ExistingColumn> m_columns;
    QHash<QString, QList<int>> m_numbers;
    QList<ExistingCard> m_cards;
    QList<ExistingPosition> m_positions;

    QStringList m_fields;              // the request's fields
    QList<ImportRow> m_rows;           // canonical, by m_fields
    QList<Outcome> m_outcome;          // per row
    QList<QHash<int, QString>> m_cell; // per row: file column (or the outcome column) → problems
    QList<Problem> m_problems;
};

} // namespace vx::exchange
