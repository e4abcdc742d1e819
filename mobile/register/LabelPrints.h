#pragma once
// The register's QR label print-outs: fetched from the server on a worker of the form's tasks and
// opened as a PDF. A print-out does not hold the form up: a second one asked for meanwhile follows.
#include "mobile/register/CMRejestr.h"

#include <QList>

namespace vx {

namespace ui {
class FormTasks;
}

// The most columns one label sheet takes (the server's limit: a tag holds keys up to 9999).
inline constexpr int kMaxEtykiet = 10000;

// The label of one column.
void drukujEtykieteQR(ui::FormTasks* aZadania, const IMRejestrPtr& aModel, int aIdRsr);
// The labels of the listed columns on one sheet; more than kMaxEtykiet are refused with a message.
void drukujEtykiety(ui::FormTasks* aZadania, const IMRejestrPtr& aModel, const QList<int>& aKlucze);

} // namespace vx
