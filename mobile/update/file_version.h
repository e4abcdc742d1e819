#pragma once
// The four-part version the build writes into the program file (see VexilVersion.cmake), read
// back from the file without running it.
#include <QString>

namespace vx::update {

// Name of the program file in the working directory.
#ifdef Q_OS_WIN
inline const QString kProgramFile = QStringLiteral("Vexil.exe");
#else
inline const QString kProgramFile = QStringLiteral("Vexil");
#endif

// "major.minor.release.build" of the file at path; empty when the file is missing, unreadable,
// malformed or carries no version.
QString fileVersion(const QString& path);

// WersjaWin: the version of the program file in workingDir (the current directory when empty).
QString wersjaWin(const QString& workingDir = QString(), const QString& programFile = kProgramFile);

} // namespace vx::update
