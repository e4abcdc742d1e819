/*
 * Wraps zlib for the transport format. deflate() and DeflateStream share a per-thread compressor
 * cached for a single level; asking for another level destroys it and builds a new one. A
 * DeflateStream keeps a pointer into that cached compressor, so no other deflate() or
 * DeflateStream may run on the thread until its finish(). store() builds zlib framing around
 * stored blocks by hand, and inflate() decodes into a buffer that grows by doubling up to a
 * caller's cap.
 */
#include "dataset/zcodec.h"

#include "dataset/errors.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace vx::zcodec {

namespace {
// A compressor's state is a few hundred kilobytes; small datasets (one record) are the common case,
// so each thread keeps one per level and resets it instead of building it for every call.
struct Deflater {
    z_stream zs{};
    int level;
    bool ready = false;
    // ready stays false when init fails; both users check it and throw instead of using the
    // stream.
    explicit Deflater(int lvl) : level(lvl) { ready = deflateInit(&zs, lvl) == Z_OK; }
    ~Deflater() {
        if (ready) deflateEnd(&zs);
    }
};

Deflater& deflaterFor(int level) {
    thread_local std::unique_ptr<Deflater> cached;
    // Only one level is cached per thread: alternating levels rebuilds the compressor on every
    // call.
    if (!cached || cached->level != level) cached = std::make_unique<Deflater>(level);
    return *cached;
}
} // namespace

QByteArray deflate(QByteArrayView data, int level) {
    Deflater& d = deflaterFor(level);
    // Reset clears the previous call's state and totals, so total_out below counts only this
    // input.
    if (!d.ready || deflateReset(&d.zs) != Z_OK) throw Error(QStringLiteral("Błąd kompresji danych"));
    z_stream& zs = d.zs;
    // deflateBound sizes the output for a single Z_FINISH call; anything short of Z_STREAM_END is
    // an error.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = ::deflate(&zs, Z_FINISH);
    if (rc != Z_STREAM_END) throw Error(QStringLiteral("Błąd kompresji danych"));
    out.truncate(qsizetype(zs.total_out));
    return out;
}

DeflateStream::DeflateStream(int level) {
    Deflater& d = deflaterFor(level);
    if (!d.ready || deflateReset(&d.zs) != Z_OK) throw Error(QStringLiteral("Błąd kompresji danych"));
    m_zs = &d.zs;
    // Starts at 64 KiB and doubles whenever it fills: 64 KiB, 128 KiB, 256 KiB, and so on.
    m_out.resize(64 * 1024);
}

void DeflateStream::write(QByteArrayView data) {
    run(data, false);
}

QByteArray DeflateStream::finish() {
    run({}, true);
    m_out.truncate(m_used);
    // The buffer is moved out, so the stream is spent after finish().
    return std::move(m_out);
}

void DeflateStream::run(QByteArrayView data, bool last) {
    auto& zs = *static_cast<z_stream*>(m_zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    for (;;) {
        if (m_used == m_out.size()) m_out.resize(m_out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(m_out.data() + m_used);
        zs.avail_out = uInt(m_out.size() - m_used);
        const int rc = ::deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        // m_used is recomputed from the room left, so it also counts what earlier loops wrote.
        m_used = m_out.size() - qsizetype(zs.avail_out);
        if (rc == Z_STREAM_END) return;
        // Z_BUF_ERROR only means no progress was possible with the room given; the loop grows the
        // buffer and tries again.
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw Error(QStringLiteral("Błąd kompresji danych"));
        // More output room needed only while it was filled; otherwise all input is taken.
        if (!last && zs.avail_out != 0) return;
    }
}

QByteArray store(QByteArrayView data) {
    constexpr qsizetype kBlock = 65535; // a stored block's length field is 16 bits
    // Empty input still gets one final block of length 0.
    const qsizetype blocks = std::max<qsizetype>(1, (data.size() + kBlock - 1) / kBlock);
    QByteArray out;
    // Example: 100000 bytes make two blocks (65535 and 34465), so 2 + 10 + 100000 + 4 = 100016
    // bytes.
    out.reserve(2 + blocks * 5 + data.size() + 4);
    out.append("\x78\x01", 2); // deflate with a 32 KiB window, fastest level; the check bits hold
    qsizetype at = 0;
    do {
        const auto n = quint16(std::min(kBlock, data.size() - at));
        const bool last = at + n == data.size();
        // Each block header: a byte holding the final-block bit, the length in little-endian
        // order, then its one's complement.
        const char head[5] = {char(last ? 1 : 0), char(n & 0xff), char(n >> 8), char(~n & 0xff),
                              char((~n >> 8) & 0xff)};
        out.append(head, 5);
        out.append(data.data() + at, n);
        at += n;
    } while (at < data.size());
    // adler32_z with no data returns Adler-32's starting value, and the sum covers all the input.
    // The trailer is written in big-endian order.
    const uLong sum =
        adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), size_t(data.size()));
    const char trailer[4] = {char(sum >> 24), char(sum >> 16), char(sum >> 8), char(sum)};
    out.append(trailer, 4);
    return out;
}

QByteArray inflate(QByteArrayView data, qsizetype maxOutput) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw Error(QStringLiteral("Błąd dekompresji danych"));
    struct Guard {
        z_stream* z;
        // inflateEnd runs on every exit, including each throw.
        ~Guard() { inflateEnd(z); }
    } guard{&zs};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    // Tabular data usually inflates four to ten times; start there and double up to the cap.
    QByteArray out(std::min<qsizetype>(std::max<qsizetype>(data.size() * 6, 4096), maxOutput + 1),
                   Qt::Uninitialized);
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            if (zs.avail_in != 0)
                throw Error(QStringLiteral("Uszkodzone dane: bajty po końcu strumienia zlib"));
            // The output fitted in the buffer but went past the cap, so it is rejected even at the
            // stream's end.
            if (qsizetype(zs.total_out) > maxOutput) break;
            out.truncate(qsizetype(zs.total_out));
            return out;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw Error(QStringLiteral("Uszkodzone dane: błąd strumienia zlib"));
        // Room left without reaching the end means the input ran out, so the stream is truncated.
        if (zs.avail_out != 0) throw Error(QStringLiteral("Uszkodzone dane: ucięty strumień zlib"));
        // A full buffer already at maxOutput + 1 proves the output goes past the cap.
        if (out.size() > maxOutput) break;
        out.resize(std::min<qsizetype>(out.size() * 2, maxOutput + 1));
    }
    throw Error(QStringLiteral("Dane po rozpakowaniu przekraczają dopuszczalny rozmiar (%1 MiB)")
                    .arg(maxOutput / (1024 * 1024)));
}

} // namespace vx::zcodec
