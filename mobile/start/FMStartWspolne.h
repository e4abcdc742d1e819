#pragma once
// Values the main window's sources share. Internal to the main window.
#include <QString>

namespace vx::start {

// The pause before the connection attempt signs in, and before the program ends.
inline constexpr int kPauseMs = 500;

} // namespace vx::start
