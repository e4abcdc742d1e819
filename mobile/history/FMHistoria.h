#pragma once
// "Historia zmian" of one record (a column, an event, a catalogue card): when, who, what happened
// and for a change each field's old and new value, newest first; Enter shows one entry whole.
// The record's own screen opens it from its view page (dodajHistorie).
#include "mobile/history/FMWzorHistorii.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <QPointer>
#include <functional>

class QAction;
class QBoxLayout;
class QLabel;
class QListView;
class QPlainTextEdit;
class QStackedWidget;

namespace vx {

class TfrmHistoria : public TfrmWzorHistorii {
    Q_OBJECT
public:
    explicit TfrmHistoria(QWidget* parent = nullptr);

    // The record shown: its table code ("RSR"), key and the caption naming it.
    void ustawRekord(const QString& aKod, int aKlucz, const QString& aTytul);
    QString kod() const { return FKod; }
    int klucz() const { return FKlucz; }

    QListView* lista() const { return FWidokListy; }
    QPlainTextEdit* szczegoly() const { return FSzczegoly; }
    QLabel* pusto() const { return FPusto; }
    QWidget* strona() const;
    QWidget* stronaListy() const { return FStronaListy; }
    QWidget* stronaSzczegolow() const { return FStronaSzczegolow; }

    QAction* acView;

protected:
    void showEvent(QShowEvent* event) override;
    void MasterButtonClick() override;

private:
    void odswiez() override;
    void pokazSzczegoly();

    QStackedWidget* FStrony;
    QWidget *FStronaListy, *FStronaSzczegolow;
    QLabel *FTytul, *FPusto, *FNaglowekSzczegolow;
    QPlainTextEdit* FSzczegoly;
    QString FKod;
    int FKlucz = 0;
};

// The one history form while it is open; null otherwise.
extern TfrmHistoria* frmHistoria;

// Shows the history of the record (table code, key) in the history form, with a caption naming it.
void PokazHistorie(const TEkranKontekst& aKontekst, const QString& aKod, int aKlucz, const QString& aTytul);

// Adds "Historia zmian" to a view page: an action of the form (object name "acHistoria") and its
// button, placed in `aPasek` before its last button (the page's "Edycja"). `aRekord` answers the
// key shown (0: none) and the caption when triggered. The form binds the action's enabled state.
QAction* dodajHistorie(TfrmWzorFormHead* aForma, QBoxLayout* aPasek, const QString& aKod,
                       std::function<std::pair<int, QString>()> aRekord);

} // namespace vx
