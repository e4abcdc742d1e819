#pragma once
#include <QByteArray>
#include <QByteArrayView>

namespace vx::zcodec {

// zlib format (RFC 1950) at the given level; Z_DEFAULT_COMPRESSION when -1.
QByteArray deflate(QByteArrayView data, int level = -1);

// zlib format with the data in stored (uncompressed) blocks: what zlib's level 0 writes, without
// setting up a compressor. For inputs so small that compressing them costs more than the bytes
// it saves.
QByteArray store(QByteArrayView data);

// Inflates a complete zlib stream. Corrupt or truncated input, trailing bytes, or output beyond
// maxOutput are an Error; memory never exceeds maxOutput plus one growth step.
QByteArray inflate(QByteArrayView data, qsizetype maxOutput);

} // namespace vx::zcodec
