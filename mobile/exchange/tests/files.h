#pragma once
// What the exchange tests make and read as a person's tools would: a text saved by a Polish
// spreadsheet as "CSV" (Windows-1250), and a workbook as openpyxl reads it.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vx::exchange::testfiles {

// The text in Windows-1250 (ASCII and the Polish letters; anything else becomes '?').
QByteArray cp1250(const QString& s);

// A workbook as openpyxl reads it: per sheet "# name frozen-cell wide-first-column", then each
// row's cells joined by '|' (numbers N…, dates D…, line breaks as '/'). `error` gets the reader's
// complaint when it could not read the file (then the list is empty).
QStringList readXlsx(const QString& file, QString* error);

} // namespace vx::exchange::testfiles
