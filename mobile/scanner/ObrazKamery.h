#pragma once
// The camera's picture on the scanner page: the latest frame fitted into the widget, a 150 × 150
// aiming frame in the centre with a red line sweeping up and down inside it while scanning, and
// a small half-transparent camera mark at the top left.
#include <QIcon>
#include <QImage>
#include <QWidget>

class QVariantAnimation;

namespace vx {

class TObrazKamery : public QWidget {
    Q_OBJECT
public:
    explicit TObrazKamery(QWidget* parent = nullptr);

    void setObraz(const QImage& aObraz); // the frame shown; a null image clears the picture
    const QImage& obraz() const { return FObraz; }

    void startLinia(); // the line's animation
    void stopLinia();
    bool liniaBiegnie() const;
    // The line's place inside the aiming frame: 0 its top, 1 its lower edge.
    double pozycjaLinii() const { return FLinia; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FObraz;
    QIcon FZnak;
    QVariantAnimation* FAnimacja;
    double FLinia = 0.9;
};

} // namespace vx
