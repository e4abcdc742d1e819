#pragma once
// The firm's data as files a spreadsheet opens: the register, its equipment, the events and the
// catalogue as sheets of one workbook, and each of them as CSV too (UTF-8 with BOM,
// ';', CRLF, what a Polish spreadsheet opens directly). Each reads its table by field name, so a
// table the client loaded and a table the server read serve alike:
//   register   NUMERID MIEJSCOWOSC ULICA TYP ZASILANIE NGPS EGPS DATAMTZ AKT UWAGI ID_RSR
//   equipment  NUMERID NAZWA KOD ILOSC JM NS UWAGI (one row per position, the column's number)
//   events     DATAOPER ZADANIE NAZWA NUMERID MIEJSCOWOSC ULICA UWAGI ID_RZD
//   catalogue  NAZWA KOD JM AKT UWAGI ID_KWP
// A field the table lacks gives empty cells.
#include "dataset/memtable.h"
#include "exchange/xlsx.h"

#include <QLocale>

namespace vx::exchange {

// The headers, as the files carry them and the importer reads them back.
const QStringList& registerHeaders();
const QStringList& equipmentHeaders();

void addRegisterSheet(XlsxWriter& w, const MemTable& t);
void addEquipmentSheet(XlsxWriter& w, const MemTable& t);
void addEventsSheet(XlsxWriter& w, const MemTable& t);
void addCatalogueSheet(XlsxWriter& w, const MemTable& t);

// The workbooks of the screens' "Eksport" menus, each written whole or not at all (Error): the register
// with its equipment (two sheets), the events as listed, the catalogue.
void writeRegisterWorkbook(const QString& path, const MemTable& rejestr, const MemTable& wyposazenie);
void writeEventsWorkbook(const QString& path, const MemTable& zdarzenia);
void writeCatalogueWorkbook(const QString& path, const MemTable& katalog);

// Numbers are written with the locale's decimal separator (no grouping), as the register list
// shows them; a text a spreadsheet would take for a formula gets a leading apostrophe.
QByteArray registerCsv(const MemTable& t, const QLocale& locale = QLocale());
QByteArray equipmentCsv(const MemTable& t, const QLocale& locale = QLocale());
QByteArray eventsCsv(const MemTable& t, const QLocale& locale = QLocale());
QByteArray catalogueCsv(const MemTable& t, const QLocale& locale = QLocale());

} // namespace vx::exchange
