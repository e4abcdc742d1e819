/*
 * Reworks designer-made pages into the shared look: a list page's refresh, search, tools and add
 * controls move into one sub-bar row, buttons become icon tools, a field layout is rebuilt as a
 * QFormLayout of caption and field rows, Cancel goes beside OK at a row's right, and GPS spin
 * boxes get fixed precision and ranges. The helpers holder and takeOut find and remove a widget
 * from whichever nested layout holds it. The "role" property set throughout marks each widget's
 * part (tool, subbar, caption, heading, secondary).
 */
#include "mobile/screenkit/PageLook.h"

#include "mobile/platform/Icons.h"

#include <QAction>
#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

namespace vx::ui {

namespace {

// The layout under `layout` (itself included) that holds `w` as an item.
QLayout* holder(QLayout* layout, QWidget* w) {
    // Depth-first search; a widget or spacer item has no layout, so the recursion returns null
    // there.
    if (!layout) return nullptr;
    if (layout->indexOf(w) >= 0) return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = holder(layout->itemAt(i)->layout(), w)) return inner;
    return nullptr;
}

// Takes `w` out of the layout that holds it (the widget stays its parent's child).
QLayout* takeOut(QWidget* w) {
    QWidget* parent = w->parentWidget();
    QLayout* from = parent ? holder(parent->layout(), w) : nullptr;
    // removeWidget only detaches the item, so the widget can be added to another layout straight
    // away.
    if (from) from->removeWidget(w);
    return from;
}

void asIcon(QAbstractButton* button, const QIcon& icon, const QString& tip) {
    if (!button) return;
    // Mnemonic ampersands are dropped, so "&Odśwież" becomes "Odśwież" both as the fallback tip
    // and for comparing with the current tip.
    const QString text = button->text().remove(u'&');
    if (auto* tool = qobject_cast<QToolButton*>(button)) {
        // A tool button shows its action's icon whenever the action changes.
        if (QAction* action = tool->defaultAction())
            action->setIcon(icon);
        else
            tool->setIcon(icon);
        tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        button->setIcon(icon);
        button->setText(QString());
    }
    // A tip is written only when there is none or it just repeats the text, so a tip the screen
    // set itself is kept.
    if (button->toolTip().isEmpty() || button->toolTip() == text) {
        button->setToolTip(tip.isEmpty() ? text : tip);
        // A tool button takes its action's tip again whenever the action changes (enabled too).
        if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->defaultAction())
            tool->defaultAction()->setToolTip(button->toolTip());
    }
    button->setProperty("role", QStringLiteral("tool"));
}

bool hasVisibleChild(QWidget* w) {
    const auto children = w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // isHidden rather than isVisible counts children not explicitly hidden even while their
    // container is itself not shown.
    return std::any_of(children.begin(), children.end(), [](QWidget* c) { return !c->isHidden(); });
}

bool isCaption(QLayoutItem* item) {
    auto* label = qobject_cast<QLabel*>(item->widget());
    if (!label) return false;
    const QString role = label->property("role").toString();
    return role == u"caption" || role == u"group";
}

} // namespace

