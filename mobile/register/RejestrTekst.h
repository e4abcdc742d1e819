#pragma once
// The register's texts that need no window: the count of columns in words and the register list
// as a spreadsheet file. Shared by the screen and its tests.
#include "dataset/memtable.h"

#include <QByteArray>
#include <QString>

namespace vx {

// "1 słup", "3 słupy", "5 słupów".
QString liczbaSlupow(int aLiczba);
// The register list as a spreadsheet file: UTF-8 with BOM, semicolons, one row per visible record
// in list order after a header row. A text a spreadsheet would take for a formula is kept as text.
QByteArray rejestrCsv(const MemTable& aRejestr);

} // namespace vx
