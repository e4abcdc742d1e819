#pragma once
// The opening every print-out method shares: Name(aIdInst, …) prints the signed-in tenant's own
// records, and answers the PDF as text carried one character per byte, or the empty text when
// there is nothing to print (no such record).
#include "appserver/methods/context.h"

#include <QByteArray>
#include <optional>

namespace vx::methods {

// Reads its own arguments (from 1 on: 0 is the tenant, already checked) and paints the PDF;
// nothing when there is nothing to print.
using PrintOut = std::function<std::optional<QByteArray>(Call& c)>;

// `inputs` counts every argument, aIdInst included.
void addPrintOut(server::Registry& r, const QString& name, int inputs, PrintOut paint);

} // namespace vx::methods
