#pragma once
// What the screens' "Eksport" shares: the list as shown copied for a worker, the file asked for
// (the documents folder, "<name> yyyy-MM-dd.csv" or ".xlsx") and written off the UI thread, the
// button that offers both formats, and the register's imported columns selected once the list is
// loaded again.
#include "dataset/memtable.h"
#include "mobile/platform/FormTasks.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QToolButton;

namespace vx::ui {
class RecordList;
}

namespace vx::exchange {

enum class Format { Csv, Xlsx };

// The visible rows of the list (its search applied), taken on the UI thread: a worker then writes
// them while the screen may reload or filter its own table.
std::shared_ptr<MemTable> kopiaListy(const MemTable& lista);

// Asks where to save ("<nazwa> yyyy-MM-dd.csv|.xlsx" in the documents folder; the extension added
// when the user left it out), runs `zapisz(path)` on a worker of the form's tasks and shows
// `gotowe(path)`; nothing when the user cancelled. An error is shown as its message.
void eksportuj(ui::FormTasks* zadania, Format format, const QString& nazwa,
               std::function<void(const QString& path)> zapisz,
               std::function<QString(const QString&)> gotowe);

// Writes the bytes whole or not at all (Error with the Polish message).
void zapiszPlik(const QString& path, const QByteArray& bytes);

// The button's click is the CSV export; its menu offers the CSV and the workbook. It follows the
// CSV action's enabled state.
void menuEksportu(QToolButton* przycisk, QAction* csv, QAction* xlsx);

// "Eksport CSV" and "Eksport XLSX" of a list screen: two actions of the form (acEksport,
// acEksportXlsx), enabled while `lista` gives a table with rows, and a button after `obok` in its
// bar offering both. Each writes the list as shown (its search applied) into "<nazwa> <date>".
struct EksportListy {
    QAction *csv, *xlsx;
};
EksportListy dodajEksport(QWidget* form, ui::FormTasks* zadania, QWidget* obok,
                          std::function<const MemTable*()> lista, const QString& nazwa,
                          std::function<QByteArray(const MemTable&)> csv,
                          std::function<void(const QString& path, const MemTable&)> xlsx);

// Once the list has loaded again, the rows of these keys are selected, the first one current.
void zaznaczPoWczytaniu(ui::RecordList* lista, const QList<int>& klucze);

} // namespace vx::exchange
