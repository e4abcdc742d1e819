// Raw binary storage, as found inside a bundle once Base64 and zlib are undone.
#include "dataset/binary.h"
#include "dataset/errors.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vx::MemTable t =
            vx::binary::load(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), "f");
        touchAll(t);
        // What was accepted must survive its own round trip.
        const QByteArray again = vx::binary::save(t, vx::binary::Content::ChangeLog);
        (void)vx::binary::load(again, "f");
    } catch (const vx::Error&) {
    }
    return 0;
}
