// Binary storage grammar, version 1 (all integers little-endian; varuint = unsigned LEB128):
//
//   dataset  := "VXDS" version:u8(=1) content:u8(0 snapshot | 1 change log)
//               fieldCount:varuint field{fieldCount}
//               rowCount:varuint row{rowCount}
//   field    := nameLength:varuint name:UTF-8 type:u8 size:varuint precision:u8 scale:u8
//               flags:u8 (bit 0 required, bit 1 key)
//   row      := state:u8 (0 unchanged | 1 inserted | 2 modified | 3 deleted)
//               length:varuint record                 current values (deleted: as loaded)
//               [length:varuint record]               state 2 only: the values as loaded
//   record   := cell{fieldCount}                      cell encoding: see record.h
//
// A snapshot holds only unchanged rows. Calculated fields are neither described nor stored.
#include "dataset/binary.h"

#include "dataset/errors.h"

#include <QSet>
#include <cstring>
#include <functional>

namespace vx::binary {

namespace {
constexpr char kMagic[4] = {'V', 'X', 'D', 'S'};
// Upper bounds that load enforces on the field list, so that a damaged header cannot request huge
// allocations.
constexpr quint64 kMaxFields = 4096;
constexpr quint64 kMaxNameBytes = 128;
constexpr quint64 kMaxFieldSize = 1u << 24;
// The pieces a long table is handed on in.
constexpr qsizetype kChunk = 64 * 1024;

// Every parse failure goes through here, so each message names the dataset. Because it throws, no
// caller continues past a failure.
[[noreturn]] void bad(const QString& name, const QString& what) {
    throw Error(QStringLiteral("Uszkodzone dane zbioru %1: %2").arg(name, what));
}

// Each record is framed by its byte length as a varuint. load reads this length back before
// measuring the cells.
void appendRecord(QByteArray& out, const QByteArray& rec) {
    cell::appendVarUInt(out, quint64(rec.size()));
    out.append(rec);
}
} // namespace

namespace {
// The dataset's header and field list, up to its row count.
void writeHead(QByteArray& out, const FieldDefs& fields, Content content) {
    out.append(kMagic, 4);
    out.append(char(kFormatVersion));
    out.append(char(content));
    // Calculated fields are skipped both in the count and in the list, so the stored count matches
    // the descriptions that follow.
    quint64 stored = 0;
    for (const FieldDef& f : fields)
        stored += f.isCalculated() ? 0 : 1;
    cell::appendVarUInt(out, stored);
    for (const FieldDef& f : fields) {
        if (f.isCalculated()) continue;
        const QByteArray name = f.name.toUtf8();
        cell::appendVarUInt(out, quint64(name.size()));
        out.append(name);
        out.append(char(f.type));
        // A negative size is written as 0, because a varuint cannot hold a negative value.
        cell::appendVarUInt(out, quint64(std::max(f.size, 0)));
        out.append(char(f.precision));
        out.append(char(f.scale));
        out.append(char((f.required ? 1 : 0) | (f.key ? 2 : 0)));
    }
}

// Writes the table into `out`, handing it to `flush` (when given) whenever it holds `chunk` bytes
// or more, and at the end.
void write(const MemTable& table, Content content, QByteArray& out, qsizetype chunk,
           const std::function<void(QByteArrayView)>& flush) {
    // When there is no flush this does nothing. Otherwise, before each row, a buffer holding at
    // least chunk bytes is handed on and emptied, so a piece can exceed chunk by up to one row.
    auto full = [&] {
        if (flush && out.size() >= chunk) {
            flush(out);
            out.resize(0);
        }
    };
    writeHead(out, table.structure().fields, content);
    const auto& all = table.rawRows();
    quint64 rows = 0;
    // The count goes out before the rows, so it must match exactly what the loop below emits. A
    // snapshot skips deleted rows and a change log skips unchanged ones.
    for (const auto& slot : all)
        rows += content == Content::Snapshot ? slot.state != RowState::Deleted
                                             : slot.state != RowState::Unchanged;
    cell::appendVarUInt(out, rows);
    for (const auto& slot : all) {
        full();
        if (content == Content::Snapshot) {
            if (slot.state == RowState::Deleted) continue;
            // Every row of a snapshot is written as unchanged, whatever its state. load refuses
            // any other state in a snapshot.
            out.append(char(RowState::Unchanged));
            appendRecord(out, slot.data);
        } else {
            if (slot.state == RowState::Unchanged) continue;
            out.append(char(slot.state));
            if (slot.state == RowState::Deleted) {
                // A deleted row with an empty original falls back to its current data.
                appendRecord(out, slot.original.isEmpty() ? slot.data : slot.original);
            } else {
                appendRecord(out, slot.data);
                if (slot.state == RowState::Modified) appendRecord(out, slot.original);
            }
        }
    }
    if (flush && !out.isEmpty()) flush(out);
}
} // namespace

QByteArray save(const MemTable& table, Content content) {
    // 64 bytes for the head plus 12 per row for the state byte and length varuints. This only
    // sizes the reservation; out grows past it if field names are long.
    qsizetype estimate = 64;
    for (const auto& slot : table.rawRows())
        estimate += slot.data.size() + slot.original.size() + 12;
    QByteArray out;
    out.reserve(estimate);
    // Chunk 0 with no flush keeps the whole dataset in out.
    write(table, content, out, 0, {});
    return out;
}

void save(const MemTable& table, Content content, const std::function<void(QByteArrayView)>& sink) {
    QByteArray out;
    // The slack lets a chunk plus one ordinary row fit before the flush, without growing the
    // buffer.
    out.reserve(kChunk + 4096);
    write(table, content, out, kChunk, sink);
}

SnapshotWriter::SnapshotWriter(const FieldDefs& fields, quint64 rowCount,
                               std::function<void(QByteArrayView)> sink)
    : m_sink(std::move(sink)), m_rows(rowCount) {
    QByteArray head;
    writeHead(head, fields, Content::Snapshot);
    cell::appendVarUInt(head, rowCount);
    // The buffer holds at least a chunk plus slack, or the whole head if that is larger. The head
    // is copied in once and flushed with the first rows.
    m_buf.resize(std::max<qsizetype>(kChunk + 4096, head.size()));
    std::memcpy(m_buf.data(), head.constData(), size_t(head.size()));
    m_used = head.size();
}

void SnapshotWriter::add(std::initializer_list<QByteArrayView> pieces) {
    // The check comes before counting, so a refused row leaves m_added unchanged.
    if (m_added == m_rows) throw AssertionError(QStringLiteral("Więcej wierszy niż zapowiedziano"));
    ++m_added;
    // Handed on before a row, once the buffer holds a chunk: the pieces save() hands over.
    if (m_used >= kChunk) {
        m_sink(QByteArrayView(m_buf.constData(), m_used));
        m_used = 0;
    }
    qsizetype size = 0;
    for (const QByteArrayView& p : pieces)
        size += p.size();
    // The 11 bytes are one state byte plus at most 10 varuint bytes, since a 64-bit length needs
    // ceil(64/7) = 10 groups.
    if (m_buf.size() - m_used < size + 11) m_buf.resize(m_used + size + 11);
    char* o = m_buf.data() + m_used;
    *o++ = char(RowState::Unchanged);
    // Unsigned LEB128 written inline. For example, a size of 300 becomes 0xAC 0x02.
    for (quint64 v = quint64(size);; v >>= 7) {
        *o++ = char(v >= 0x80 ? (v & 0x7f) | 0x80 : v);
        if (v < 0x80) break;
    }
    for (const QByteArrayView& p : pieces) {
        std::memcpy(o, p.data(), size_t(p.size()));
        o += p.size();
    }
    m_used = o - m_buf.constData();
}

void SnapshotWriter::finish() {
    // The remaining bytes reach the sink only here, so finish must follow the last add.
    if (m_added != m_rows) throw AssertionError(QStringLiteral("Mniej wierszy niż zapowiedziano"));
    if (m_used > 0) m_sink(QByteArrayView(m_buf.constData(), m_used));
    m_used = 0;
}

// Picks the same records as write(), but counts only their bytes. State bytes, length varuints and
// the head are left out, which is why the result is a lower bound.
qsizetype recordBytes(const MemTable& table, Content content) {
    qsizetype n = 0;
    for (const auto& slot : table.rawRows()) {
        if (content == Content::Snapshot) {
            if (slot.state != RowState::Deleted) n += slot.data.size();
        } else if (slot.state == RowState::Deleted) {
            n += slot.original.isEmpty() ? slot.data.size() : slot.original.size();
        } else if (slot.state != RowState::Unchanged) {
            n += slot.data.size() + (slot.state == RowState::Modified ? slot.original.size() : 0);
        }
    }
    return n;
}

MemTable load(QByteArrayView bytes, const QString& name) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // Six bytes are the minimum: the magic, the version and the content kind.
    if (bytes.size() < 6 || std::memcmp(p, kMagic, 4) != 0) bad(name, QStringLiteral("brak nagłówka"));
    if (quint8(p[4]) != kFormatVersion)
        bad(name, QStringLiteral("nieobsługiwana wersja formatu %1").arg(quint8(p[4])));
    const auto content = quint8(p[5]);
    if (content > 1) bad(name, QStringLiteral("nieznany rodzaj zawartości %1").arg(content));
    p += 6;

