/*
 * Writes a table as XML with QXmlStreamWriter and reads it back with QXmlStreamReader. toXml
 * writes the non-calculated field definitions, then every row that is not deleted, with one Value
 * element per non-NULL field; blobs and texts XML cannot carry are written as Base64. fromXml
 * collects Field elements until the first Row, then fixes the field list and opens the table, and
 * appends each row through appendRecord, which converts the texts. saveToFile and loadFromFile add
 * file handling and a size cap around these.
 */
#include "dataset/xmlstore.h"

#include "dataset/errors.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vx::xmlstore {

namespace {
// Shared cap: loadFromFile refuses larger files and never reads more than this.
constexpr qsizetype kMaxFileBytes = 16 * 1024 * 1024;
// Also bounds the duplicate-name check, which compares each new field with every earlier one.
constexpr int kMaxFields = 4096;

// XML 1.0 cannot carry most control characters, and parsers fold carriage returns; such texts
// are stored as Base64 instead.
bool needsBase64(const QString& s) {
    for (QChar c : s)
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n') || c.isSurrogate() || c.unicode() >= 0xFFFE)
            return true;
    return false;
}

QString valueText(const FieldDef& f, const QVariant& v) {
    switch (f.type) {
    case FieldType::Float:
        // Seventeen significant digits bring the same double back on reading; 0.1 is written as
        // 0.10000000000000001.
        return QString::number(v.toDouble(), 'g', 17);
    case FieldType::Date:
        return v.toDate().toString(Qt::ISODate);
    case FieldType::DateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs);
    case FieldType::Boolean:
        return boolToStr(v.toBool());
    default:
        return conv::asString(f, v);
    }
}
} // namespace

