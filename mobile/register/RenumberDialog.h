#pragma once
// Renumbering the listed columns from the register: the values' walk (przenumeruj) on a worker of the
// form's tasks, under a window-modal progress dialog whose "Przerwij" stops it before the next column.
#include "mobile/register/CMRejestr.h"

#include <QList>
#include <atomic>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace vx {

namespace ui {
class FormTasks;
}

// Starts the renumbering as a save of aZadania and returns its dialog (a child of aForma, deleted when
// the run ends). aKoniec runs on the UI thread when the run ends, however it ends, before the columns
// that failed (or the failure) are reported. Setting *aPrzerwij stops the run before the next column.
QProgressDialog* przenumerujZPostepem(QWidget* aForma, ui::FormTasks* aZadania, const IMRejestrPtr& aModel,
                                      const QList<int>& aKlucze, std::shared_ptr<std::atomic<bool>> aPrzerwij,
                                      std::function<void()> aKoniec);

} // namespace vx
