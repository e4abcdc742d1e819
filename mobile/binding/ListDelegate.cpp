/*
 * Paints the rows of a TableModel in a QListView. Header rows are a shaded band with bold text.
 * Other rows have an optional check box and thumbnail, a right-aligned accessory text, and a bold
 * main text above an optional detail line. All sizes scale by m_scale, which setRowHeight sets.
 * Decoded thumbnails are cached in m_thumbs. editorEvent lets the whole row toggle a checkable
 * item. prepareListView wires a view to the model and keeps the view's current row and the table's
 * current record in step both ways, with a shared flag so that neither direction echoes back.
 */
#include "mobile/binding/ListDelegate.h"

#include "mobile/binding/TableModel.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace vx::ui {

ListDelegate::ListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ListDelegate::setRowHeight(int designHeight, double scale) {
    m_scale = scale;
    // The fraction is dropped: 45 at scale 1.3 is 58.5, giving a 58-pixel row.
    m_height = int(std::trunc(designHeight * scale));
}

QSize ListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: a row is as wide as the list, whose texts elide (a list never scrolls
    // sideways, so the right-hand text stays in sight in a narrow window).
    return {0, m_height};
}

// Decoded thumbnails are kept by their bytes, so scrolling does not decode the same picture again.
QPixmap ListDelegate::thumbnail(const QVariant& value, int side) const {
    // A value that is already a pixmap is returned as it is, without scaling or caching.
    if (value.typeId() == QMetaType::QPixmap) return value.value<QPixmap>();
    const QByteArray bytes = value.toByteArray();
    if (bytes.isEmpty()) return {};
    // The side is part of the key, so the same bytes at another row height are decoded and cached
    // again.
    const size_t key = qHash(bytes, size_t(side));
    if (const QPixmap* hit = m_thumbs.object(key)) return *hit;
    QPixmap pixmap;
    ++m_decodes;
    // Bytes that are no picture are remembered as such too (an empty slot), not tried on every paint.
    if (pixmap.loadFromData(bytes))
        pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The cost is the pixmap's size in KiB at 4 bytes per pixel, at least 1: a 64x48 thumbnail
    // costs 64*48*4/1024 = 12. A failed decode caches a null pixmap at cost 1.
    m_thumbs.insert(key, new QPixmap(pixmap),
                    qMax<qsizetype>(1, pixmap.width() * pixmap.height() * 4 / 1024));
    return pixmap;
}

