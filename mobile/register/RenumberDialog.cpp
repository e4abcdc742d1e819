/*
 * Shows a progress dialog and runs the renumbering as a save task, with the worker step walking
 * the keys through przenumeruj. Progress is posted to the dialog as the walk goes. The result and
 * failure steps both call koniec, which deletes the dialog before running aKoniec.
 */
#include "mobile/register/RenumberDialog.h"

#include "mobile/platform/FormTasks.h"
#include "mobile/register/Numeracja.h"
#include "mobile/register/RejestrTekst.h"

#include <QPointer>
#include <QProgressDialog>

namespace vx {

QProgressDialog* przenumerujZPostepem(QWidget* aForma, ui::FormTasks* aZadania, const IMRejestrPtr& aModel,
                                      const QList<int>& aKlucze, std::shared_ptr<std::atomic<bool>> aPrzerwij,
                                      std::function<void()> aKoniec) {
    auto* dialog = new QProgressDialog(QStringLiteral("Numerowanie słupów…"), QStringLiteral("Przerwij"), 0,
                                       int(aKlucze.size()), aForma);
    dialog->setObjectName(QStringLiteral("dlgNumeracja"));
    dialog->setWindowTitle(QStringLiteral("Numerowanie słupów"));
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog neither closes nor resets at its maximum, so it stays until koniec deletes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    // Cancelling only sets the shared flag, so the column in progress finishes before the walk
    // stops.
    QObject::connect(dialog, &QProgressDialog::canceled, aForma, [aPrzerwij] { *aPrzerwij = true; });
    dialog->setValue(0);
    dialog->show();

    // This guarded pointer makes progress posted after the dialog's deletion find null and do
    // nothing.
    const QPointer<QObject> postep(dialog);
    // The step gives about a hundred updates: 250 keys give step 2, and 50 keys give step 1.
    const int krok = std::max<int>(1, int(aKlucze.size()) / 100);
    auto koniec = [postep, aKoniec] {
        if (postep) postep->deleteLater();
        aKoniec();
    };
    IMRejestrPtr model = aModel;
    aZadania->run(
        ui::Praca::Zapis,
        [model, keys = aKlucze, aPrzerwij, postep, krok] {
            auto slup = [model](int id) {
                TPolaRSR p;
                model->WczytajRSR(id, p);
                // A loaded record whose key differs from the one asked for counts as unchanged and
                // is not renumbered.
                return p.ID_RSR == id && model->PrzenumerujRSR(p);
            };
            return przenumeruj(
                keys, slup, *aPrzerwij,
                [postep](int gotowe) {
                    ui::postToUi(postep, [postep, gotowe] {
                        if (auto* d = qobject_cast<QProgressDialog*>(postep.data())) d->setValue(gotowe);
                    });
                },
                krok);
        },
        [model, koniec](const WynikNumeracji& w) {
            koniec();
            if (!w.bledy.isEmpty())
                model->Toast(QStringLiteral("Nie przenumerowano %1:\n%2")
                                 .arg(liczbaSlupow(int(w.bledy.size())), w.bledy.mid(0, 10).join(u'\n')));
        },
        [model, koniec](const QString& message) {
            koniec();
            model->Toast(message);
        });
    return dialog;
}

} // namespace vx
