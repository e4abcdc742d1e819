/*
 * Reads the four-part version stamped into a program file and formats it as
 * "major.minor.release.build". On Windows it asks the system version-resource API for the fixed
 * file info. Elsewhere ElfReader walks the ELF section header table, finds the section by its
 * exact name in the section-name string table and decodes the 16-byte note there. Every file read
 * goes through one bounds-checked helper, and any short read clears a shared flag that each stage
 * tests, so a short, damaged or non-ELF file ends in an empty string rather than a partial
 * version.
 */
#include "mobile/update/file_version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstdint>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vx::update {
namespace {

#ifndef Q_OS_WIN
// The note VexilVersion.cmake places in the ELF section ".vexil_version": an 8-byte magic and the
// four 16-bit parts in the file's own byte order. Every offset and size read from the file is
// checked against the file before use, so a damaged or hostile file yields "no version".
constexpr char kSectionName[] = ".vexil_version";
constexpr char kMagic[8] = {'V', 'X', 'F', 'I', 'L', 'E', 'V', '1'};
// The 8-byte magic followed by four 2-byte parts.
constexpr qint64 kNoteSize = 16;
// Caps the section count at 65536. With an entry size that is also below 65536, shnum * shentsize
// stays under 2^32, so the table-size check cannot overflow.
constexpr quint64 kMaxSections = 1u << 16;

// versionNote sets m_wide, m_little and the header-table position before any field() call, so it
// is the only entry point.
class ElfReader {
public:
    explicit ElfReader(QFile& file) : m_file(file), m_size(file.size()) {}

    std::optional<std::array<quint16, 4>> versionNote() {
        QByteArray ident = read(0, 16);
        if (ident.size() != 16 || !ident.startsWith("\x7f"
                                                    "ELF"))
            return std::nullopt;
        // Byte 4 gives the class (1 = 32-bit, 2 = 64-bit) and byte 5 the byte order (1 = little, 2
        // = big); any other value is refused.
        const char cls = ident[4], data = ident[5];
        if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) return std::nullopt;
        m_wide = cls == 2;
        m_little = data == 1;

        // e_shoff, e_shentsize, e_shnum, e_shstrndx
        const quint64 shoff = m_wide ? u64(0x28) : u32(0x20);
        const quint64 shentsize = u16(m_wide ? 0x3A : 0x2E);
        quint64 shnum = u16(m_wide ? 0x3C : 0x30);
        quint64 shstrndx = u16(m_wide ? 0x3E : 0x32);
        // A zero table offset means there is no section table. Entries smaller than the standard
        // 40 or 64 bytes would put the fields read later outside their entry.
        if (!m_ok || shoff == 0 || shentsize < (m_wide ? 64u : 40u)) return std::nullopt;
        m_shoff = shoff;
        m_shentsize = shentsize;
        // Large section counts and indices live in section 0 (SHN_UNDEF) of the table.
        if (shnum == 0) shnum = field(0, m_wide ? 0x20 : 0x14, m_wide);
        // 0xFFFF is SHN_XINDEX: the real index sits in sh_link of entry 0, which is always 4 bytes
        // wide.
        if (shstrndx == 0xFFFF) shstrndx = field(0, m_wide ? 0x28 : 0x18, false);
        if (!m_ok || shnum == 0 || shnum > kMaxSections || shstrndx >= shnum) return std::nullopt;
        // Written as a subtraction so a huge shoff cannot wrap the sum. For example, in a
        // 4096-byte file with shoff 3000, 20 entries of 64 bytes need 1280 bytes but only 1096
        // remain, so the file is refused.
        if (shoff > quint64(m_size) || shnum * shentsize > quint64(m_size) - shoff) return std::nullopt;

        const quint64 strOffset = field(shstrndx, m_wide ? 0x18 : 0x10, m_wide);
        const quint64 strSize = field(shstrndx, m_wide ? 0x20 : 0x14, m_wide);
        // The name table must lie wholly inside the file, checked in the same overflow-free way.
        if (!m_ok || strOffset > quint64(m_size) || strSize > quint64(m_size) - strOffset)
            return std::nullopt;
        const QByteArray names = read(qint64(strOffset), qint64(strSize));
        if (names.size() != qint64(strSize)) return std::nullopt;

