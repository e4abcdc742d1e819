#include "appserver/methods/changes.h"

#include "appserver/methods/column_numbers.h"
#include "appserver/methods/history.h"
#include "appserver/methods/trash.h"
#include "dataset/errors.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

namespace vx::methods {

using store::exec;
using store::scalar;

TFDJSONDeltas decodeChangeSet(const QJsonValue& body) {
    if (!body.isObject()) throw Error(QStringLiteral("Brak zestawu zmian w treści żądania"));
    TransportLimits limits;
    limits.maxInflatedBytes = 96 * 1024 * 1024;
    limits.maxDataSets = 8;
    TFDJSONDeltas d = TFDJSONDeltas::fromJson(body.toObject(), limits);
    if (d.count() == 0) throw Error(QStringLiteral("Zestaw zmian nie zawiera żadnej tabeli"));
    return d;
}

ChangeReader::ChangeReader(const MemTable& src, const FieldDefs& target) : m_src(src), m_target(target) {
    for (const FieldDef& f : m_target) {
        const int j = src.structure().indexOf(f.name);
        m_map << (j >= 0 && !src.fieldDefs()[j].isCalculated() ? j : -1);
    }
}

bool ChangeReader::has(const QString& field) const {
    for (int i = 0; i < m_target.size(); ++i)
        if (m_target[i].name == field) return m_map[i] >= 0;
    return false;
}

QVariant ChangeReader::read(const QByteArray& data, int ti) const {
    const int j = m_map[ti];
    if (j < 0 || data.isEmpty()) return {};
    const RecordView src = m_src.view(data);
    const QVariant raw = src.value(j);
    if (!raw.isValid()) return {};
    const FieldDef& def = m_target[ti];
    // Converting through the stored type's cell gives the value exactly as it would be stored,
    // and a clear message when the client's type cannot hold it. A decimal stays text, all its
    // digits kept.
    QByteArray cellBytes;
    if (def.type == FieldType::Decimal) {
        const FieldDef& from = src.fields()[j];
        cell::append(cellBytes, def,
                     from.type == FieldType::Decimal ? QVariant(src.asString(from.name)) : raw);
        return cell::decimalText(cellBytes.constData(), def);
    }
    cell::append(cellBytes, def, raw);
    QVariant v = cell::read(cellBytes.constData(), def);
    if ((def.type == FieldType::String || def.type == FieldType::FixedString) && def.size > 0) {
        const int len = textLength(v.toString());
        if (len > def.size)
            throw Error(QStringLiteral("Wartość pola %1 jest za długa: %2 znaków, dozwolone %3")
                            .arg(def.name)
                            .arg(len)
                            .arg(def.size));
    }
    return v;
}

QVariant ChangeReader::value(const MemTable::Slot& row, const QString& field, bool original) const {
    for (int i = 0; i < m_target.size(); ++i)
        if (m_target[i].name == field) return read(original ? located(row) : row.data, i);
    return {};
}

bool ChangeReader::changed(const MemTable::Slot& row, const QString& field) const {
    if (row.original.isEmpty()) return has(field);
    const QVariant a = value(row, field), b = value(row, field, true);
    if (a.isValid() != b.isValid()) return true;
    return a.isValid() && a != b;
}

std::optional<int> ChangeReader::integer(const MemTable::Slot& row, const QString& field,
                                         bool original) const {
    for (int i = 0; i < m_target.size(); ++i) {
        if (m_target[i].name != field) continue;
        const int j = m_map[i];
        const QByteArray& data = original ? located(row) : row.data;
        if (j < 0 || data.isEmpty()) return std::nullopt;
        const FieldType from = m_src.fieldDefs()[j].type;
        // The same type either side: the conversion through the stored cell would give it back.
        const QVariant v =
            from == m_target[i].type && (from == FieldType::Integer || from == FieldType::SmallInt)
                ? m_src.view(data).value(j)
                : read(data, i);
        return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
    }
    return std::nullopt;
}

const QByteArray& ChangeReader::located(const MemTable::Slot& row) const {
    return row.original.isEmpty() ? row.data : row.original;
}

QVariant sqlValue(const FieldDef& def, const QVariant& v) {
    if (!v.isValid()) {
        switch (def.type) {
        case FieldType::Blob:
            return QVariant(QMetaType::fromType<QByteArray>());
        case FieldType::Integer:
        case FieldType::SmallInt:
            return QVariant(QMetaType::fromType<int>());
        case FieldType::Date:
            return QVariant(QMetaType::fromType<QDate>());
        default:
            return QVariant(QMetaType::fromType<QString>());
        }
    }
    switch (def.type) {
    case FieldType::Decimal:
        return v.typeId() == QMetaType::QString ? v : QVariant(QString::number(v.toDouble(), 'f', def.scale));
    case FieldType::Blob: {
        QByteArray b = v.toByteArray();
        return b.isEmpty() ? QVariant(QByteArray("")) : QVariant(b);
    }
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Memo: {
        const QString s = v.toString();
        return s.isEmpty() ? QVariant(QString::fromLatin1("")) : QVariant(s);
    }
    default:
        return v;
    }
}

namespace {

// A column's number must be free within its firm before the row is written, and a write the
// unique index still stops (a race with a number written behind the server's back) is refused
// in the same words.
void checkColumnNumber(Call& c, const TableDef& t, const ChangeReader& r, const MemTable::Slot& row, int inst,
                       int key, bool inserting) {
    if (t.code != u"RSR" || (!inserting && !r.changed(row, QStringLiteral("NUMERID")))) return;
    const QString numer = r.value(row, QStringLiteral("NUMERID")).toString();
    if (const QString zajety = numerSlupaZajety(c.db, inst, numer, key); !zajety.isEmpty())
        throw Error(zajety);
}

QSqlQuery writeRow(Call& c, const TableDef& t, const ChangeReader& r, const MemTable::Slot& row,
                   const QString& sql, const QVariantList& binds) {
    try {
        return exec(c.db, sql, binds);
    } catch (const Error& e) {
        if (t.code == u"RSR")
            if (const QString m =
                    numerSlupaZBledu(e.message(), r.value(row, QStringLiteral("NUMERID")).toString());
                !m.isEmpty())
                throw Error(m);
        throw;
    }
}

void checkReferences(Call& c, const TableDef& t, const ChangeReader& r, const MemTable::Slot& row,
                     bool onlyChanged) {
    for (const Reference& ref : t.refs) {
        if (onlyChanged && !r.changed(row, ref.field)) continue;
        const QVariant v = r.value(row, ref.field);
        if (!v.isValid()) continue;
        const QVariant hit =
            ref.tenant
                ? scalar(c.db,
                         QStringLiteral("SELECT 1 FROM %1 WHERE id_inst = ? AND %2 = ? AND trash_id IS NULL")
                             .arg(ref.table, ref.key),
                         {c.session.idInst, v.toInt()})
                : scalar(c.db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(ref.table, ref.key),
                         {v.toInt()});
        if (!hit.isValid())
            throw Error(
                QStringLiteral("Brak %1 o kluczu %2 (pole %3)").arg(ref.noun).arg(v.toInt()).arg(ref.field));
    }
}

void requireKeys(const ChangeReader& r, const TableDef& t) {
    for (const QString& k : {QStringLiteral("ID_INST"), t.key})
        if (!r.has(k)) throw Error(QStringLiteral("W zestawie zmian brak pola klucza %1").arg(k));
}

int keyValue(const ChangeReader& r, const MemTable::Slot& row, const QString& field, bool original) {
    const QVariant v = r.value(row, field, original);
    if (!v.isValid()) throw Error(QStringLiteral("Brak wartości pola klucza %1").arg(field));
    return v.toInt();
}

void checkRequired(const ChangeReader& r, const TableDef& t, const MemTable::Slot& row, bool inserting) {
    for (const QString& f : t.required) {
        if (!inserting && !r.changed(row, f)) continue;
        if (!r.value(row, f).isValid()) throw Error(QStringLiteral("Pole %1 jest wymagane").arg(f));
    }
}

// A column number another column holds in the trash stays its own until that one is erased.
void checkNumber(Call& c, const TableDef& t, const ChangeReader& r, const MemTable::Slot& row, int key) {
    if (t.code != u"RSR" || !r.changed(row, QStringLiteral("NUMERID"))) return;
    const QString refusal =
        trash::numberInTrash(c.db, c.session.idInst, r.value(row, QStringLiteral("NUMERID")).toString(), key);
    if (!refusal.isEmpty()) throw Error(refusal);
}

bool isKey(const TableDef& t, const FieldDef& f) {
    return f.name == u"ID_INST" || f.name == t.key;
}

void insertRow(Call& c, const TableDef& t, const ChangeReader& r, const MemTable::Slot& row,
               history::Writer& w) {
    const int inst = keyValue(r, row, QStringLiteral("ID_INST"), false);
    requireTenantValue(c, inst);
    const int key = keyValue(r, row, t.key, false);
    if (key <= 0) throw Error(QStringLiteral("Niepoprawna wartość klucza %1: %2").arg(t.key).arg(key));
    checkRequired(r, t, row, true);
    if (t.code == u"PIC") {
        int owners = 0;
        for (const char* f : {"ID_RSR", "ID_KWP", "ID_RZD"})
            owners += r.value(row, QString::fromLatin1(f)).isValid();
        if (owners != 1)
            throw Error(QStringLiteral(
                "Załącznik musi należeć do dokładnie jednego rekordu (ID_RSR, ID_KWP lub ID_RZD)"));
    }
    checkReferences(c, t, r, row, false);
    // A key held by a row in the trash is taken as well: the row may come back.
    if (scalar(c.db,
               QStringLiteral("SELECT 1 FROM %1 WHERE id_inst = ? AND %2 = ?").arg(t.sql, t.key.toLower()),
               {inst, key})
            .isValid())
        throw Error(QStringLiteral("Rekord o kluczu %1 = %2 już istnieje").arg(t.key).arg(key));
    checkNumber(c, t, r, row, key);
    checkColumnNumber(c, t, r, row, inst, key, true);
    QStringList cols, marks;
    QVariantList binds;
    QList<history::FieldChange> values;
    const QString name = r.value(row, QStringLiteral("NAZWA")).toString();
    for (const FieldDef& f : t.fields) {
        if (!r.has(f.name)) continue;
        const QVariant v = r.value(row, f.name);
        cols << f.name.toLower();
        marks << QStringLiteral("?");
        binds << sqlValue(f, v);
        if (isKey(t, f) || !v.isValid() || !history::detail::recording()) continue;
        values.append(
            {f.name,
             {},
             f.type == FieldType::Blob ? QVariant(history::describeBlob(name, v.toByteArray().size())) : v});
    }
    writeRow(c, t, r, row,
             QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(t.sql, cols.join(u','), marks.join(u',')),
             binds);
    w.add(t.code, key, history::Kind::Insert, values);
}

// The stored values of the rows a change set modifies, by key, in the order of the table's
// fields, then the record's newest history row and, on PostgreSQL, an id for its next one (a
// picture or document as its size): read once for the whole change set, so the history's values
// before a change cost one query, not one per row. Only the fields some row changes are read;
// which ones each row changes is worked out once, here.
struct StoredRows {
    // By key, sorted once read: a save changes one row, a change set a hundred, and a hash
    // table's memory cost more than the search.
    std::vector<std::pair<int, QVariantList>> rows;
    QVariantList* find(int key) {
        const auto it =
            std::lower_bound(rows.begin(), rows.end(), key,
                             [](const std::pair<int, QVariantList>& r, int k) { return r.first < k; });
        return it != rows.end() && it->first == key ? &it->second : nullptr;
    }
    // Which fields each row changes: a flag per field, the change set's rows one after another.
    std::vector<char> changes;
    const MemTable::Slot* first = nullptr;
    qsizetype width = 0;
    const char* changesOf(const MemTable::Slot& row) const { return changes.data() + (&row - first) * width; }
    int nameIndex = -1;                  // NAZWA, which names a picture or document
    std::optional<qint64> newestHistory; // SQLite: the history's highest id, read with the rows
};

int fieldIndex(const FieldDefs& defs, const QString& name) {
    for (int i = 0; i < defs.size(); ++i)
        if (defs[i].name == name) return i;
    return -1;
}

// The statements reading a change set's stored rows: the fields some row changes, then the
// record's newest history row and, on PostgreSQL, the id of the row the change adds, taken from
// the sequence in the same round trip. Keys go in groups of 100, then 10, then 1: few statement
// texts, each kept prepared. On SQLite the history's highest id comes with the rows, where the
// ids of the rows the change adds start (under the write lock nobody else adds any), instead of
// by a statement of its own. A save's texts are made once per thread, for the same few sets of
// fields come again on every save, and made afresh they cost as much as the read itself.
struct ReadStatements {
    QString table; // whose they are: a definition made anew could take an old one's place
    std::vector<std::pair<qsizetype, store::Sql>> byGroup;
    QList<int> fields; // the index in the stored row of each column read: t.fields.size() for
                       // the newest history row, one more for the id taken; -1 for the highest id
};

const ReadStatements& readStatements(store::Database& db, const TableDef& t, const QList<bool>& read) {
    const bool pg = db.engine() == store::Engine::Postgres;
    // Keyed by the table's definition (the server's live as long as it does), the engine and the
    // fields read as bits: short enough to need no memory of its own.
    std::string key(reinterpret_cast<const char*>(&t), sizeof(&t));
    key += pg ? 'P' : 'S';
    for (qsizetype i = 0; i < read.size(); i += 8) {
        char bits = 0;
        for (qsizetype b = 0; b < 8 && i + b < read.size(); ++b)
            bits = char(bits | (read[i + b] ? 1 << b : 0));
        key += bits;
    }
    thread_local std::unordered_map<std::string, ReadStatements> cache;
    if (const auto it = cache.find(key); it != cache.end()) {
        if (it->second.table == t.sql) return it->second;
        cache.erase(it);
    }
    // A bound against a caller that changes ever new sets of fields.
    if (cache.size() >= 256) cache.clear();
    ReadStatements out;
    out.table = t.sql;
    QStringList cols;
    for (int i = 0; i < t.fields.size(); ++i) {
        if (!read[i]) continue;
        const FieldDef& f = t.fields[i];
        cols << (f.type == FieldType::Blob ? QStringLiteral("LENGTH(%1)") : QStringLiteral("%1"))
                    .arg(f.name.toLower());
        out.fields << i;
    }
    if (history::headInRow(t.code)) {
        cols << QStringLiteral("hist_id");
        out.fields << int(t.fields.size());
        if (pg) {
            cols << QStringLiteral("nextval('history_id_seq')");
            out.fields << int(t.fields.size()) + 1;
        } else {
            cols << QStringLiteral("(SELECT MAX(id) FROM history)");
            out.fields << -1;
        }
    }
    for (const qsizetype group : {100, 10, 1})
        out.byGroup.emplace_back(group,
                                 QStringLiteral("SELECT %1 FROM %2 WHERE id_inst = ? AND %3 IN (%4) AND ")
                                         .arg(cols.join(u','), t.sql, t.key.toLower(),
                                              QStringLiteral("?,").repeated(group).chopped(1)) +
                                     trash::live(t.code) +
                                     // Two servers changing one record chain its history one after the other.
                                     (pg ? QStringLiteral(" FOR UPDATE") : QString()));
    return cache.emplace(std::move(key), std::move(out)).first->second;
}

StoredRows storedRows(Call& c, const TableDef& t, const ChangeReader& r, const MemTable& src) {
    StoredRows out;
    if (!history::detail::recording()) return out;
    QList<int> keys;
    const int keyIndex = fieldIndex(t.fields, t.key),
              instIndex = fieldIndex(t.fields, QStringLiteral("ID_INST"));
    out.nameIndex = fieldIndex(t.fields, QStringLiteral("NAZWA"));
    QList<bool> read(t.fields.size(), false);
    read[keyIndex] = true;
    const std::vector<MemTable::Slot>& rows = src.rawRows();
    out.first = rows.data();
    out.width = t.fields.size();
    out.changes.assign(rows.size() * size_t(out.width), 0);
    for (const MemTable::Slot& row : rows) {
        if (row.state != RowState::Modified) continue;
        if (const std::optional<int> k = r.integer(row, t.key, true)) keys << *k;
        char* changed = out.changes.data() + (&row - out.first) * out.width;
        for (int i = 0; i < t.fields.size(); ++i) {
            const FieldDef& f = t.fields[i];
            if (i == keyIndex || i == instIndex || !r.changed(row, f.name)) continue;
            changed[i] = read[i] = true;
            // A picture or document is named by the record's name.
            if (f.type == FieldType::Blob && out.nameIndex >= 0) read[out.nameIndex] = true;
        }
    }
    if (keys.isEmpty()) return out;
    const ReadStatements& statements = readStatements(c.db, t, read);
    const int keyColumn = int(statements.fields.indexOf(keyIndex));
    std::vector<store::Bind> binds;
    qsizetype from = 0;
    for (const auto& [group, sql] : statements.byGroup) {
        for (; keys.size() - from >= group; from += group) {
            binds.clear();
            binds.push_back(store::Bind::of(c.session.idInst));
            for (qsizetype i = from; i < from + group; ++i)
                binds.push_back(store::Bind::of(keys[i]));
            store::Prepared q(c.db, sql, binds.data(), binds.size());
            while (q.next()) {
                QVariantList values(t.fields.size() + 2);
                for (int i = 0; i < statements.fields.size(); ++i) {
                    // The key is known, and read as an integer below.
                    if (const int at = statements.fields[i]; at == keyIndex)
                        continue;
                    else if (at >= 0)
                        values[at] = q.value(i);
                    else
                        out.newestHistory = q.integer(i);
                }
                out.rows.emplace_back(int(q.integer(keyColumn)), std::move(values));
            }
        }
    }
    // A key the change set names twice may have come back twice, in two groups.
    std::sort(out.rows.begin(), out.rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out.rows.erase(std::unique(out.rows.begin(), out.rows.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   out.rows.end());
    return out;
}

void updateRow(Call& c, const TableDef& t, const ChangeReader& r, const MemTable::Slot& row,
               history::Writer& w, StoredRows& stored) {
    const int inst = keyValue(r, row, QStringLiteral("ID_INST"), true);
    requireTenantValue(c, inst);
    const int key = keyValue(r, row, t.key, true);
    if (keyValue(r, row, QStringLiteral("ID_INST"), false) != inst || keyValue(r, row, t.key, false) != key)
        throw Error(QStringLiteral("Zmiana klucza rekordu nie jest dozwolona"));
    checkRequired(r, t, row, false);
    checkReferences(c, t, r, row, true);
    checkNumber(c, t, r, row, key);
    checkColumnNumber(c, t, r, row, inst, key, false);
    const QString where =
        QStringLiteral(" WHERE id_inst = ? AND %1 = ? AND ").arg(t.key.toLower()) + trash::live(t.code);
    const QString notFound = QStringLiteral("Nie znaleziono rekordu %1 = %2").arg(t.key).arg(key);
    const bool recording = history::detail::recording();
    // The values before the change come from the stored row, not from what the client says it
    // loaded; of a picture or document only its name and size.
    QVariantList* old = nullptr;
    if (recording) {
        old = stored.find(key);
        if (!old) throw Error(notFound);
    }
    const char* changes = recording ? stored.changesOf(row) : nullptr;
    const int nameIndex = recording ? stored.nameIndex : -1;
    const QString oldName = nameIndex >= 0 ? old->at(nameIndex).toString() : QString();
    // Whether the name changes is known from the row's changed fields: asking the row again
    // costs as much as reading it.
    const QString newName =
        nameIndex >= 0 && changes[nameIndex] ? r.value(row, QStringLiteral("NAZWA")).toString() : oldName;
    QStringList sets;
    QVariantList binds;
    history::ChangesText diff;
    for (int i = 0; i < t.fields.size(); ++i) {
        const FieldDef& f = t.fields[i];
        if (isKey(t, f) || !(changes ? changes[i] : r.changed(row, f.name))) continue;
        const QVariant after = r.value(row, f.name);
        sets << f.name.toLower() + QStringLiteral(" = ?");
        binds << sqlValue(f, after);
        if (!recording) continue;
        const QVariant& before = old->at(i); // replaced below, once used
        if (f.type == FieldType::Blob) {
            const QString blobBefore =
                before.isValid() ? history::describeBlob(oldName, before.toLongLong()) : QString();
            const QString blobAfter =
                after.isValid() ? history::describeBlob(newName, after.toByteArray().size()) : QString();
            diff.add(f.name, before.isValid() ? &blobBefore : nullptr,
                     after.isValid() ? &blobAfter : nullptr);
            (*old)[i] = after.isValid() ? QVariant(qint64(after.toByteArray().size())) : QVariant();
        } else {
            const QString textBefore = history::text(before), textAfter = history::text(after);
            if (textBefore != textAfter)
                diff.add(f.name, before.isValid() ? &textBefore : nullptr,
                         after.isValid() ? &textAfter : nullptr);
            (*old)[i] = after;
        }
    }
    std::optional<qint64> historyId;
    if (!diff.isEmpty() && history::headInRow(t.code)) {
        const QVariant taken = old->at(t.fields.size() + 1);
        historyId = taken.isValid() ? taken.toLongLong() : w.reserve();
        // A second change of the record in this change set takes an id of its own.
        (*old)[t.fields.size() + 1] = QVariant();
        // Written as its digits: the statement is prepared afresh for each row anyway, and a
        // binding through QtSql costs more than parsing them.
        sets << QStringLiteral("hist_id=") + QString::number(*historyId);
    }
    binds << inst << key;
    if (sets.isEmpty()) {
        if (!recording && !exec(c.db, QStringLiteral("SELECT 1 FROM %1").arg(t.sql) + where, binds).next())
            throw Error(notFound);
        return;
    }
    if (writeRow(c, t, r, row,
                 QStringLiteral("UPDATE %1 SET %2").arg(t.sql, sets.join(QStringLiteral(", "))) + where,
                 binds)
            .numRowsAffected() <= 0)
        throw Error(notFound);
    if (historyId) {
        QVariant& newest = (*old)[t.fields.size()];
        w.addChained(t.code, key, history::Kind::Change, diff, *historyId,
                     newest.isNull() ? 0 : newest.toLongLong());
        newest = *historyId;
    } else if (!diff.isEmpty()) {
        w.add(t.code, key, history::Kind::Change, diff);
    }
}

void deleteRow(Call& c, const TableDef& t, const ChangeReader& r, const MemTable::Slot& row,
               history::Writer& w) {
    const int inst = keyValue(r, row, QStringLiteral("ID_INST"), true);
    requireTenantValue(c, inst);
    const int key = keyValue(r, row, t.key, true);
    const QString refusal = trash::moveToTrash(c, t, key, w);
    if (!refusal.isEmpty()) throw Error(refusal);
}

} // namespace

void applyChanges(Call& c, const TableDef& t, const QJsonValue& body) {
    requireEdit(c, t.screen);
    TFDJSONDeltas deltas = decodeChangeSet(body);
    c.db.transaction([&] {
        history::Writer w(c.db, c);
        for (int i = 0; i < deltas.count(); ++i) {
            const MemTable& src = deltas.table(i);
            ChangeReader r(src, t.fields);
            requireKeys(r, t);
            StoredRows stored = storedRows(c, t, r, src);
            if (stored.newestHistory) w.newestIs(*stored.newestHistory);
            w.expect(std::count_if(src.rawRows().begin(), src.rawRows().end(),
                                   [](const MemTable::Slot& s) { return s.state == RowState::Inserted; }));
            for (const MemTable::Slot& row : src.rawRows()) {
                switch (row.state) {
                case RowState::Inserted:
                    insertRow(c, t, r, row, w);
                    break;
                case RowState::Modified:
                    updateRow(c, t, r, row, w, stored);
                    break;
                case RowState::Deleted:
                    deleteRow(c, t, r, row, w);
                    break;
                case RowState::Unchanged:
                    break;
                }
            }
        }
        w.flush();
    });
}

void addChangeSet(server::Registry& r, const QString& name,
                  std::function<void(Call& c, const QJsonValue& changeSet)> apply) {
    add(r, name, 1, [apply = std::move(apply)](Call& c) {
        apply(c, c.params.value(0));
        return QJsonArray{};
    });
}

void addChangeSet(server::Registry& r, const QString& name, const TableDef& t) {
    addChangeSet(r, name, [&t](Call& c, const QJsonValue& changeSet) { applyChanges(c, t, changeSet); });
}

} // namespace vx::methods
