#pragma once
// The full-size picture of an attachment: fitted to the window at first (and whenever the window
// changes size while fitted), zoomed with the buttons, Ctrl + wheel or Ctrl + plus / minus.
#include <QImage>
#include <QScrollArea>

class QLabel;

namespace vx {

class TImageViewer : public QScrollArea {
    Q_OBJECT
public:
    explicit TImageViewer(QWidget* parent = nullptr);

    void setImage(const QImage& image); // fitted
    const QImage& image() const { return m_image; }
    void clear();

    bool fitted() const { return m_fit; }
    double zoom() const { return m_zoom; } // shown pixels per picture pixel
    void fitToWindow();
    void zoomIn();
    void zoomOut();
    QLabel* canvas() const { return m_label; }

signals:
    void zoomChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show(double zoom);
    QImage m_image;
    QLabel* m_label;
    double m_zoom = 1.0;
    bool m_fit = true;
};

} // namespace vx