        // Entry 0 is the null section, so the search starts at 1. The first entry named exactly
        // ".vexil_version" decides the result, even when its note is bad.
        for (quint64 i = 1; i < shnum; ++i) {
            const quint64 nameOffset = field(i, 0, false);
            if (!m_ok) return std::nullopt;
            // An out-of-range name offset or a different name just skips the entry.
            if (nameOffset >= strSize || !isSectionName(names, qsizetype(nameOffset))) continue;
            const quint64 type = field(i, 4, false);
            const quint64 offset = field(i, m_wide ? 0x18 : 0x10, m_wide);
            const quint64 size = field(i, m_wide ? 0x20 : 0x14, m_wide);
            constexpr quint64 kNoBits = 8;
            // Type 8 (SHT_NOBITS) occupies no file bytes, so its offset has nothing to read. The
            // section must hold at least the 16-byte note, and that note must lie inside the file.
            if (!m_ok || type == kNoBits || size < quint64(kNoteSize) || offset > quint64(m_size) - kNoteSize)
                return std::nullopt;
            const QByteArray note = read(qint64(offset), kNoteSize);
            if (note.size() != kNoteSize || !note.startsWith(QByteArray(kMagic, 8))) return std::nullopt;
            std::array<quint16, 4> parts{};
            // The parts sit at bytes 8, 10, 12 and 14, each decoded in the file's byte order.
            for (int p = 0; p < 4; ++p)
                parts[p] = quint16(decode(note.mid(8 + 2 * p, 2)));
            return parts;
        }
        return std::nullopt;
    }

private:
    static bool isSectionName(const QByteArray& names, qsizetype at) {
        // sizeof counts the terminating zero, so 15 bytes are compared, and a longer name that
        // shares the prefix does not match.
        const qsizetype length = qsizetype(sizeof kSectionName); // with its terminating zero
        return names.size() - at >= length &&
               std::equal(kSectionName, kSectionName + length, names.constData() + at);
    }

    QByteArray read(qint64 offset, qint64 length) {
        // A negative or out-of-file range, or a failed seek, returns an empty array, which callers
        // see as a short read.
        if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset || !m_file.seek(offset))
            return {};
        return m_file.read(length);
    }

    quint64 decode(const QByteArray& bytes) const {
        quint64 value = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // Little-endian takes bytes from the end first: {0x34, 0x12} yields 0x12 and then
            // 0x34, giving 0x1234. Big-endian takes them in order.
            const quint64 byte = quint8(bytes[m_little ? bytes.size() - 1 - i : i]);
            value = (value << 8) | byte;
        }
        return value;
    }

    quint64 at(qint64 offset, int width) {
        const QByteArray bytes = read(offset, width);
        // A short read clears m_ok and yields 0, so callers can test m_ok once after a batch of
        // reads.
        if (bytes.size() != width) {
            m_ok = false;
            return 0;
        }
        return decode(bytes);
    }
    quint64 u16(qint64 offset) { return at(offset, 2); }
    quint64 u32(qint64 offset) { return at(offset, 4); }
    quint64 u64(qint64 offset) { return at(offset, 8); }

    // A field of section header `index`: 4 bytes, or the address-sized 8 bytes in a 64-bit file.
    quint64 field(quint64 index, int offset, bool wide) {
        // For example, shoff 0x1000, entry size 64, index 3 and offset 0x18 give 0x10D8. Only the
        // start is checked here; at() checks the full width.
        const quint64 where = m_shoff + index * m_shentsize + quint64(offset);
        if (where > quint64(m_size)) {
            m_ok = false;
            return 0;
        }
        return at(qint64(where), wide ? 8 : 4);
    }

    QFile& m_file;
    qint64 m_size;
    bool m_wide = false;
    bool m_little = true;
    bool m_ok = true;
    quint64 m_shoff = 0;
    quint64 m_shentsize = 0;
};
#endif

} // namespace

QString fileVersion(const QString& path) {
    std::array<quint16, 4> parts{};
#ifdef Q_OS_WIN
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    DWORD handle = 0;
    // A size of 0 means there is no version resource or the file cannot be read.
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    if (size == 0) return {};
    QByteArray block(qsizetype(size), '\0');
    if (!GetFileVersionInfoW(name.c_str(), 0, size, block.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    // The root path "\\" yields the VS_FIXEDFILEINFO block; a block smaller than that structure is
    // refused.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || !info ||
        infoSize < sizeof(VS_FIXEDFILEINFO))
        return {};
    // Each DWORD holds two parts, high word first: dwFileVersionMS 0x00020005 gives 2 and 5.
    parts = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
             LOWORD(info->dwFileVersionLS)};
#else
    QFile file(path);
    // Directories and other non-regular files are refused before opening.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return {};
    const auto note = ElfReader(file).versionNote();
    if (!note) return {};
    parts = *note;
#endif
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

QString wersjaWin(const QString& workingDir, const QString& programFile) {
    // An empty working directory falls back to the process's current directory.
    const QDir dir(workingDir.isEmpty() ? QDir::currentPath() : workingDir);
    return fileVersion(dir.filePath(programFile));
}

} // namespace vx::update