    // Both readers advance p and call bad when the input runs out, so later code can assume every
    // value it reads is present.
    auto varuint = [&](const char* what) {
        quint64 v;
        if (!cell::readVarUInt(p, end, v))
            bad(name, QStringLiteral("ucięte dane (%1)").arg(QLatin1String(what)));
        return v;
    };
    auto byte = [&](const char* what) {
        if (p >= end) bad(name, QStringLiteral("ucięte dane (%1)").arg(QLatin1String(what)));
        return quint8(*p++);
    };

    const quint64 fieldCount = varuint("liczba pól");
    // A dataset with no fields is refused, as is one with more than kMaxFields.
    if (fieldCount == 0 || fieldCount > kMaxFields)
        bad(name, QStringLiteral("niedozwolona liczba pól %1").arg(fieldCount));
    FieldDefs defs;
    QSet<QString> seen;
    for (quint64 i = 0; i < fieldCount; ++i) {
        const quint64 len = varuint("nazwa pola");
        // The name must fit in the bytes that remain before it is read.
        if (len == 0 || len > kMaxNameBytes || len > quint64(end - p))
            bad(name, QStringLiteral("zła nazwa pola"));
        FieldDef f;
        f.name = QString::fromUtf8(p, qsizetype(len));
        p += len;
        // Names are compared after toUpper, so "Id" and "ID" count as a duplicate.
        if (seen.contains(f.name.toUpper())) bad(name, QStringLiteral("powtórzone pole %1").arg(f.name));
        seen.insert(f.name.toUpper());
        const quint8 type = byte("typ pola");
        if (!isValidFieldType(type))
            bad(name, QStringLiteral("nieznany typ %1 pola %2").arg(type).arg(f.name));
        f.type = FieldType(type);
        const quint64 size = varuint("rozmiar pola");
        if (size > kMaxFieldSize) bad(name, QStringLiteral("zły rozmiar pola %1").arg(f.name));
        f.size = int(size);
        f.precision = byte("precyzja");
        f.scale = byte("skala");
        // Precision and scale may each be at most 18, and scale may exceed precision only when
        // precision is 0. For example, 10/12 is refused while 0/5 passes.
        if (f.precision > 18 || f.scale > 18 || (f.precision > 0 && f.scale > f.precision))
            bad(name, QStringLiteral("zła precyzja pola %1").arg(f.name));
        const quint8 flags = byte("flagi pola");
        f.required = flags & 1;
        f.key = flags & 2;
        defs.push_back(std::move(f));
    }

