/*
 * Builds a deterministic in-memory table for benchmarks. registerLayout gives the thirteen column
 * definitions, and registerTable opens a MemTable with them and appends the requested number of
 * generated rows. The values come from a fixed-seed Mersenne Twister, so two calls with the same
 * row count yield the same rows. Controls are disabled around the appends and enabled again before
 * the table is returned.
 */
#pragma once
// A register-like table of the column layout, filled with plausible Polish towns and streets.
#include "dataset/memtable.h"

#include <random>

namespace vx::bench {

// The order of these definitions is the order of the values appendRecord receives in
// registerTable. A change here must be matched there.
inline FieldDefs registerLayout() {
    return {FieldDef::integer("ID_INST", true, true),
            FieldDef::integer("ID_RSR", true, true),
            FieldDef::string("NUMERID", 15),
            FieldDef::string("MIEJSCOWOSC", 50),
            FieldDef::string("ULICA", 100),
            FieldDef::memo("UWAGI"),
            FieldDef::decimal("NGPS", 18, 6),
            FieldDef::decimal("EGPS", 18, 6),
            FieldDef::string("TYP", 10),
            FieldDef::string("ZASILANIE", 10),
            FieldDef::date("DATAMTZ"),
            FieldDef::integer("ID_TUH"),
            FieldDef::fixedString("AKT", 1)};
}

inline MemTable registerTable(int rows) {
    // Kept as written: clang-format would put one name per line.
    // clang-format off
    static const char* towns[] = {"Warszawa", "Kraków", "Łódź", "Wrocław", "Poznań", "Gdańsk", "Szczecin",
                                  "Bydgoszcz", "Lublin", "Białystok", "Katowice", "Gdynia", "Częstochowa",
                                  "Radom", "Toruń", "Sosnowiec", "Rzeszów", "Kielce", "Gliwice", "Olsztyn",
                                  "Zielona Góra", "Bielsko-Biała", "Bytom", "Rybnik", "Ruda Śląska", "Opole",
                                  "Tychy", "Gorzów Wielkopolski", "Elbląg", "Płock", "Dąbrowa Górnicza",
                                  "Wałbrzych", "Włocławek", "Tarnów", "Chorzów", "Koszalin", "Kalisz", "Legnica",
                                  "Grudziądz", "Jaworzno", "Słupsk", "Jastrzębie-Zdrój", "Nowy Sącz", "Jelenia Góra",
                                  "Siedlce", "Mysłowice", "Konin", "Piła", "Piotrków Trybunalski", "Inowrocław"};
    static const char* streets[] = {"Marszałkowska", "Piotrkowska", "Długa", "Świętokrzyska", "Grunwaldzka",
                                    "Mickiewicza", "Słowackiego", "Kościuszki", "Żeromskiego", "Sienkiewicza",
                                    "Jana Pawła II", "Aleje Jerozolimskie", "Nowy Świat", "Krakowskie Przedmieście",
                                    "Wojska Polskiego", "Piłsudskiego", "Reymonta", "Chopina", "Kopernika",
                                    "Konopnickiej", "Armii Krajowej", "Ogrodowa", "Polna", "Leśna", "Źródlana",
                                    "Łąkowa", "Szkolna", "Kolejowa", "Rynek Główny", "Plac Wolności"};
    // clang-format on
    static const char* types[] = {"Okrągły", "Walec", "Totem", "Słup 3D"};
    static const char* power[] = {"230V", "Brak", "Solar", "LED 12V"};
    // A fixed seed makes every call draw the same sequence, so runs of a benchmark compare like
    // with like.
    std::mt19937 rng(20261212);
    // Each pick advances the shared generator once and takes it modulo the array's length. The
    // array is taken by reference so that std::size sees its real length. fromUtf8 keeps the
    // diacritics intact.
    auto pick = [&](auto& arr) { return QString::fromUtf8(arr[rng() % std::size(arr)]); };

    MemTable t(QStringLiteral("mtRejestr"));
    t.setFieldDefs(registerLayout());
    // Fields are set first, then the table is opened, then controls are disabled for the bulk
    // append. The enableControls call below pairs with that.
    t.open();
    t.disableControls();
    for (int i = 1; i <= rows; ++i) {
        // rng() % 11 gives 0 to 10, so years run from 2015 to 2025.
        const int year = 2015 + int(rng() % 11);
        QVariant uwagi;
        // About one row in four gets a note. The rest pass a null QVariant for the memo column.
        if (rng() % 4 == 0) uwagi = QStringLiteral("Wymiana oświetlenia, przegląd %1").arg(year);
        // Elements of a braced list are evaluated left to right, so the generator calls happen in
        // a fixed order and the rows stay reproducible. For example, i = 2001 gives NUMERID
        // "00002-<year>". Coordinates fall in 49.0 to 53.999999 and 14.1 to 24.099999. The day is
        // capped at 28, so every month yields a valid date.
        t.appendRecord({7, i, QStringLiteral("%1-%2").arg(i % 2000 + 1, 5, 10, QChar(u'0')).arg(year),
                        pick(towns), pick(streets) + u' ' + QString::number(rng() % 180 + 1), uwagi,
                        49.0 + (rng() % 5000000) / 1e6, 14.1 + (rng() % 10000000) / 1e6, pick(types),
                        pick(power), QDate(year, int(rng() % 12) + 1, int(rng() % 28) + 1), int(rng() % 5),
                        QStringLiteral("0")});
    }
    t.enableControls();
    return t;
}

} // namespace vx::bench
