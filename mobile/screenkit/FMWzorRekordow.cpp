#include "mobile/screenkit/FMWzorRekordow.h"

#include "mobile/platform/FormTasks.h"

#include <QAction>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <utility>

namespace vx {

TfrmWzorRekordow::TfrmWzorRekordow(QWidget* parent)
    : TfrmWzorFormHead(parent), FZadania(new ui::FormTasks(this)) {}

void TfrmWzorRekordow::ustawStrony(const Strony& aStrony) {
    FStrony = aStrony;
    if (FStrony.wstecz) connect(FStrony.wstecz, &QAction::enabledChanged, MasterButton, &QWidget::setEnabled);
}

QWidget* TfrmWzorRekordow::strona() const {
    return FStrony.stos ? FStrony.stos->currentWidget() : nullptr;
}

void TfrmWzorRekordow::MasterButtonClick() {
    if (FStrony.wstecz && !FStrony.wstecz->isEnabled()) return;
    QWidget* s = strona();
    if (s && s == FStrony.widok) {
        PokazStrone(FStrony.lista);
    } else if (s && s == FStrony.edycja) {
        if (FOper != TOper::opNone && !czyPorzucicEdycje()) return;
        const TOper oper = std::exchange(FOper, TOper::opNone);
        if (oper == TOper::opEdit)
            PokazStrone(FStrony.widok);
        else if (oper == TOper::opAppend)
            PokazStrone(FStrony.lista);
    } else if (QWidget* cel = s ? stronaPowrotu(s) : nullptr) {
        PokazStrone(cel);
    } else {
        close();
    }
}

void TfrmWzorRekordow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && FStrony.zapisz && strona() && strona() == FStrony.edycja &&
        (!FStrony.uwagi || focusWidget() != FStrony.uwagi)) {
        FStrony.zapisz->trigger();
        return;
    }
    TfrmWzorFormHead::keyPressEvent(event);
}

} // namespace vx
