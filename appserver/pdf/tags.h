#pragma once
// The QR tag texts printed on labels and read back by the scanner:
//   column:   "R" + tenant + "-" + ID_RSR
//   position: "W" + tenant + "-" + ID_RSR + "-" + ID_LWP + "-" + ID_KWP
// Every number takes exactly four decimal digits at a fixed position, so the reader can cut the
// text without separators mattering.
#include <QString>

namespace vx::pdf {

inline constexpr int kMaxTagKey = 9999;

// Throw vx::Error (Polish message naming the field) when a key is negative or above 9999: a wider
// number would shift every later field and the scanner would read another record.
QString columnTag(int idInst, int idRsr);
QString positionTag(int idInst, int idRsr, int idLwp, int idKwp);

} // namespace vx::pdf
