#include "mobile/start/FMStartCzesc.h"

#include <QLineEdit>

namespace vx {

TCzescStartu::TCzescStartu(QWidget* parent) : QWidget(parent) {
    // A subclass of QWidget paints the style sheet's background only when asked to, and the
    // pages must look as the plain page widgets they stand in for.
    setAttribute(Qt::WA_StyledBackground);
}

void TCzescStartu::kasujAlerty(std::initializer_list<QWidget*> aPola) {
    for (QWidget* pole : aPola)
        F.serwis->KasujAlert(window(), pole);
}

void TCzescStartu::odmowPola(QLineEdit* aPole, const QString& aKomunikat, bool aFokus) {
    if (aFokus) aPole->setFocus();
    F.serwis->WstawAlert(window(), aPole);
    F.serwis->Toast(aKomunikat);
}

} // namespace vx
