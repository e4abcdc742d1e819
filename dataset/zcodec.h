#pragma once
#include <QByteArray>
#include <QByteArrayView>

namespace vx::zcodec {

// zlib format (RFC 1950) at the given level; Z_DEFAULT_COMPRESSION when -1.
QByteArray deflate(QByteArrayView data, int level = -1);

// Inflates a complete zlib stream. Corrupt or truncated input, trailing bytes, or output beyond
// maxOutput are an Error; memory never exceeds maxOutput plus one growth step.
QByteArray inflate(QByteArrayView data, qsizetype maxOutput);

} // namespace vx::zcodec
