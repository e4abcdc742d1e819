// A spreadsheet's CSV file as the import reads it, and the preview worked out from it.
#include "dataset/errors.h"
#include "mobile/exchange/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        const vx::exchange::CsvFile file = vx::exchange::parseCsv(bytes);
        vx::exchange::ImportPreview::Setup setup = vx::exchange::ImportPreview::Setup::guess(file);
        setup.addCards = true;
        const auto result = vx::exchange::ImportPreview::evaluate({}, setup);
        (void)result;
    } catch (const vx::Error&) {
    }
    return 0;
}
