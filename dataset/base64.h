#pragma once
// Standard Base64 (RFC 4648, with padding, no line breaks) straight between bytes and Qt texts, the
// form a dataset takes inside a JSON string. Decoding is strict: anything else is refused.
#include <QByteArray>
#include <QString>
#include <optional>

namespace vx::base64 {

QString encode(QByteArrayView bytes);
std::optional<QByteArray> decode(QStringView text);

} // namespace vx::base64
