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
        // The input moves also when a container between it and the parent moves (a page that
        // scrolls), so the marker watches the whole chain.
        for (QWidget* w = input; w && w != parent; w = w->parentWidget())
            w->installEventFilter(this);
        // The marker lives with the form but means nothing once its input is gone.
        connect(input, &QObject::destroyed, this, &QObject::deleteLater);
        follow();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Show:
            if (watched == m_input) {
                follow();
                raise();
            }
            break;
        case QEvent::Hide:
            if (watched == m_input) hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Over the input's bottom edge, cut to what its containers show of it (a page scrolled so far
    // that the edge is out of sight shows no marker).
    void follow() {
        QWidget* parent = parentWidget();
        QRect seen(m_input->mapTo(parent, QPoint(0, 0)), m_input->size());
        for (QWidget* w = m_input->parentWidget(); w && w != parent; w = w->parentWidget())
            seen &= QRect(w->mapTo(parent, QPoint(0, 0)), w->size());
        const QRect bar = QRect(m_input->mapTo(parent, QPoint(0, m_input->height() - kMarkerHeight)),
                                QSize(m_input->width(), kMarkerHeight)) &
                          seen;
        if (!bar.isEmpty()) setGeometry(bar);
        setVisible(!bar.isEmpty() && m_input->isVisible());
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
