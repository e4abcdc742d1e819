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
#include <atomic>
#include <functional>
#include <optional>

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
    // The firm as the rows are compared with it, taken from the lists the register screen loads:
    // GetRejestr's rows; for equipment also GetPodzespoly's and GetWyposazenie's.
    struct Firm {
        QList<ExistingColumn> columns;
        QHash<QString, QList<int>> numbers; // number → column keys
        QList<ExistingCard> cards;
        QList<ExistingPosition> positions;
        static Firm of(const MemTable& rejestr, const MemTable& katalog = MemTable(),
                       const MemTable& wyposazenie = MemTable());
    };
    // What the user chose: the file, its kind and mapping, "Dodaj brakujące karty".
    struct Setup {
        Kind kind = Kind::Columns;
        CsvFile file;
        QList<Target> mapping;
        bool addCards = false;
        static Setup guess(const CsvFile& file); // kind and mapping from the headers
        // The column takes the target; a field goes to one column, so another one gives it up.
        // False (nothing changed) for a column or target the kind does not have.
        bool assign(int column, Target target);
    };
    struct Result {
        QStringList fields;              // the request's fields
        QList<ImportRow> rows;           // canonical, by fields
        QList<Outcome> outcome;          // per row
        QList<QHash<int, QString>> cell; // per row: file column (or the outcome column) → problems
        QList<Problem> problems;         // by line
    };
    // Works the preview out from values only, so a worker can do it for a large file: `progress`
    // hears (rows done, rows) now and then, and a set `cancel` ends it early with no result.
    static std::optional<Result> evaluate(const Firm& firm, const Setup& setup,
                                          const std::atomic_bool* cancel = nullptr,
                                          const std::function<void(int, int)>& progress = {});

    explicit ImportPreview(QObject* parent = nullptr);

    // Shows what a worker worked out, as it is.
    void show(Firm firm, Setup setup, Result result);
    // The same worked out here, for files small enough to check on the spot.
    void setFirm(const MemTable& rejestr, const MemTable& katalog = MemTable(),
                 const MemTable& wyposazenie = MemTable());
    void setFile(const CsvFile& file); // kind and mapping guessed
    void setKind(Kind kind);
    void setTarget(int column, Target target); // a field goes to one column: another one gives it up
    void setAddCards(bool on);                 // "Dodaj brakujące karty"

    const Firm& firm() const { return m_firm; }
    const Setup& setup() const { return m_setup; }
    Kind kind() const { return m_setup.kind; }
    const CsvFile& file() const { return m_setup.file; }
    QList<Target> mapping() const { return m_setup.mapping; }
    const QList<Problem>& problems() const { return m_result.problems; }
    int count(Outcome o) const;
    QString summary() const; // "N nowych, M do zmiany, K z błędami"
    Outcome outcome(int row) const { return m_result.outcome.value(row); }
    // Marks the refusals of the server's answer ({"bledy": [{"wiersz", "pole", "komunikat"}…]}) on
    // their cells: what the server knew and the firm's lists did not (another user's change since).
    void addServerProblems(const QJsonObject& answer);
    // The body of the import call: the mapped fields and the rows (only those without a problem
    // when `onlyValid`).
    QJsonObject request(bool onlyValid) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void recompute(); // the same rows and columns, other problems and outcomes
    Firm m_firm;
    Setup m_setup;
    Result m_result;
};

} // namespace vx::exchange
