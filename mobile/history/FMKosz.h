#pragma once
// "Kosz": what the firm deleted (columns, events, pictures and documents, catalogue cards), by whom
// and when and until when it is kept; "Przywróć" brings an item back whole, "Usuń trwale" erases it
// after a question. Owner and administrators only (the server refuses anyone else too).
#include "mobile/history/FMWzorHistorii.h"
#include "mobile/screenkit/ScreenOpeners.h"

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace vx {

class TfrmKosz : public TfrmWzorHistorii {
    Q_OBJECT
public:
    explicit TfrmKosz(QWidget* parent = nullptr);

    ui::RecordList* lista() const { return FLista; }
    QListView* widokListy() const { return FWidokListy; }
    QLineEdit* szukaj() const { return FSzukaj; }
    QLabel* pusto() const { return FPusto; }

    QAction *acPrzywroc, *acUsunTrwale;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void odswiez() override;
    void przywroc();
    void usunTrwale();

    QLineEdit* FSzukaj;
    QLabel* FPusto;
};

extern TfrmKosz* frmKosz;

// Opens the trash (the entry "Kosz").
void PokazKosz(const TEkranKontekst& aKontekst);

} // namespace vx
