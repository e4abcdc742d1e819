#pragma once
// The pieces the history's forms are built of, in the look of the other screens' layouts: a
// frame of a style role, a button that follows its action.
#include "mobile/screenkit/PageLook.h"
#include "mobile/screenkit/ScreenOpeners.h"

#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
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

// A list page: the kit's tool bar with the refresh button and `aNaglowek` (a search box or a
// title, taking the width), the list, and below it the note shown when the list is empty (hidden
// until then).
struct StronaListy {
    QWidget* strona;
    QVBoxLayout* uklad;
    QListView* lista;
    QLabel* pusto;
};
inline StronaListy stronaListy(QWidget* aNaglowek, QAction* aOdswiez, const char* aNazwaListy,
                               const QString& aPusto) {
    StronaListy s;
    s.strona = new QWidget;
    s.strona->setProperty("role", QStringLiteral("page"));
    s.uklad = new QVBoxLayout(s.strona);
    s.uklad->setContentsMargins(10, 10, 10, 10);
    auto* odswiez = przycisk(aOdswiez, "tool");
    s.uklad->addWidget(aNaglowek);
    s.uklad->addWidget(odswiez);
    aNaglowek->setSizePolicy(QSizePolicy::Expanding, aNaglowek->sizePolicy().verticalPolicy());
    auto* szukaj = qobject_cast<QLineEdit*>(aNaglowek);
    ui::listToolBar(s.strona, {.refresh = odswiez,
                               .search = szukaj,
                               .tools = szukaj ? QList<QWidget*>{} : QList<QWidget*>{aNaglowek}});
    s.lista = new QListView;
    s.lista->setObjectName(QString::fromLatin1(aNazwaListy));
    s.lista->setProperty("role", QStringLiteral("list"));
    s.uklad->addWidget(s.lista, 1);
    s.pusto = new QLabel(aPusto);
    s.pusto->setProperty("role", QStringLiteral("caption"));
    s.pusto->setAlignment(Qt::AlignCenter);
    s.pusto->hide();
    s.uklad->addWidget(s.pusto);
    return s;
}

} // namespace vx::historia::budowa
