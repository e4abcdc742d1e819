// The register's exchange with spreadsheets: the list exported as CSV or as a workbook with the
// columns' equipment, and the import dialog; the files are written on a worker from a copy of the
// list as shown.
#include "dataset/errors.h"
#include "exchange/book.h"
#include "mobile/core/FNTabela.h"
#include "mobile/exchange/Eksport.h"
#include "mobile/exchange/ImportDialog.h"
#include "mobile/register/FMRejestr.h"
#include "mobile/register/RejestrTekst.h"
#include "mobile/screenkit/RecordList.h"

#include <QAction>
#include <QSet>

namespace vx {

namespace {
// Key field shared by the list and the equipment table.
const QString kIdRsr = QStringLiteral("ID_RSR");
} // namespace

void TfrmRejestr::acEksportExecute() {
    if (!acEksport->isEnabled()) return;
    // A copy of the list as shown is written, so the worker never reads the live table; the count
    // for the message is taken now.
    std::shared_ptr<MemTable> lista = exchange::kopiaListy(*FModel->table());
    const QString ile = liczbaSlupow(lista->recordCount());
    exchange::eksportuj(
        FZadania, exchange::Format::Csv, QStringLiteral("Rejestr słupów"),
        [lista](const QString& path) { exchange::zapiszPlik(path, rejestrCsv(*lista)); },
        [ile](const QString& path) { return QStringLiteral("Zapisano %1 do pliku %2").arg(ile, path); });
}

void TfrmRejestr::acEksportXlsxExecute() {
    if (!acEksportXlsx->isEnabled()) return;
    std::shared_ptr<MemTable> lista = exchange::kopiaListy(*FModel->table());
    const QString ile = liczbaSlupow(lista->recordCount());
    IMRejestrPtr model = FIMRejestr;
    // The instance number is sent to the server as text.
    const QString tenant = QString::number(IDInstance);
    exchange::eksportuj(
        FZadania, exchange::Format::Xlsx, QStringLiteral("Rejestr słupów"),
        [lista, model, tenant](const QString& path) {
            // The equipment of the columns listed, the sheet beside theirs.
            MemTable wszystko(QStringLiteral("mtWyposazenie"));
            // Fetched on the worker; without a result the equipment table stays closed.
            if (TFDJSONDataSetsPtr b = klient(model).GetWyposazenie(tenant))
                model->UpdateDataSet(b.get(), wszystko);
            QSet<int> slupy;
            const int id = lista->fieldIndex(kIdRsr);
            for (int i = 0; i < lista->recordCount(); ++i)
                slupy.insert(lista->record(i).value(id).toInt());
            const int rsr = wszystko.fieldIndex(kIdRsr);
            // Only equipment of the listed columns is kept; a closed table, or one without ID_RSR,
            // goes to the workbook unfiltered.
            if (wszystko.isOpen() && rsr >= 0)
                wszystko.setFilter(
                    [slupy, rsr](const RecordView& r) { return slupy.contains(r.value(rsr).toInt()); });
            wszystko.setFiltered(wszystko.isOpen() && rsr >= 0);
            exchange::writeRegisterWorkbook(path, *lista, wszystko);
        },
        [ile](const QString& path) {
            return QStringLiteral("Zapisano %1 z wyposażeniem do pliku %2").arg(ile, path);
        });
}

void TfrmRejestr::acImportExecute() {
    if (!acImport->isEnabled()) return;
    // The dialog is window-modal and shown without blocking; the form is its parent.
    auto* d = new exchange::ImportDialog(FServerMethodsClient, IDInstance, this);
    connect(d, &exchange::ImportDialog::zaimportowano, this, [this](const QList<int>& klucze) {
        exchange::zaznaczPoWczytaniu(FLista, klucze);
        // The imported rows are marked and the list reloads standing on the first key; an empty
        // list yields 0, so no particular column.
        Odswiezanie(klucze.value(0));
    });
    d->setWindowModality(Qt::WindowModal);
    d->show();
}

} // namespace vx
