#pragma once
// What is due on a column, most urgent first; also the colour of its marker on the map (red,
// orange, green, grey) and of a cluster holding it (the most urgent of its columns).
#include <QDate>

namespace vx::map {

enum class DueState { Overdue = 0, DueWithinWeek = 1, Fine = 2, NotScheduled = 3 };

// From the date the next inspection is due: past it, due within the coming seven days (today
// included), later, or none planned (a null date).
inline DueState dueState(const QDate& nextDue, const QDate& today) {
    if (!nextDue.isValid()) return DueState::NotScheduled;
    if (nextDue < today) return DueState::Overdue;
    if (nextDue <= today.addDays(7)) return DueState::DueWithinWeek;
    return DueState::Fine;
}

} // namespace vx::map
