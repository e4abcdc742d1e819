#pragma once
#include "dataset/memtable.h"

#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace vx::test {

// One field of every type, with the sizes the program's tables use.
inline FieldDefs everyType() {
    return {
        FieldDef::integer("ID", true, true), FieldDef::smallInt("STAT"),       FieldDef::string("NAZWA", 50),
        FieldDef::fixedString("AKT", 1),     FieldDef::memo("UWAGI"),          FieldDef::blob("DANE"),
        FieldDef::floating("SKALA"),         FieldDef::decimal("NGPS", 18, 6), FieldDef::date("DATAMTZ"),
        FieldDef::dateTime("CZAS"),          FieldDef::boolean("FLAGA")};
}

inline QByteArray allBytes() {
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

inline MemTable tableOf(const QString& name, const FieldDefs& defs, bool cached = false) {
    MemTable t(name);
    t.setFieldDefs(defs);
    t.setCachedUpdates(cached);
    t.open();
    return t;
}

} // namespace vx::test
