#pragma once
// An action of a screen in one line: its object name (tests and the screenshot utility find it by
// that name), its text, what it does, and an optional icon. A child of the form, so what it does
// runs only while the form exists.
#include <QAction>
#include <QIcon>
#include <QString>
#include <type_traits>
#include <utility>

namespace vx::ui {

template <typename Handler>
requires std::is_invocable_v<Handler> QAction* akcja(QObject* form, const char* name, const QString& text,
                                                     Handler&& handler, const QIcon& icon = {}) {
    auto* a = new QAction(icon, text, form);
    a->setObjectName(QString::fromLatin1(name));
    QObject::connect(a, &QAction::triggered, form, std::forward<Handler>(handler));
    return a;
}

// An action whose handlers come later (or from a button that follows it).
inline QAction* akcja(QObject* form, const char* name, const QString& text, const QIcon& icon = {}) {
    auto* a = new QAction(icon, text, form);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace vx::ui
