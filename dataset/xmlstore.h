#pragma once
// XML storage of a table, readable by a person: field definitions, then rows of values by field
// name. A value element that is missing is NULL; unknown attributes are ignored.
//
//   <DataSet name="fdMT" version="1">
//     <Fields><Field name="PORT" type="string" size="10" required="0" key="0"/>…</Fields>
//     <Rows><Row><Value field="PORT">8086</Value>…</Row>…</Rows>
//   </DataSet>
#include "dataset/memtable.h"

#include <QFileDevice>

namespace vx::xmlstore {

QByteArray toXml(const MemTable& table);
// Reads XML written by toXml into a table that takes its fields from the file.
MemTable fromXml(QByteArrayView xml, const QString& name);

// Writes the file through a temporary file renamed into place, so a crash never leaves half a
// file; `permissions` apply to the new file.
void saveToFile(const MemTable& table, const QString& path,
                QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
// Reads a file written by saveToFile; files over 16 MiB are refused.
MemTable loadFromFile(const QString& path, const QString& name);

} // namespace vx::xmlstore
