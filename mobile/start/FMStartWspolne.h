#pragma once
// Values the main window's sources share (FMStart.cpp: the shell; FMStartLogowanie.cpp: sign-in
// and the connection; FMStartKonto.cpp: the account pages; FMStartOpcje.cpp: options, update,
// profile). Internal to the main window.
#include <QString>

namespace vx::start {

// The pause before the connection attempt signs in, and before the program ends.
inline constexpr int kPauseMs = 500;
inline const QString kMailKodWyslij = QStringLiteral("Wyślij pononie kod");
inline const QString kMailKodWpisz = QStringLiteral("Wprowadź PIN otrzymany mailem");
// The note under the PIN field while a PIN is pending, and after it ran out.
inline const QString kMailKodPodpowiedz =
    QStringLiteral("Wpisz PIN z maila i naciśnij Enter albo „Zarejestruj się”. PIN jest ważny przez minutę.");
inline const QString kMailKodWygasl = QStringLiteral("PIN stracił ważność. Wyślij nowy kod.");
inline const QString kRejestracjaPoprawna = QStringLiteral("Rejestracja przebiegła poprawnie");

} // namespace vx::start
