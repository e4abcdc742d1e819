/*
 * Lays out a bar's items in rows packed to the right, and starts a new row when the next item
 * would pass the width. arrange() does the work for both heightForWidth(), which only measures,
 * and setGeometry(), which also places each item. Because both go through one pass, the height
 * reported for a width matches what placing at that width takes. The layout owns its items, and
 * the destructor frees each one still held. zawijanyPasek swaps a bar's existing layout for this
 * one and keeps its widgets, margins and spacing.
 */
#include "mobile/platform/FlowLayout.h"

#include <QWidget>

namespace vx::ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing) {}

// takeAt(0) gives null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // An index out of range gives null instead of failing; the destructor's loop relies on that to
    // stop.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    // Measures only: a rect of the given width and zero height, with placing off, returns the
    // height all rows need.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // Width and height are each the largest minimum of any shown item, so the bar may shrink to
    // its widest item, which then stands alone on a row.
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        // shown++ counts the items seen so far, so spacing comes before every shown item but the
        // first: items 40 and 60 wide with spacing 8 give 108.
        width += item->sizeHint().width() + (shown++ ? m_spacing : 0);
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Items are placed inside rect less the margins; the height returned is not needed here.
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    QList<QLayoutItem*> row;
    int rowWidth = 0, rowHeight = 0, y = area.y();
    auto finishRow = [&] {
        // x starts where the row's total width ends flush with the right edge: in an area 300 wide
        // from 0, a row 108 wide starts at 192.
        int x = area.right() + 1 - rowWidth; // packed to the right
        for (QLayoutItem* item : row) {
            // Clipped exactly as when the row was built, so the steps taken here add up to the
            // width measured there.
            const QSize s = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
            // Each item is centred vertically in its row: a 20-high item in a 30-high row sits 5
            // lower.
            if (place) item->setGeometry(QRect(QPoint(x, y + (rowHeight - s.height()) / 2), s));
            x += s.width() + m_spacing;
        }
        // Spacing follows every row, the last one included; the final height takes it back.
        y += rowHeight + m_spacing;
        row.clear();
        rowWidth = rowHeight = 0;
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        // An item wider than the area is shrunk to the area's width, so it still fits on a row by
        // itself.
        const QSize s = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        const int needed = row.isEmpty() ? s.width() : rowWidth + m_spacing + s.width();
        // The first item of a row is always placed, even if it alone fills the width, so no row is
        // ever finished empty.
        if (!row.isEmpty() && needed > area.width()) finishRow();
        rowWidth = row.isEmpty() ? s.width() : rowWidth + m_spacing + s.width();
        rowHeight = qMax(rowHeight, s.height());
        row.append(item);
    }
    // The last row is still pending after the loop.
    if (!row.isEmpty()) finishRow();
    // Takes back the spacing after the last row; with no shown items y has not moved and nothing
    // is taken.
    const int used = y - area.y() - (y > area.y() ? m_spacing : 0);
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

// Only items that hold a widget are carried over; spacers and nested layouts are dropped.
void zawijanyPasek(QWidget* bar) {
    QLayout* old = bar->layout();
    QList<QWidget*> widgets;
    for (int i = 0; i < old->count(); ++i)
        if (QWidget* w = old->itemAt(i)->widget()) widgets << w;
    const QMargins margins = old->contentsMargins();
    const int spacing = old->spacing();
    // Deleting the layout leaves its widgets as bar's children, and frees bar so the FlowLayout
    // constructor can install itself on it.
    delete old;
    auto* flow = new FlowLayout(bar, spacing);
    flow->setContentsMargins(margins);
    for (QWidget* w : widgets)
        flow->addWidget(w);
}

} // namespace vx::ui
