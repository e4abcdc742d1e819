#pragma once
// A bar of buttons that wraps: the items stand in a row packed to the right, as a dialog's
// buttons do, and move on to a further row when the width runs out. So a bar with many buttons
// lets its window get narrow without cutting a button off; the bar grows in height instead.
#include <QLayout>
#include <QList>

namespace vx::ui {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override; // the widest item: the bar may get that narrow
    QSize sizeHint() const override;    // every item in one row
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool place) const; // the height the items take in rect
    QList<QLayoutItem*> m_items;
    int m_spacing;
};

// Makes the buttons of a bar laid out in a row (a designed layout) wrap: its layout becomes a
// FlowLayout with the same widgets, margins and spacing.
void zawijanyPasek(QWidget* bar);

} // namespace vx::ui
