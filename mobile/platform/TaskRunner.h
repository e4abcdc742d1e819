#pragma once
// The one task runner of the screens: work runs on the thread pool, and its result or the message
// of its error comes back on the UI thread — unless the owning form is gone by then.
#include "dataset/errors.h"
#include "mobile/platform/UiThread.h"

#include <QThreadPool>
#include <exception>
#include <memory>
#include <type_traits>

namespace vx::ui {

// Message for an error that carries no text of ours.
inline QString unexpectedErrorText(const char* what) {
    return QStringLiteral("Nieoczekiwany błąd: %1").arg(QString::fromLocal8Bit(what));
}

template <typename Work, typename Done, typename Fail>
void runTask(QObject* owner, Work work, Done done, Fail fail) {
    const QPointer<QObject> guard(owner);
    QThreadPool::globalInstance()->start(
        [guard, work = std::move(work), done = std::move(done), fail = std::move(fail)]() mutable {
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
                    work();
                    postToUi(guard, [done = std::move(done)]() mutable { done(); });
                } else {
                    // Shared so that move-only results fit the copyable hand-off.
                    auto result = std::make_shared<std::invoke_result_t<Work>>(work());
                    postToUi(guard, [done = std::move(done), result]() mutable { done(std::move(*result)); });
                }
            } catch (const Error& e) {
                postToUi(guard, [fail, m = e.message()]() mutable { fail(m); });
            } catch (const std::exception& e) {
                postToUi(guard, [fail, m = unexpectedErrorText(e.what())]() mutable { fail(m); });
            } catch (...) {
                postToUi(guard, [fail, m = unexpectedErrorText("?")]() mutable { fail(m); });
            }
        });
}

} // namespace vx::ui
