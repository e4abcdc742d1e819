#pragma once
// What a map page shows, read back through its channel, and where its elements are: for the
// tests that drive a map (the widget's and the screen's).
#include "mobile/map/MapView.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <optional>

namespace vx::map::test {

inline constexpr int kPageWait = 60000; // other developers' suites share the machine

inline std::optional<MapState> stateOf(MapView& view) {
    QSignalSpy spy(&view, &MapView::stateReported);
    view.requestState();
    if (!spy.wait(kPageWait)) return std::nullopt;
    return spy.first().first().value<MapState>();
}

// Waits until the page reports a state that satisfies `done` (moves settle after a paint);
// `last` gets the last one read.
template <class F> bool stateBecomes(MapView& view, F done, MapState* last = nullptr) {
    QDeadlineTimer deadline(kPageWait);
    while (!deadline.hasExpired()) {
        const auto s = stateOf(view);
        if (s && last) *last = *s;
        if (s && done(*s)) return true;
        QTest::qWait(50);
    }
    return false;
}

// The centre of the page's first element matching the selector, in the view's pixels; (-1, -1)
// when there is none. Test code only: no user data goes into the script.
inline QPoint centreOf(MapView& view, const QString& selector) {
    QPoint at(-1, -1);
    bool done = false;
    view.webView()->page()->runJavaScript(
        QStringLiteral(
            "(() => { const e = document.querySelector('%1'); if (!e) return [];"
            " const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; "
            "})()")
            .arg(selector),
        [&](const QVariant& v) {
            const QVariantList xy = v.toList();
            if (xy.size() == 2) at = QPoint(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
            done = true;
        });
    QTest::qWaitFor([&] { return done; }, kPageWait);
    return at;
}

} // namespace vx::map::test
