// Writes a few valid inputs for each fuzz target: the fuzzer mutates from these.
#include "dataset/binary.h"
#include "dataset/transport.h"
#include "dataset/xmlstore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace vx;

// Fails silently when the file cannot be opened; a missing seed only leaves the fuzzer less to
// start from.
static void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// The seed root comes from the first argument; without it the program exits with 2.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const char* d : {"binary", "bundle", "xml"})
        root.mkpath(QLatin1String(d));

    // Declares one field of each kind, so every field kind appears in at least one seed.
    MemTable t(QStringLiteral("mtRejestr"));
    t.setFieldDefs({FieldDef::integer("ID_INST", true, true), FieldDef::integer("ID_RSR", true, true),
                    FieldDef::string("NUMERID", 15), FieldDef::string("MIEJSCOWOSC", 50),
                    FieldDef::memo("UWAGI"), FieldDef::decimal("NGPS", 18, 6), FieldDef::date("DATAMTZ"),
                    FieldDef::fixedString("AKT", 1), FieldDef::smallInt("STAT"), FieldDef::blob("DANE"),
                    FieldDef::floating("SKALA"), FieldDef::dateTime("CZAS"), FieldDef::boolean("B")});
    // Both binary seeds below are saved before commitUpdates, so the change-log seed carries the
    // two appended records.
    t.setCachedUpdates(true);
    t.open();
    t.appendRecord({1, 1, QStringLiteral("00001-2024"), QStringLiteral("Łódź"), QStringLiteral("uwagi"),
                    51.75, QDate(2024, 5, 1), QStringLiteral("1"), 3, QByteArray("\x00\xff", 2), 1.2,
                    QDateTime(QDate(2024, 5, 1), QTime(12, 0)), true});
    // Sets only the two keys and leaves every other field null, so the seeds also hold null
    // values.
    t.appendRecord({1, 2});
    write(root.filePath("binary/snapshot"), binary::save(t, binary::Content::Snapshot));
    write(root.filePath("binary/changelog"), binary::save(t, binary::Content::ChangeLog));
    // After the commit, the first record is edited and the last deleted, so the "modified" change
    // log holds an edit and a deletion instead of the appends.
    t.commitUpdates();
    t.first();
    t.edit();
    t.field(u"MIEJSCOWOSC").setAsString("Kraków");
    t.post();
    t.last();
    t.deleteRecord();
    write(root.filePath("binary/modified"), binary::save(t, binary::Content::ChangeLog));
    // The same changes go to the bundle target as compact JSON and to the XML target as the
    // table's XML.
    TFDJSONDeltas d = deltasOf(t);
    write(root.filePath("bundle/delta.json"), QJsonDocument(d.toJson()).toJson(QJsonDocument::Compact));
    write(root.filePath("xml/table.xml"), xmlstore::toXml(t));
    return 0;
}
