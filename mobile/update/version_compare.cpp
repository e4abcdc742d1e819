/*
 * Orders two version texts by number. Each text becomes four parts: the first from its first four
 * characters, the rest from the dot-separated text after its fifth character. The parts are then
 * compared from left to right.
 */
#include "mobile/update/version_compare.h"

#include "dataset/convert.h"

#include <QStringList>
#include <array>

namespace vx::update {
namespace {

std::array<qint64, 4> partsOf(const QString& text) {
    std::array<qint64, 4> parts{};
    parts[0] = parseInt64(QStringView(text).left(4)).value_or(0);
    const QStringList rest = text.mid(5).split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < rest.size(); ++i)
        parts[i + 1] = parseInt64(rest[i]).value_or(0);
    return parts;
}

} // namespace

VersionOrder compareVersions(const QString& site, const QString& installed) {
    const auto s = partsOf(site);
    const auto l = partsOf(installed);
    // A first part of 0, from bad text or a literal 0000, makes the order Unknown.
    if (s[0] == 0 || l[0] == 0) return VersionOrder::Unknown;
    for (int i = 0; i < 4; ++i) {
        if (s[i] != l[i]) return s[i] > l[i] ? VersionOrder::Newer : VersionOrder::NotNewer;
    }
    return VersionOrder::NotNewer;
}

} // namespace vx::update
