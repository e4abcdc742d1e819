// A whole bundle or change set as it arrives over HTTP: JSON, Base64, zlib, binary storage.
#include "dataset/errors.h"
#include "dataset/transport.h"
#include "fuzz/fuzz_common.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!doc.isObject()) return 0;
    vx::TransportLimits limits;
    limits.maxInflatedBytes = 16 * 1024 * 1024;
    try {
        vx::TFDJSONDeltas d = vx::TFDJSONDeltas::fromJson(doc.object(), limits);
        for (int i = 0; i < d.count(); ++i)
            touchAll(d.table(i));
    } catch (const vx::Error&) {
    }
    return 0;
}
