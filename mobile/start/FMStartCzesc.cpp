#include "mobile/start/FMStartCzesc.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

namespace vx {

TCzescStartu::TCzescStartu(QWidget* parent) : QWidget(parent) {
    // A subclass of QWidget paints the style sheet's background only when asked to, and the
    // pages must look as the plain page widgets they stand in for.
    setAttribute(Qt::WA_StyledBackground);
}

QAction* TCzescStartu::akcja(const char* aNazwa, const QString& aTekst, std::function<void()> aWykonaj) {
    auto* a = new QAction(aTekst, this);
    a->setObjectName(QString::fromLatin1(aNazwa));
    connect(a, &QAction::triggered, this, std::move(aWykonaj));
    return a;
}

void TCzescStartu::jednaSzerokosc(std::initializer_list<QLabel*> aEtykiety, double aSkala) {
    int width = 0;
    for (QLabel* l : aEtykiety) {
        l->setMinimumWidth(0);
        l->setMaximumWidth(QWIDGETSIZE_MAX);
        l->ensurePolished();
        width = qMax(width, l->sizeHint().width());
    }
    for (QLabel* l : aEtykiety)
        l->setFixedWidth(width + int(12 * aSkala));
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
