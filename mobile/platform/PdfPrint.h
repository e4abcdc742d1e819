#pragma once
// Printing a PDF print-out on a printer: each page is rendered by Qt PDF at the printer's
// resolution and placed on the printer's page whole, keeping its proportions. The system's print
// dialog asks first; tests answer it through setPrintDialogSink.
#include <QString>
#include <functional>

class QPdfDocument;
class QPrinter;
class QWidget;

namespace vx::ui {

// Above this a page is rendered at this resolution and scaled by the printer: a page at 1200 dpi
// would need over half a gigabyte of pixels, and print-outs gain nothing from it.
inline constexpr int kMaksDpiDruku = 600;

// Prints the pages the printer's range names (all when none) onto `printer`. Answers an empty
// text, or the Polish reason it could not.
QString drukujPdf(QPdfDocument& aDokument, QPrinter& aDrukarka);

// The system's print dialog over `parent` for a document of `aStron` pages; false when cancelled.
// Tests replace it (they set the printer to a PDF file, say); an empty function restores it.
using PrintDialogSink = std::function<bool(QPrinter& printer)>;
PrintDialogSink setPrintDialogSink(PrintDialogSink sink);
bool askPrint(QPrinter& aDrukarka, int aStron, QWidget* parent);

} // namespace vx::ui
