#pragma once
// Bundles (TFDJSONDataSets) and change sets (TFDJSONDeltas): a JSON object with one pair per
// dataset, named after it, whose value is Base64 of zlib of the binary storage. The writer picks
// the zlib level (zlib's default unless told) and stores the smallest datasets uncompressed; every
// level inflates alike.
#include "dataset/binary.h"
#include "dataset/memtable.h"

#include <QJsonObject>
#include <memory>
#include <vector>

namespace vx {

struct TransportLimits {
    qsizetype maxInflatedBytes = 256 * 1024 * 1024; // per dataset
    int maxDataSets = 64;
};

// A named list of tables, in order; owns them. Movable, not copyable: a change set handed to a
// posting method is gone from the caller.
class DataSetList {
public:
    DataSetList() = default;
    DataSetList(DataSetList&&) noexcept = default;
    DataSetList& operator=(DataSetList&&) noexcept = default;

    int count() const { return int(m_items.size()); }
    const QString& name(int i) const { return m_items[size_t(i)].name; }
    MemTable& table(int i) { return *m_items[size_t(i)].table; }
    const MemTable& table(int i) const { return *m_items[size_t(i)].table; }
    MemTable* find(QStringView name);
    MemTable take(int i); // moves the table out; the entry stays, closed

    void add(const QString& name, MemTable&& table);

protected:
    QJsonObject encode(binary::Content content, int level) const;
    void decode(const QJsonObject& object, const TransportLimits& limits);

private:
    struct Item {
        QString name;
        std::unique_ptr<MemTable> table;
    };
    std::vector<Item> m_items;
};

class TFDJSONDataSets : public DataSetList {
public:
    // Adds a snapshot of `table` (copying its rows) under `name`.
    void addSnapshot(const QString& name, const MemTable& table);
    // `level`: zlib's 1 (fastest) … 9 (smallest), -1 for zlib's default.
    QJsonObject toJson(int level = -1) const { return encode(binary::Content::Snapshot, level); }
    static TFDJSONDataSets fromJson(const QJsonObject& object, const TransportLimits& limits = {});
};

class TFDJSONDeltas : public DataSetList {
public:
    // Adds `table`'s change log (a copy of it) under `name`.
    void addChangeLog(const QString& name, const MemTable& table);
    QJsonObject toJson() const { return encode(binary::Content::ChangeLog, -1); }
    static TFDJSONDeltas fromJson(const QJsonObject& object, const TransportLimits& limits = {});
};

// Loads the bundle's only dataset into `table` (closed first). A bundle with no dataset or with
// several is an AssertionError and leaves the table closed.
void updateDataSet(TFDJSONDataSets& bundle, MemTable& table);
// Loads the dataset named `name`, whatever else the bundle holds; Error when it is absent.
void updateDataSet1(TFDJSONDataSets& bundle, MemTable& table, QStringView name);
// The table's change log as a change set under the table's name; a pending edit is posted first.
TFDJSONDeltas deltasOf(MemTable& table);

namespace transport {
// Datasets smaller than this (as binary storage) are written in stored zlib blocks, not deflated.
inline constexpr qsizetype kStoredBelowBytes = 1024;
QString encodeDataSet(const MemTable& table, binary::Content content, int level = -1);
// What encodeDataSet() makes of a snapshot of a table of `fields` holding `rowCount` rows whose
// records take `recordBytes` bytes in all, the rows given by `rows` to the writer as they are put
// together, never held as a table.
QString encodeRows(const FieldDefs& fields, quint64 rowCount, qsizetype recordBytes, int level,
                   const std::function<void(binary::SnapshotWriter&)>& rows);
MemTable decodeDataSet(QStringView base64, const QString& name, const TransportLimits& limits = {});
} // namespace transport

} // namespace vx
