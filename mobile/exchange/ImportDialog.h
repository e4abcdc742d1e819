#pragma once
// "Importuj z pliku…": a spreadsheet's CSV brought into the firm's register (columns) or onto its
// columns' equipment. The file is read, its kind, encoding, separator and header mapping guessed
// (each can be changed), every row checked against the firm and by the server's dry run, and the
// result shown before anything is written: the rows with every problem on its cell, the problems
// by line, the summary. "Importuj" then writes in one server call: all or nothing, or only the
// valid rows when the user asked for that.
//
// Everything that reads the file or talks to the server runs on a worker (the dialog's tasks);
// a preview of a large file shows its progress and can be stopped with "Anuluj". A failed import
// leaves the dialog, its choices and its mapping as they were.
#include "mobile/exchange/preview.h"
#include "mobile/platform/FormTasks.h"

#include <QDialog>
#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;
class QTableWidget;
class QTimer;

namespace vx {
class TServerMethodsClient;
}

namespace vx::exchange {

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    ImportDialog(TServerMethodsClient* client, int tenant, QWidget* parent = nullptr);
    ~ImportDialog() override;

    // Reads the file and previews it (also what "Wybierz…" does with the chosen file).
    void otworzPlik(const QString& path);
    // Gives the file column a field (a field another column had is taken from it) and previews again.
    void przypisz(int kolumna, Target cel);

    ImportPreview* podglad() const { return FPodglad; }
    ui::FormTasks* zadania() const { return FZadania; }
    bool gotowy() const { return FGotowy; } // a preview of the file as chosen is shown
    void reject() override;                 // Esc and "Zamknij": a running preview is stopped first

    QLineEdit* edPlik;
    QPushButton *btnWybierz, *btnImportuj, *btnAnuluj, *btnZamknij;
    QComboBox *cbRodzaj, *cbKodowanie, *cbSeparator;
    QLabel *labWykryte, *labPodsumowanie;
    QTableWidget* tblMapowanie;
    QTableView* tvPodglad;
    QListWidget* lwProblemy;
    QCheckBox *chTylkoPoprawne, *chDodajKarty;
    QProgressBar* pbPostep;

signals:
    // The import was written: the keys of the file's records (of columns; none for equipment).
    void zaimportowano(const QList<int>& klucze);

private:
    enum class Zmiana { Plik, Rodzaj, Mapowanie };
    void przelicz(Zmiana zmiana);
    void pokazMapowanie();
    void odswiezStan();
    void importuj();
    void wybierzPlik();

    TServerMethodsClient* FClient; // not owned; lives as long as the main window
    int FTenant;
    ui::FormTasks* FZadania;
    ImportPreview* FPodglad;
    QTimer* FPostepTimer;
    bool FGotowy = false;
    bool FPomin = false; // the controls are being filled, not changed by the user
    Encoding FKodowanie = Encoding::Auto;
    QChar FSeparator;
    ImportPreview::Setup FUstawienia; // the file as read and the choices made on it
    // The firm as the last preview read it: the register, and for equipment the catalogue and the
    // equipment too (null until loaded; dropped after a write).
    std::shared_ptr<const ImportPreview::Firm> FFirma;
    bool FFirmaZWyposazeniem = false;
    std::shared_ptr<std::atomic_bool> FPrzerwij;
    std::shared_ptr<std::atomic_int> FZrobione, FWszystkie;
};

} // namespace vx::exchange
