/*
 * Turns tables into the Base64-of-zlib strings of bundles and change sets and back. DataSetList
 * owns its tables in the order they were added. encode() writes each table through
 * transport::encodeDataSet under its name, and decode() rebuilds each string-valued pair through
 * decodeDataSet while enforcing the limits. The two subclasses differ only in whether a snapshot
 * or a change log is copied in and written out. updateDataSet and updateDataSet1 close the target
 * table before anything can throw, so on failure it is left closed rather than half loaded.
 */
#include "dataset/transport.h"

#include "dataset/base64.h"
#include "dataset/errors.h"
#include "dataset/zcodec.h"

namespace vx {

// Linear, case-insensitive search; when two entries share a name the first one wins, and nullptr
// means no match.
MemTable* DataSetList::find(QStringView name) {
    for (auto& it : m_items)
        if (it.name.compare(name, Qt::CaseInsensitive) == 0) return it.table.get();
    return nullptr;
}

MemTable DataSetList::take(int i) {
    // at() checks the index and throws std::out_of_range, unlike name() and table(), which index
    // unchecked. count() does not change.
    return std::move(*m_items.at(size_t(i)).table);
}

void DataSetList::add(const QString& name, MemTable&& table) {
    m_items.push_back(Item{name, std::make_unique<MemTable>(std::move(table))});
}

// QJsonObject keeps its keys sorted and insert() replaces an equal key, so the JSON does not keep
// list order and, of two entries with the same name, only the later survives.
QJsonObject DataSetList::encode(binary::Content content, int level) const {
    QJsonObject o;
    for (const auto& it : m_items)
        o.insert(it.name, transport::encodeDataSet(*it.table, content, level));
    return o;
}

void DataSetList::decode(const QJsonObject& object, const TransportLimits& limits) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Pairs whose value is not a string are not datasets; they are skipped.
        if (!it.value().isString()) continue;
        // Checked before each add, so with maxDataSets 64 the 65th string pair throws; entries
        // added before the throw stay in the list.
        if (count() >= limits.maxDataSets)
            throw Error(QStringLiteral("Zbyt wiele zbiorów danych w jednej paczce (ponad %1)")
                            .arg(limits.maxDataSets));
        add(it.key(), transport::decodeDataSet(it.value().toString(), it.key(), limits));
    }
}

namespace {
// Copies a table's rows and states into a fresh table of the same structure.
MemTable copyOf(const MemTable& table, binary::Content content) {
    // Round-trips through binary storage, so the copy costs a full save and load of the table.
    return binary::load(binary::save(table, content), table.name());
}
} // namespace

void TFDJSONDataSets::addSnapshot(const QString& name, const MemTable& table) {
    add(name, copyOf(table, binary::Content::Snapshot));
}

TFDJSONDataSets TFDJSONDataSets::fromJson(const QJsonObject& object, const TransportLimits& limits) {
    TFDJSONDataSets r;
    r.decode(object, limits);
    return r;
}

void TFDJSONDeltas::addChangeLog(const QString& name, const MemTable& table) {
    add(name, copyOf(table, binary::Content::ChangeLog));
}

TFDJSONDeltas TFDJSONDeltas::fromJson(const QJsonObject& object, const TransportLimits& limits) {
    TFDJSONDeltas r;
    r.decode(object, limits);
    return r;
}

void updateDataSet(TFDJSONDataSets& bundle, MemTable& table) {
    table.close();
    if (bundle.count() != 1)
        throw AssertionError(QStringLiteral("Oczekiwano jednego zbioru danych, otrzymano %1 (%2)")
                                 .arg(bundle.count())
                                 .arg(table.name()));
    // take() leaves the moved-from entry in the bundle, so a second call on the same bundle would
    // find count() still 1.
    table.loadFrom(bundle.take(0));
}

void updateDataSet1(TFDJSONDataSets& bundle, MemTable& table, QStringView name) {
    table.close();
    // The first case-insensitive match is loaded; later entries with the same name are ignored.
    for (int i = 0; i < bundle.count(); ++i) {
        if (bundle.name(i).compare(name, Qt::CaseInsensitive) == 0) {
            table.loadFrom(bundle.take(i));
            return;
        }
    }
    throw Error(QStringLiteral("Brak zbioru danych %1").arg(name));
}

TFDJSONDeltas deltasOf(MemTable& table) {
    // Posting first makes the pending edit part of the change log copied below.
    if (table.state() == TableState::Edit || table.state() == TableState::Insert) table.post();
    TFDJSONDeltas d;
    d.addChangeLog(table.name(), table);
    return d;
}

namespace transport {

QString encodeDataSet(const MemTable& table, binary::Content content, int level) {
    // Three paths chosen by size. For record bytes of at least 1024 the storage is deflated as it
    // is produced. Otherwise it is built whole, and because it carries more than the records it
    // may still reach 1024 and be deflated in one call; below that it is stored.
    if (binary::recordBytes(table, content) >= kStoredBelowBytes) {
        // Deflated as it is written: a long list is never held whole a second time.
        zcodec::DeflateStream z(level);
        binary::save(table, content, [&](QByteArrayView piece) { z.write(piece); });
        return base64::encode(z.finish());
    }
    const QByteArray raw = binary::save(table, content);
    // A dataset of a record or two is mostly its field list and shrinks by a sixth at best, while
    // deflating it cost as much as the rest of a single-record load on the server.
    if (raw.size() < kStoredBelowBytes) return base64::encode(zcodec::store(raw));
    return base64::encode(zcodec::deflate(raw, level));
}

QString encodeRows(const FieldDefs& fields, quint64 rowCount, qsizetype recordBytes, int level,
                   const std::function<void(binary::SnapshotWriter&)>& rows) {
    if (recordBytes >= kStoredBelowBytes) {
        zcodec::DeflateStream z(level);
        binary::SnapshotWriter w(fields, rowCount, [&](QByteArrayView piece) { z.write(piece); });
        rows(w);
        // The writer must finish before the compressor so that its last pieces reach the stream.
        w.finish();
        return base64::encode(z.finish());
    }
    QByteArray raw;
    binary::SnapshotWriter w(fields, rowCount, [&](QByteArrayView piece) { raw.append(piece); });
    rows(w);
    w.finish();
    // Example: 300 bytes of records whose whole storage comes to 1200 bytes is deflated, while one
    // that comes to 800 bytes is stored.
    if (raw.size() < kStoredBelowBytes) return base64::encode(zcodec::store(raw));
    return base64::encode(zcodec::deflate(raw, level));
}

MemTable decodeDataSet(QStringView base64, const QString& name, const TransportLimits& limits) {
    const auto decoded = base64::decode(base64);
    if (!decoded)
        throw Error(QStringLiteral("Uszkodzone dane zbioru %1: niepoprawny zapis Base64").arg(name));
    // Base64 of the empty string cannot be a dataset.
    if (decoded->isEmpty()) throw Error(QStringLiteral("Uszkodzone dane zbioru %1: brak danych").arg(name));
    try {
        // inflate enforces maxInflatedBytes before binary::load sees any bytes.
        return binary::load(zcodec::inflate(*decoded, limits.maxInflatedBytes), name);
    } catch (const Error& e) {
        // A message that already names the dataset is rethrown unchanged, so the name is not
        // repeated in a wrapped message.
        if (e.message().contains(name)) throw;
        throw Error(QStringLiteral("Uszkodzone dane zbioru %1: %2").arg(name, e.message()));
    }
}

} // namespace transport
} // namespace vx
