#pragma once
// The version text of the update site and of the program file: four decimal numbers, the first
// taking exactly characters 1-4, the fifth character a separator, the other three split at ".".
#include <QString>

namespace vx::update {

enum class VersionOrder {
    Newer,    // the site offers a newer program
    NotNewer, // equal or older
    Unknown,  // the first number of either text is 0 or not a number
};

// Compares the site's text with the installed one. A part that is not a number, or is missing,
// counts as 0.
VersionOrder compareVersions(const QString& site, const QString& installed);

} // namespace vx::update
