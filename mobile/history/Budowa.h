#pragma once
// The pieces the history's forms are built of, in the look of the other screens' layouts: a
// frame of a style role, a button that follows its action.
#include "mobile/platform/FormTasks.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QToolButton>

namespace vx::historia::budowa {

inline QFrame* rama(const char* aRola, QBoxLayout* aUklad, int aMargines = 8) {
    auto* f = new QFrame;
    f->setProperty("role", QString::fromLatin1(aRola));
    aUklad->setContentsMargins(aMargines, aMargines / 2 + 2, aMargines, aMargines / 2 + 2);
    aUklad->setSpacing(8);
    f->setLayout(aUklad);
    return f;
}

inline QToolButton* przycisk(QAction* aAkcja, const char* aRola) {
    auto* b = new QToolButton;
    b->setDefaultAction(aAkcja);
    b->setToolButtonStyle(aAkcja->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    b->setProperty("role", QString::fromLatin1(aRola));
    return b;
}

} // namespace vx::historia::budowa
