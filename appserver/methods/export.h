#pragma once
// A firm's data as one readable workbook: the register, its equipment, the events and the
// catalogue, each a sheet (exchange/book.h). Used by the operator's `vexil-server --export`.
#include "appserver/store/database.h"
#include "dataset/record.h"

namespace vx::methods {

// The firm's whole equipment, a row per position with its column's number (the export's sheet and
// the GetWyposazenie list): NUMERID NAZWA KOD ILOSC JM NS UWAGI ID_RSR ID_LWP ID_KWP.
FieldDefs equipmentExportFields();
QString equipmentExportSql(); // one binding: the firm

// Writes the workbook of the firm one of whose users signs in with `login`; answers the firm's key.
// Error when no user has that login or the file cannot be written.
int exportFirm(store::Database& db, const QString& login, const QString& path);

} // namespace vx::methods
