#pragma once
// An animated activity indicator placed centred on the widget it belongs to. It follows the
// widget's size and stays on top of its siblings.
#include <QWidget>

class QTimer;

namespace vx::ui {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* owner, int size = 100);
    bool isSpinning() const;
    void stop();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recentre();
    QTimer* m_timer;
    int m_step = 0;
};

} // namespace vx::ui
