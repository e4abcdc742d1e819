#pragma once
#include <QByteArray>
#include <QByteArrayView>

namespace vx::zcodec {

// zlib format (RFC 1950) at the given level; Z_DEFAULT_COMPRESSION when -1.
QByteArray deflate(QByteArrayView data, int level = -1);

// zlib format of data handed over a piece at a time: the bytes deflate() makes of all of it at
// once, without all of it held in memory. One at a time per thread (they share its compressor).
class DeflateStream {
public:
    explicit DeflateStream(int level = -1);
    void write(QByteArrayView data);
    QByteArray finish();

private:
    void run(QByteArrayView data, bool last);
    void* m_zs;
    QByteArray m_out;
    qsizetype m_used = 0;
};

// zlib format with the data in stored (uncompressed) blocks: what zlib's level 0 writes, without
// setting up a compressor. For inputs so small that compressing them costs more than the bytes
// it saves.
QByteArray store(QByteArrayView data);

// Inflates a complete zlib stream. Corrupt or truncated input, trailing bytes, or output beyond
// maxOutput are an Error; memory never exceeds maxOutput plus one growth step.
QByteArray inflate(QByteArrayView data, qsizetype maxOutput);

} // namespace vx::zcodec
