#pragma once
// A busy indicator whose lifetime follows an interface reference. Releasing the last reference
// does not remove the indicator: callers close it first.
#include <QPointer>
#include <memory>

class QWidget;

namespace vx {
namespace ui {
class BusyIndicator;
}

class IASCursor {
public:
    virtual ~IASCursor() = default;
    virtual void ASCursorClose() = 0;
    virtual QWidget* Sender() const = 0;
    virtual void SetSender(QWidget* aSender) = 0;
};
using IASCursorPtr = std::shared_ptr<IASCursor>;

class TASCursor : public IASCursor {
public:
    // Creates the indicator on aSender (UI thread only).
    static IASCursorPtr ASCursor(QWidget* aSender);
    void ASCursorClose() override;
    QWidget* Sender() const override { return FSender; }
    void SetSender(QWidget* aSender) override { FSender = aSender; }
    bool isOpen() const { return !FAniIndicator.isNull(); }

private:
    QPointer<ui::BusyIndicator> FAniIndicator; // gone with its widget if the form closes first
    QPointer<QWidget> FSender;
};

} // namespace vx
