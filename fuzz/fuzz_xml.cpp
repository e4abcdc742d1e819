// The settings file as the XML storage reads it.
#include "dataset/errors.h"
#include "dataset/xmlstore.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vx::MemTable t =
            vx::xmlstore::fromXml(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), "f");
        touchAll(t);
    } catch (const vx::Error&) {
    }
    return 0;
}
