/*
 * Creates a shared cursor that holds a busy indicator on its sender widget. Closing it stops the
 * indicator, schedules its deletion and clears the guarded pointer.
 */
#include "mobile/server/CASCursor.h"

#include "mobile/platform/BusyIndicator.h"

namespace vx {

IASCursorPtr TASCursor::ASCursor(QWidget* aSender) {
    auto c = std::make_shared<TASCursor>();
    c->FSender = aSender;
    c->FAniIndicator = new ui::BusyIndicator(aSender);
    return c;
}

void TASCursor::ASCursorClose() {
    if (!FAniIndicator) return;
    FAniIndicator->stop();
    FAniIndicator->deleteLater();
    FAniIndicator.clear();
}

} // namespace vx