QFrame* listToolBar(QWidget* page, const ListBar& b) {
    // An existing bar is reused only when the first control already sits in a "subbar" frame, so a
    // second call adds no second bar.
    QWidget* first = b.refresh ? static_cast<QWidget*>(b.refresh) : b.search;
    auto* bar = first ? qobject_cast<QFrame*>(first->parentWidget()) : nullptr;
    if (bar && bar->property("role").toString() != u"subbar") bar = nullptr;
    if (!bar) {
        bar = new QFrame(page);
        bar->setObjectName(QStringLiteral("loPasekListy"));
        bar->setProperty("role", QStringLiteral("subbar"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(6, 4, 6, 4);
        // Only a page with a box layout gets the new bar inserted at its top; otherwise the bar is
        // just the page's child.
        if (auto* column = qobject_cast<QBoxLayout*>(page->layout())) {
            column->insertWidget(0, bar);
            // The bar and the list reach the page's edges, as on every list page.
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            for (QListView* list : page->findChildren<QListView*>())
                if (QLayout* around = holder(column, list)) around->setContentsMargins(0, 0, 0, 0);
        }
    }
    auto* row = qobject_cast<QBoxLayout*>(bar->layout());
    // Null when a reused bar carries a layout that is not a box layout; nothing is moved then.
    if (!row) return bar;

    // "&Odśwież" gets the tip "Odśwież (F5)"; a text already naming F5 passes an empty tip, so
    // asIcon falls back to the text.
    asIcon(b.refresh, ilDark(15),
           b.refresh && !b.refresh->text().contains(QStringLiteral("F5"))
               ? b.refresh->text().remove(u'&') + QStringLiteral(" (F5)")
               : QString());
    asIcon(b.add, ilDark(11), {});
    if (b.search) b.search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Add with what was put beside it (the export button shares its place).
    QWidget* add = b.add;
    // The exact-type test accepts only a plain QWidget container, not a subclass, and moves it
    // whole with its other contents.
    if (add && add->parentWidget() != page && add->parentWidget() != bar &&
        add->parentWidget()->metaObject() == &QWidget::staticMetaObject)
        add = add->parentWidget();

    QList<QWidget*> order;
    for (QWidget* w : {static_cast<QWidget*>(b.refresh), static_cast<QWidget*>(b.search)})
        if (w) order << w;
    order << b.tools;
    if (add) order << add;

    QList<QWidget*> left;
    for (QWidget* w : order) {
        // Former containers are remembered so the ones left empty can be hidden below.
        if (QWidget* parent = w->parentWidget(); parent && parent != page && parent != bar) left << parent;
        takeOut(w);
        row->addWidget(w); // shown again unless the screen had hidden it
    }
    if (b.searchNow) {
        b.searchNow->hide();
        if (QWidget* parent = b.searchNow->parentWidget(); parent && parent != page) left << parent;
    }
    for (QWidget* w : left)
        if (w != bar && !hasVisibleChild(w)) w->hide();
    return bar;
}

QToolButton* barTool(QWidget* parent, const char* name, QAction* action, int icon) {
    action->setIcon(ilDark(icon));
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // TabFocus lets the button be reached by Tab without a click taking focus from an input.
    b->setFocusPolicy(Qt::TabFocus);
    b->setProperty("role", QStringLiteral("tool"));
    return b;
}

void fieldsLeft(QWidget* fields) {
    QLayout* old = fields->layout();
    // No layout, or one already a QFormLayout, is left as is, so a second call changes nothing.
    if (!old || qobject_cast<QFormLayout*>(old)) return;
    // The items in reading order: a grid's by row, then column.
    struct Item {
        int row, column;
        QLayoutItem* item;
    };
    std::vector<Item> items;
    auto* grid = qobject_cast<QGridLayout*>(old);
    for (int i = 0; i < old->count(); ++i) {
        // In a box layout the index is the row and column stays 0, so order is kept; grid items at
        // (1,0), (0,1), (0,0) sort to (0,0), (0,1), (1,0).
        int row = i, column = 0, rows = 1, columns = 1;
        if (grid) grid->getItemPosition(i, &row, &column, &rows, &columns);
        items.push_back({row, column, old->itemAt(i)});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    // takeAt removes each item without deleting it; the list above now owns them until they go
    // into the new form.
    while (old->count() > 0)
        old->takeAt(0); // the items are ours now; each goes into the form below
    const QMargins margins = old->contentsMargins();
    const int spacing = old->spacing();
    // A widget holds only one layout, so the old one must go before the QFormLayout is created on
    // fields.
    delete old;

    auto* form = new QFormLayout(fields);
    form->setContentsMargins(margins);
    // A negative spacing means the old layout used the default, so the form keeps its own default
    // then.
    if (spacing >= 0) form->setVerticalSpacing(spacing);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto add = [form](QLayoutItem* item) {
        if (QWidget* w = item->widget()) {
            // The row spans both columns; the widget's wrapper item is freed because the form
            // makes its own.
            form->addRow(w);
            delete item;
        } else if (QLayout* l = item->layout()) {
            // A layout item is the layout itself, so it is handed over whole and not deleted.
            form->addRow(l);
        } else {
            form->addItem(item);
        }
    };
    for (size_t i = 0; i < items.size(); ++i) {
        QLayoutItem* item = items[i].item;
        // Pairs are a caption followed by a field that is neither a caption nor a spacer: for
        // caption A, caption B, edit, A stands alone and B pairs with the edit.
        const bool pair = isCaption(item) && i + 1 < items.size() && !isCaption(items[i + 1].item) &&
                          !items[i + 1].item->spacerItem();
        if (!pair) {
            // A lone label over the fields is the page's heading, in the one heading style.
            if (auto* label = qobject_cast<QLabel*>(item->widget());
                label && label->property("role").toString() == u"group")
                label->setProperty("role", QStringLiteral("heading"));
            add(item);
            continue;
        }
        auto* caption = static_cast<QLabel*>(item->widget());
        caption->setProperty("role", QStringLiteral("caption"));
        caption->setMinimumHeight(0);
        // The pre-increment consumes the field, so the loop skips it next time round.
        QLayoutItem* field = items[++i].item;
        if (QWidget* w = field->widget()) {
            // A one-line field: its caption stands level with its text.
            if (w->sizePolicy().verticalPolicy() != QSizePolicy::Expanding &&
                !(w->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag)) {
                caption->setMinimumHeight(w->sizeHint().height());
                caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            }
            form->addRow(caption, w);
            delete field;
        } else if (QLayout* l = field->layout()) {
            form->addRow(caption, l);
        }
        // Only the caption's wrapper item is freed; the label now belongs to the form row.
        delete item;
    }
}

void cancelBesideOk(QAbstractButton* cancel, QAbstractButton* ok) {
    QLayout* found = holder(ok->parentWidget()->layout(), ok);
    auto* row = qobject_cast<QBoxLayout*>(found);
    // When OK's holding layout is not a box layout, neither button moves.
    if (!row) return;
    takeOut(cancel);
    takeOut(ok);
    // Whatever else the bar holds stays at its left; the pair closes it at the right.
    bool stretch = false;
    for (int i = 0; i < row->count(); ++i)
        stretch = stretch || row->itemAt(i)->spacerItem();
    // A stretch is added only if the row has none, which pushes the pair to the row's right end.
    if (!stretch) row->addStretch(1);
    cancel->setProperty("role", QStringLiteral("secondary"));
    row->addWidget(cancel);
    row->addWidget(ok);
}

void gpsFields(QDoubleSpinBox* north, QDoubleSpinBox* east) {
    for (QDoubleSpinBox* field : {north, east}) {
        field->setDecimals(6);
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    }
    // Latitude is bounded to ±90 degrees and longitude to ±180.
    north->setRange(-90.0, 90.0);
    east->setRange(-180.0, 180.0);
}

} // namespace vx::ui
