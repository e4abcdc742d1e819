/*
 * Shared export helpers for list screens. dodajEksport creates the CSV and XLSX actions and keeps
 * them enabled only while the list has rows. It places a tool button offering both beside a given
 * widget. A triggered action snapshots the table with kopiaListy; eksportuj then asks for a path
 * and passes the write to the form's tasks, and zapiszPlik writes CSV bytes all at once.
 * zaznaczPoWczytaniu waits once for the next reload of a record list to select imported rows.
 */
#include "mobile/exchange/Eksport.h"

#include "dataset/errors.h"
#include "mobile/binding/TableModel.h"
#include "mobile/platform/PrintOut.h"
#include "mobile/screenkit/Akcje.h"
#include "mobile/screenkit/RecordList.h"

#include <QAction>
#include <QBoxLayout>
#include <QDate>
#include <QDir>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QSaveFile>
#include <QSet>
#include <QToolButton>

namespace vx::exchange {

// Field definitions are always copied, records only from an open table, so a closed list gives an
// empty table of the same shape. The shared pointer keeps the copy alive inside the write lambda
// after the screen's own table changes.
std::shared_ptr<MemTable> kopiaListy(const MemTable& lista) {
    auto kopia = std::make_shared<MemTable>(lista.name());
    kopia->setFieldDefs(lista.fieldDefs());
    if (lista.isOpen()) kopia->copyRecordsFrom(lista);
    return kopia;
}

void eksportuj(ui::FormTasks* zadania, Format format, const QString& nazwa,
               std::function<void(const QString& path)> zapisz,
               std::function<QString(const QString&)> gotowe) {
    const bool csv = format == Format::Csv;
    const QString ext = csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    // Proposal example: nazwa "Słupy" with CSV gives "Słupy <today as yyyy-MM-dd>.csv" in the
    // documents folder.
    const QString proposal =
        QDir(ui::documentsFolder())
            .filePath(QStringLiteral("%1 %2%3").arg(
                nazwa, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), ext));
    QString path = ui::askSaveFileName(
        csv ? QStringLiteral("Eksport CSV") : QStringLiteral("Eksport XLSX"), proposal,
        csv ? QStringLiteral("Pliki CSV (*.csv)") : QStringLiteral("Skoroszyty XLSX (*.xlsx)"));
    if (path.isEmpty()) return;
    // The check ignores case: "dane.CSV" stays as it is, "dane" becomes "dane.csv" and "dane.txt"
    // becomes "dane.txt.csv".
    if (!path.endsWith(ext, Qt::CaseInsensitive)) path += ext;
    zadania->run(
        ui::Praca::Inna, [zapisz = std::move(zapisz), path] { zapisz(path); },
        [gotowe = std::move(gotowe), path] { ui::toast(gotowe(path)); });
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed open, a
// short write or a failed commit therefore leaves any existing file as it was and throws Error
// with the file's error string.
void zapiszPlik(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, file.errorString()));
}

// The menu is parented to the button and deleted with it. MenuButtonPopup makes the main part
// trigger csv and the arrow open the menu.
void menuEksportu(QToolButton* przycisk, QAction* csv, QAction* xlsx) {
    auto* menu = new QMenu(przycisk);
    menu->addAction(csv);
    menu->addAction(xlsx);
    przycisk->setDefaultAction(csv);
    przycisk->setMenu(menu);
    przycisk->setPopupMode(QToolButton::MenuButtonPopup);
}

EksportListy dodajEksport(QWidget* form, ui::FormTasks* zadania, QWidget* obok,
                          std::function<const MemTable*()> lista, const QString& nazwa,
                          std::function<QByteArray(const MemTable&)> csv,
                          std::function<void(const QString& path, const MemTable&)> xlsx) {
    EksportListy e{ui::akcja(form, "acEksport", QStringLiteral("Eksport CSV")),
                   ui::akcja(form, "acEksportXlsx", QStringLiteral("Eksport XLSX"))};
    // The table is read when an action fires, not when the actions are built; a null table does
    // nothing. The snapshot is taken before the path is asked for.
    auto zapisz = [zadania, lista, nazwa](Format format,
                                          std::function<void(const QString&, const MemTable&)> pisz) {
        const MemTable* t = lista();
        if (!t) return;
        std::shared_ptr<MemTable> kopia = kopiaListy(*t);
        eksportuj(
            zadania, format, nazwa, [kopia, pisz](const QString& path) { pisz(path, *kopia); },
            [](const QString& path) { return QStringLiteral("Zapisano do pliku %1").arg(path); });
    };
    // The enabled state is checked again when the action fires, so nothing is exported while the
    // rows check has the action disabled.
    QObject::connect(e.csv, &QAction::triggered, form, [e, zapisz, csv] {
        if (e.csv->isEnabled())
            zapisz(Format::Csv, [csv](const QString& path, const MemTable& t) { zapiszPlik(path, csv(t)); });
    });
    QObject::connect(e.xlsx, &QAction::triggered, form, [e, zapisz, xlsx] {
        if (e.xlsx->isEnabled()) zapisz(Format::Xlsx, xlsx);
    });
    auto wiersze = [lista] {
        const MemTable* t = lista();
        return t && t->isOpen() && t->recordCount() > 0;
    };
    zadania->bindAction(e.csv, wiersze);
    zadania->bindAction(e.xlsx, wiersze);

    // The button goes right of `obok`, whatever layout holds it: the two share its place.
    QWidget* rodzic = obok->parentWidget();
    auto* para = new QWidget(rodzic);
    auto* przycisk = new QToolButton(para);
    przycisk->setObjectName(QStringLiteral("btnEksport"));
    przycisk->setToolButtonStyle(Qt::ToolButtonTextOnly);
    przycisk->setProperty("role", QStringLiteral("secondary"));
    menuEksportu(przycisk, e.csv, e.xlsx);
    // replaceWidget also searches nested layouts. para takes obok's place, then holds obok and the
    // button side by side with zero margins.
    if (QLayout* l = rodzic->layout(); l && l->replaceWidget(obok, para, Qt::FindChildrenRecursively)) {
        auto* h = new QHBoxLayout(para);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(obok);
        h->addWidget(przycisk);
        para->show();
    } else {
        delete para; // no layout holds `obok`: the actions stay without a button
    }
    return e;
}

// An empty key list does nothing. The connection lives in a shared pointer captured by its own
// slot, so the slot can disconnect on its first call; it reacts to the next reloaded signal only.
void zaznaczPoWczytaniu(ui::RecordList* lista, const QList<int>& klucze) {
    if (klucze.isEmpty()) return;
    auto polaczenie = std::make_shared<QMetaObject::Connection>();
    *polaczenie = QObject::connect(lista, &ui::RecordList::reloaded, lista, [lista, klucze, polaczenie] {
        QObject::disconnect(*polaczenie);
        lista->selectKey(klucze.first());
        // The list picks one row at a time; the others imported are shown selected beside it
        // until the user picks another.
        const QSet<int> zbior(klucze.begin(), klucze.end());
        ui::TableModel* m = lista->model();
        QItemSelectionModel* s = lista->view()->selectionModel();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            if (zbior.contains(i.data(ui::KeyRole).toInt())) s->select(i, QItemSelectionModel::Select);
        }
    });
}

} // namespace vx::exchange
