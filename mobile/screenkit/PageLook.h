#pragma once
// The one look of a screen's pages, decided here and nowhere else: the tool bar over a list, the
// edit and view pages' fields, the buttons under a page and the GPS fields. A screen keeps its
// widgets (names, actions, tests) and calls these once from its constructor; they place, order
// and style what the .ui file made.
#include <QList>

class QAbstractButton;
class QAction;
class QDoubleSpinBox;
class QFrame;
class QLineEdit;
class QToolButton;
class QWidget;

namespace vx::ui {

// What a list page's tool bar holds, each optional.
struct ListBar {
    QAbstractButton* refresh = nullptr;
    QLineEdit* search = nullptr;
    // A button that searches without the pause: the box searches by itself, the button goes.
    QAbstractButton* searchNow = nullptr;
    QList<QWidget*> tools; // the screen's own, in their order, between the box and `add`
    QAbstractButton* add = nullptr;
};

// One bar at the top of `page`, white under the title: refresh, the search box taking the width,
// the screen's tools, add last; refresh and add as the kit's dark icons with their texts as tool
// tips. A bar the buttons already sat in is reused; a frame they leave empty is hidden.
QFrame* listToolBar(QWidget* page, const ListBar& bar);

// One of a bar's tools (`ListBar::tools`) built in code: the action's button as the kit's dark
// icon `icon`, the action's text as its tool tip; it follows the action (text, enabled, trigger).
QToolButton* barTool(QWidget* parent, const char* name, QAction* action, int icon);

// The fields of an edit or view page: each caption left of its field (every caption column of the
// page as wide as its widest caption), headings, expanders and frames across the width; frames
// holding captions get the same layout. Pages already laid out in columns keep theirs.
void fieldsLeft(QWidget* fields);

// The buttons under a page: "Anuluj" right beside "Zapisz", both at the right end, "Anuluj" in the
// plain (secondary) style beside the coloured one.
void cancelBesideOk(QAbstractButton* cancel, QAbstractButton* ok);

// A GPS pair as the register's edit page has it: six decimals, right-aligned, the ranges of a
// position.
void gpsFields(QDoubleSpinBox* north, QDoubleSpinBox* east);

} // namespace vx::ui