    const quint64 rowCount = varuint("liczba wierszy");
    // Every row takes at least a state byte, a length byte and one byte per cell, so the count
    // can never make us reserve more than the input could describe.
    if (rowCount > quint64(end - p) / (2 + fieldCount))
        bad(name, QStringLiteral("liczba wierszy ponad dane"));

    // Each cell is measured by cell::measure in field order, and the cells must fill the declared
    // length exactly. Only then are the bytes copied.
    auto record = [&]() {
        const quint64 len = varuint("długość wiersza");
        if (len > quint64(end - p)) bad(name, QStringLiteral("ucięty wiersz"));
        const char* r = p;
        const char* rend = p + len;
        for (const FieldDef& f : defs) {
            const qsizetype n = cell::measure(r, rend, f.type);
            if (n < 0) bad(name, QStringLiteral("uszkodzona wartość pola %1").arg(f.name));
            r += n;
        }
        if (r != rend) bad(name, QStringLiteral("nadmiarowe bajty w wierszu"));
        QByteArray rec(p, qsizetype(len));
        p = rend;
        return rec;
    };

    std::vector<MemTable::Slot> rows;
    rows.reserve(size_t(rowCount));
    for (quint64 i = 0; i < rowCount; ++i) {
        MemTable::Slot slot;
        const quint8 state = byte("stan wiersza");
        // States above 3 are refused, and a snapshot (content 0) may hold only unchanged rows.
        if (state > 3 || (content == 0 && state != 0))
            bad(name, QStringLiteral("zły stan wiersza %1").arg(state));
        slot.state = RowState(state);
        slot.data = record();
        if (slot.state == RowState::Modified) slot.original = record();
        // A deleted row keeps its values as its original, matching what write emits for deleted
        // rows.
        if (slot.state == RowState::Deleted) slot.original = slot.data;
        rows.push_back(std::move(slot));
    }
    // Bytes left after the last row make the whole input invalid.
    if (p != end) bad(name, QStringLiteral("nadmiarowe bajty na końcu"));

    MemTable t(name);
    t.adoptRows(defs, std::move(rows));
    return t;
}

} // namespace vx::binary
