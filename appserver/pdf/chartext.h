#pragma once
// A binary file carried in a JSON text answer: byte b travels as the character with code b.
#include <QByteArray>
#include <QString>

namespace vx::pdf {

QString toCharText(const QByteArray& bytes);
// The inverse; a character above U+00FF cannot have come from a byte: vx::Error.
QByteArray fromCharText(const QString& text);

} // namespace vx::pdf
