#pragma once
// Draws the list items of the screens from a TableModel's appearance roles: the text on top, the
// detail below it, the accessory text on the right, an optional thumbnail slot on the left, and
// the group header rows as a band, and a check box on the left of a checkable model's rows (a click
// on the row toggles it). Every row has the same height (the view can then lay out a
// hundred thousand rows without asking each one: see prepareListView).
#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>

class QListView;

namespace vx::ui {

class TableModel;

class ListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ListDelegate(QObject* parent = nullptr);

    // Height of every row at design size; the display scale multiplies it.
    void setRowHeight(int designHeight, double scale = 1.0);
    int rowHeight() const { return m_height; }
    // Reserves the square thumbnail slot on the left (the attachments' pictures).
    void setThumbnailSlot(bool on) { m_thumbnail = on; }
    bool thumbnailSlot() const { return m_thumbnail; }
    // Thumbnails decoded so far. Each picture is decoded once and kept (up to 64 MB of pixels, so a
    // list of thousands of thumbnails scrolls without decoding one again).
    int thumbnailDecodes() const { return m_decodes; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QPixmap thumbnail(const QVariant& value, int side) const;
    int m_height = 65;
    double m_scale = 1.0;
    bool m_thumbnail = false;
    mutable QCache<size_t, QPixmap> m_thumbs{64 * 1024}; // cost: kilobytes of pixels
    mutable int m_decodes = 0;
};

// Sets the view up for a screen list: the model, the delegate, uniform row heights, single
// selection, no horizontal scrolling; selecting a row makes it the table's current record, and
// the table's current record is the row shown selected.
void prepareListView(QListView* view, TableModel* model, ListDelegate* delegate);

} // namespace vx::ui
