/*
 * Converts between bytes and Base64 text that uses a 64-character alphabet and '=' padding. encode
 * writes four characters for each three bytes directly into a QString sized up front. decode
 * checks the length and the padding. It then maps each character through a 128-entry reverse table
 * built at compile time, and it returns nullopt as soon as any character falls outside the
 * alphabet.
 */
#include "dataset/base64.h"

#include <array>

namespace vx::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet keep -1, and decode treats -1 as a refusal.
constexpr std::array<qint8, 128> makeTable() {
    std::array<qint8, 128> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[size_t(kAlphabet[i])] = qint8(i);
    return t;
}
constexpr auto kTable = makeTable();

inline int sextet(char16_t c) {
    // Code units of 128 or more never index the table; they are simply rejected.
    return c < 128 ? kTable[c] : -1;
}
} // namespace

QString encode(QByteArrayView bytes) {
    const auto* in = reinterpret_cast<const quint8*>(bytes.data());
    const qsizetype n = bytes.size();
    // Four characters per started group of three bytes, for example 4 bytes give (4+2)/3*4 = 8
    // characters.
    QString out((n + 2) / 3 * 4, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
        *o++ = char16_t(kAlphabet[v >> 18]);
        *o++ = char16_t(kAlphabet[(v >> 12) & 63]);
        *o++ = char16_t(kAlphabet[(v >> 6) & 63]);
        *o++ = char16_t(kAlphabet[v & 63]);
    }
    // One leftover byte gives two characters plus "==". Two leftover bytes give three characters
    // plus "=".
    if (i < n) {
        quint32 v = quint32(in[i]) << 16;
        if (i + 1 < n) v |= quint32(in[i + 1]) << 8;
        *o++ = char16_t(kAlphabet[v >> 18]);
        *o++ = char16_t(kAlphabet[(v >> 12) & 63]);
        *o++ = i + 1 < n ? char16_t(kAlphabet[(v >> 6) & 63]) : u'=';
        *o++ = u'=';
    }
    return out;
}

std::optional<QByteArray> decode(QStringView text) {
    const qsizetype n = text.size();
    // Text whose length is not a multiple of four is refused. Empty text decodes to an empty
    // array.
    if (n % 4 != 0) return std::nullopt;
    qsizetype pad = 0;
    if (n >= 1 && text[n - 1] == u'=') ++pad;
    if (n >= 2 && text[n - 2] == u'=') ++pad;
    // For example, "QQ==" has n = 4 and pad = 2, giving 4/4*3 - 2 = 1 byte.
    QByteArray out(n / 4 * 3 - pad, Qt::Uninitialized);
    auto* o = reinterpret_cast<quint8*>(out.data());
    const char16_t* in = text.utf16();
    const qsizetype full = pad ? n - 4 : n;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = sextet(in[i]), b = sextet(in[i + 1]), c = sextet(in[i + 2]), d = sextet(in[i + 3]);
        // ORing the four values is negative if any one is -1. This also catches '=' anywhere but
        // the padded tail.
        if ((a | b | c | d) < 0) return std::nullopt;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *o++ = quint8(v >> 16);
        *o++ = quint8(v >> 8);
        *o++ = quint8(v);
    }
    if (pad) {
        const qsizetype i = n - 4;
        const int a = sextet(in[i]), b = sextet(in[i + 1]);
        // With two pads the third character is '=' and contributes zero bits.
        const int c = pad == 1 ? sextet(in[i + 2]) : 0;
        if ((a | b | c) < 0) return std::nullopt;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        *o++ = quint8(v >> 16);
        if (pad == 1) *o++ = quint8(v >> 8);
    }
    return out;
}

} // namespace vx::base64