QByteArray toXml(const MemTable& table) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("DataSet"));
    w.writeAttribute(QStringLiteral("name"), table.name());
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    const FieldDefs& defs = table.fieldDefs();
    w.writeStartElement(QStringLiteral("Fields"));
    for (const FieldDef& f : defs) {
        // Calculated fields are left out here and in every row, so their values are never stored.
        if (f.isCalculated()) continue;
        w.writeEmptyElement(QStringLiteral("Field"));
        w.writeAttribute(QStringLiteral("name"), f.name);
        w.writeAttribute(QStringLiteral("type"), fieldTypeName(f.type));
        // size is written only when nonzero, and precision and scale only for Decimal; a reader
        // given no attribute sees 0.
        if (f.size) w.writeAttribute(QStringLiteral("size"), QString::number(f.size));
        if (f.type == FieldType::Decimal) {
            w.writeAttribute(QStringLiteral("precision"), QString::number(f.precision));
            w.writeAttribute(QStringLiteral("scale"), QString::number(f.scale));
        }
        if (f.required) w.writeAttribute(QStringLiteral("required"), QStringLiteral("1"));
        if (f.key) w.writeAttribute(QStringLiteral("key"), QStringLiteral("1"));
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Rows"));
    for (const auto& slot : table.rawRows()) {
        // Deleted rows are dropped. Row states are not written, so a loaded file holds only
        // current rows, each appended afresh.
        if (slot.state == RowState::Deleted) continue;
        const RecordView rv = table.view(slot.data);
        w.writeStartElement(QStringLiteral("Row"));
        for (int i = 0; i < defs.size(); ++i) {
            if (defs[i].isCalculated()) continue;
            const QVariant v = rv.value(i);
            // An invalid QVariant is NULL; leaving out its element is how the file records NULL.
            if (!v.isValid()) continue;
            w.writeStartElement(QStringLiteral("Value"));
            w.writeAttribute(QStringLiteral("field"), defs[i].name);
            QString text = valueText(defs[i], v);
            if (defs[i].type == FieldType::Blob) {
                w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
                // The text from valueText is replaced: blob bytes are Base64-encoded directly.
                text = QString::fromLatin1(v.toByteArray().toBase64());
            } else if (needsBase64(text)) {
                w.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
                // Base64 of the UTF-8 bytes, which the reader decodes back as UTF-8.
                text = QString::fromLatin1(text.toUtf8().toBase64());
            }
            w.writeCharacters(text);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

MemTable fromXml(QByteArrayView xml, const QString& name) {
    // Declared void, but it always throws, so no code after a call to it runs.
    auto fail = [&](const QString& what) -> void {
        throw Error(QStringLiteral("Niepoprawny plik XML zbioru %1: %2").arg(name, what));
    };
    QXmlStreamReader r(xml.toByteArray());
    FieldDefs defs;
    MemTable t(name);
    bool sawDataSet = false;
    bool opened = false;
    // Elements are matched by name alone. Fields and Rows are passed over and nesting is not
    // checked, so a Field anywhere before the first Row counts.
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const auto el = r.name();
        const auto attrs = r.attributes();
        if (el == u"DataSet") {
            sawDataSet = true;
            const auto version = attrs.value(QLatin1String("version"));
            // A missing version attribute is taken as version 1.
            if (!version.isEmpty() && version != u"1")
                fail(QStringLiteral("nieobsługiwana wersja %1").arg(version));
        } else if (el == u"Field") {
            // Fields are fixed once the first Row opens the table, so a later Field is an error.
            if (opened) fail(QStringLiteral("definicja pola po danych"));
            if (defs.size() >= kMaxFields) fail(QStringLiteral("zbyt wiele pól"));
            FieldDef f;
            f.name = attrs.value(QLatin1String("name")).toString();
            const auto type = fieldTypeFromName(attrs.value(QLatin1String("type")));
            if (f.name.isEmpty() || !type)
                fail(QStringLiteral("niepoprawna definicja pola '%1'").arg(f.name));
            f.type = *type;
            // A missing or non-numeric attribute gives 0. Scale is capped at precision, or at 18
            // when precision is 0; precision 10 with scale 12 gives scale 10.
            f.size = std::clamp(attrs.value(QLatin1String("size")).toInt(), 0, 1 << 24);
            f.precision = std::clamp(attrs.value(QLatin1String("precision")).toInt(), 0, 18);
            f.scale =
                std::clamp(attrs.value(QLatin1String("scale")).toInt(), 0, f.precision ? f.precision : 18);
            f.required = attrs.value(QLatin1String("required")) == u"1";
            f.key = attrs.value(QLatin1String("key")) == u"1";
            // Names compare case-insensitively, so PORT and port are a duplicate.
            for (const auto& d : defs)
                if (d.name.compare(f.name, Qt::CaseInsensitive) == 0)
                    fail(QStringLiteral("powtórzone pole %1").arg(f.name));
            defs.push_back(std::move(f));
        } else if (el == u"Row") {
            // The first Row fixes the field list and opens the table; a Row with no Field before
            // it fails.
            if (!opened) {
                if (defs.isEmpty()) fail(QStringLiteral("brak definicji pól"));
                t.setFieldDefs(defs);
                t.open();
                opened = true;
            }
            // Starts as all NULL, so a field with no Value element stays NULL.
            QList<QVariant> values(defs.size());
            // Reads the Row's children until its end tag; elements other than Value are skipped
            // whole.
            while (r.readNextStartElement()) {
                if (r.name() != u"Value") {
                    r.skipCurrentElement();
                    continue;
                }
                const QString field = r.attributes().value(QLatin1String("field")).toString();
                const bool b64 = r.attributes().value(QLatin1String("encoding")) == u"base64";
                QString text = r.readElementText();
                // Parse errors leave the loop through the checks at 396 and 404, which report the
                // reader's message.
                if (r.hasError()) break;
                // The same index addresses values and defs.
                const int i = t.fieldIndex(field);
                if (i < 0) continue; // a value of a field the file does not define is ignored
                if (b64) {
                    auto d = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
                    if (!d) fail(QStringLiteral("niepoprawny zapis Base64 pola %1").arg(field));
                    if (defs[i].type == FieldType::Blob) {
                        // Blob values keep the raw bytes; other Base64 values become text again
                        // and are converted like plain text.
                        values[i] = d.decoded;
                        continue;
                    }
                    text = QString::fromUtf8(d.decoded);
                }
                values[i] = text;
            }
            if (r.hasError()) break;
            try {
                // appendRecord converts each text to its field type; a conversion failure becomes
                // an error naming this file.
                t.appendRecord(values);
            } catch (const ConvertError& e) {
                fail(e.message());
            }
        }
    }
    if (r.hasError()) fail(r.errorString());
    if (!sawDataSet) fail(QStringLiteral("brak elementu DataSet"));
    // A file with fields but no rows still gives an open, empty table.
    if (!opened) {
        if (defs.isEmpty()) fail(QStringLiteral("brak definicji pól"));
        t.setFieldDefs(defs);
        t.open();
    }
    // The loaded table takes its fields from the file but is not fixed to them.
    MemTable loose(name);
    // Moving into a fresh table gives the result the file's fields without fixing it to them.
    loose.loadFrom(std::move(t));
    return loose;
}

void saveToFile(const MemTable& table, const QString& path, QFileDevice::Permissions permissions) {
    QSaveFile f(path);
    // QSaveFile writes to a temporary file; the target changes only on commit().
    if (!f.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, f.errorString()));
    f.setPermissions(permissions);
    // The write result is not checked here; QSaveFile records a write failure and commit() then
    // fails.
    f.write(toXml(table));
    if (!f.commit()) throw Error(QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, f.errorString()));
}

MemTable loadFromFile(const QString& path, const QString& name) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Nie można odczytać pliku %1: %2").arg(path, f.errorString()));
    // Checked before reading, and read() is capped too, so a file that grows after the check still
    // yields at most 16 MiB.
    if (f.size() > kMaxFileBytes) throw Error(QStringLiteral("Plik %1 jest zbyt duży").arg(path));
    return fromXml(f.read(kMaxFileBytes), name);
}

} // namespace vx::xmlstore