void ListDelegate::paintHeader(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    p->fillRect(option.rect, QColor(0xe4, 0xe9, 0xee));
    QFont f = option.font;
    f.setBold(true);
    p->setFont(f);
    p->setPen(QColor(0x2b, 0x3a, 0x47));
    const int pad = int(12 * m_scale);
    const QRect r = option.rect.adjusted(pad, 0, -pad, 0);
    p->drawText(
        r, Qt::AlignVCenter | Qt::AlignLeft,
        p->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
}

void ListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    if (index.data(HeaderRole).toBool()) {
        paintHeader(p, option, index);
        p->restore();
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Text and icon are cleared so the style draws only the background and selection; the delegate
    // draws the content itself.
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, widget); // background and selection

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor textColor =
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor detailColor = textColor;
    // Detail and accessory texts use the text colour at 65% opacity.
    detailColor.setAlphaF(0.65);

    const int pad = int(12 * m_scale);
    // The content area is inset by pad on each side and 6 scaled pixels top and bottom.
    QRect r = option.rect.adjusted(pad, int(6 * m_scale), -pad, -int(6 * m_scale));
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid()) {
        const int side = int(22 * m_scale);
        // The box is centred vertically in the content area; the half-pixel offset and side - 1
        // keep the outline inside side pixels.
        const QRectF box(r.left() + 0.5, r.center().y() - side / 2 + 0.5, side - 1, side - 1);
        const bool on = check.toInt() == Qt::Checked;
        const QColor accent(0x2a, 0x6f, 0x97);
        p->setRenderHint(QPainter::Antialiasing);
        // The outline is white on a selected row, accent when checked, and grey otherwise.
        p->setPen(QPen(selected ? QColor(Qt::white) : on ? accent : QColor(0x8a, 0x9b, 0xa8), 1.5 * m_scale));
        p->setBrush(on ? accent : QColor(Qt::white));
        p->drawRoundedRect(box, 4 * m_scale, 4 * m_scale);
        if (on) {
            QPainterPath tick;
            // The tick's points are fractions of the box, so its shape keeps at any scale.
            tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.71);
            tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.31);
            p->setPen(QPen(Qt::white, 2.4 * m_scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->setBrush(Qt::NoBrush);
            p->drawPath(tick);
        }
        r.setLeft(int(box.right()) + pad);
    }
    if (m_thumbnail) {
        // The slot is a square as tall as the content area: an 84-pixel row at scale 1.5 gives 84
        // - 2*9 = 66.
        const int side = r.height();
        const QRect slot(r.left(), r.top(), side, side);
        const QPixmap pix = thumbnail(index.data(ThumbnailRole), side);
        if (pix.isNull()) {
            p->fillRect(slot, QColor(0xdd, 0xe2, 0xe7));
        } else {
            const QSize s = pix.size();
            // The scaled pixmap keeps its aspect ratio, so it is centred in the slot along its
            // shorter side.
            p->drawPixmap(slot.left() + (side - s.width()) / 2, slot.top() + (side - s.height()) / 2, pix);
        }
        r.setLeft(slot.right() + pad);
    }

    const QString accessory = index.data(AccessoryRole).toString();
    if (!accessory.isEmpty()) {
        // The accessory takes at most a third of the remaining width: with 300 pixels left and a
        // 150-pixel text plus an 18-pixel pad, min(100, 168) gives 100, and the text elides.
        const int w = qMin(r.width() / 3, p->fontMetrics().horizontalAdvance(accessory) + pad);
        const QRect ar(r.right() - w, r.top(), w, r.height());
        p->setPen(detailColor);
        p->setFont(option.font);
        p->drawText(ar, Qt::AlignVCenter | Qt::AlignRight,
                    p->fontMetrics().elidedText(accessory, Qt::ElideRight, ar.width()));
        r.setRight(ar.left() - pad);
    }

    const QString detail = index.data(DetailRole).toString();
    QFont top = option.font;
    top.setBold(true);
    p->setFont(top);
    p->setPen(textColor);
    // With a detail line, the main text sits at the bottom of the top half and the detail at the
    // top of the bottom half, so the two meet at the middle.
    const QRect textRect = detail.isEmpty() ? r : QRect(r.left(), r.top(), r.width(), r.height() / 2);
    p->drawText(textRect, Qt::AlignLeft | (detail.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom),
                p->fontMetrics().elidedText(index.data(TextRole).toString(), Qt::ElideRight, r.width()));
    if (!detail.isEmpty()) {
        p->setFont(option.font);
        p->setPen(detailColor);
        // The bottom half takes the odd pixel of an odd height.
        const QRect dr(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2);
        p->drawText(dr, Qt::AlignLeft | Qt::AlignTop,
                    p->fontMetrics().elidedText(detail, Qt::ElideRight, r.width()));
    }
    p->restore();
}

bool ListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    // Rows without a check state get the standard handling.
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !index.data(Qt::CheckStateRole).isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A touch-sized target: the whole row toggles its check, not only the small box.
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release outside the row or with another button is not handled.
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The toggle goes through the model, and the event counts as handled only when setData
        // accepts it.
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    case QEvent::MouseButtonDblClick:
        return true; // a double click is two toggles, not an activation
    default:
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
}

void prepareListView(QListView* view, TableModel* model, ListDelegate* delegate) {
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // texts are elided, never wider
    // Shared by both directions' lambdas, so the flag lives as long as the connections that use
    // it.
    auto following = std::make_shared<bool>(false);             // the view is being set from the table
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, model,
                     [model, following](const QModelIndex& current) {
                         // The user's row becomes the table's current record, except while the
                         // view is being set from the table.
                         if (!*following) model->makeCurrent(current);
                     });
    // And back: the row the table makes current (after a load, a locate, an append) is the one
    // the list shows selected, so what the user sees selected is what row actions act on. Done
    // once the table's change is complete (queued), never in the middle of one.
    auto follow = [view, model, following] {
        QMetaObject::invokeMethod(
            view,
            [view, model, following] {
                const QModelIndex current = model->index(model->currentRow());
                // The view already shows the table's row, so nothing is set and no selection
                // signal is raised.
                if (current == view->currentIndex() &&
                    (!current.isValid() || view->selectionModel()->isSelected(current)))
                    return;
                *following = true;
                if (current.isValid())
                    view->setCurrentIndex(current);
                else
                    view->selectionModel()->clear();
                *following = false;
            },
            Qt::QueuedConnection);
    };
    // A load or reset moves the view the same way as a change of the current record.
    QObject::connect(model, &TableModel::currentRecordChanged, view, follow);
    QObject::connect(model, &QAbstractItemModel::modelReset, view, follow);
}

} // namespace vx::ui
