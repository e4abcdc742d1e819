/*
 * Starts QR label print-outs through the form's tasks. The helper's fetch step fills a byte array
 * from the model, and its result step passes those bytes to the model's OtworzWydrukQR.
 */
#include "mobile/register/LabelPrints.h"

#include "mobile/core/FNTabela.h"
#include "mobile/platform/FormTasks.h"

#include <functional>

namespace vx {

namespace {

void drukuj(ui::FormTasks* aZadania, IMRejestrPtr aModel, std::function<void(QByteArray&)> aPobierz) {
    aZadania->run(
        ui::Praca::Inna,
        [aPobierz] {
            QByteArray pdf;
            aPobierz(pdf);
            return pdf;
        },
        [aModel](const QByteArray& pdf) { aModel->OtworzWydrukQR(pdf); });
}

} // namespace

void drukujEtykieteQR(ui::FormTasks* aZadania, const IMRejestrPtr& aModel, int aIdRsr) {
    IMRejestrPtr model = aModel;
    // The tenant is read now and captured by value, so the fetch sends the tenant that was current
    // when the print-out was asked for.
    const int tenant = IDInstance;
    drukuj(aZadania, model,
           [model, tenant, aIdRsr](QByteArray& pdf) { model->PobierzWydrukQR(tenant, aIdRsr, pdf); });
}

void drukujEtykiety(ui::FormTasks* aZadania, const IMRejestrPtr& aModel, const QList<int>& aKlucze) {
    if (aKlucze.isEmpty()) return;
    // A list of exactly kMaxEtykiet keys still passes, while one more key is refused. The toast
    // names the count and nothing is fetched.
    if (aKlucze.size() > kMaxEtykiet) {
        aModel->Toast(
            QStringLiteral("Etykiety można wydrukować najwyżej dla %1 słupów naraz (na liście jest %2): "
                           "zawęź listę wyszukiwaniem")
                .arg(kMaxEtykiet)
                .arg(aKlucze.size()));
        return;
    }
    IMRejestrPtr model = aModel;
    const int tenant = IDInstance;
    drukuj(aZadania, model,
           [model, tenant, aKlucze](QByteArray& pdf) { model->PobierzEtykietyQR(tenant, aKlucze, pdf); });
}

} // namespace vx
