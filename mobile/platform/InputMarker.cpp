#include "mobile/platform/InputMarker.h"

#include <QEvent>

namespace vx::ui {

namespace {
class Marker : public QWidget {
public:
    Marker(QWidget* parent, QWidget* input) : QWidget(parent), m_input(input) {
        setObjectName(kMarkerPrefix + input->objectName());
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0xA5, 0x2A, 0x2A));
        setPalette(pal);
        setProperty("tag", 100);
        input->installEventFilter(this);
        // The marker lives with the form but means nothing once its input is gone.
        connect(input, &QObject::destroyed, this, &QObject::deleteLater);
        follow();
        raise();
        setVisible(input->isVisible());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_input) {
            switch (e->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                follow();
                break;
            case QEvent::Show:
                follow();
                show();
                raise();
                break;
            case QEvent::Hide:
                hide();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    void follow() {
        const QPoint bottomLeft =
            m_input->mapTo(parentWidget(), QPoint(0, m_input->height() - kMarkerHeight));
        setGeometry(bottomLeft.x(), bottomLeft.y(), m_input->width(), kMarkerHeight);
    }
    QWidget* m_input;
};
} // namespace

QWidget* markerOf(QWidget* parent, QWidget* input) {
    if (!parent || !input) return nullptr;
    return parent->findChild<QWidget*>(kMarkerPrefix + input->objectName(), Qt::FindDirectChildrenOnly);
}

void markInput(QWidget* parent, QWidget* input) {
    if (!parent || !input || markerOf(parent, input)) return;
    new Marker(parent, input);
}

void unmarkInput(QWidget* parent, QWidget* input) {
    if (QWidget* m = markerOf(parent, input)) {
        m->setObjectName(QString()); // gone for lookups at once, freed when safe
        m->hide();
        m->deleteLater();
    }
}

} // namespace vx::ui
