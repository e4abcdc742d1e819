#pragma once
// What the map screen shows and hands out, free of widgets: the columns of the register with what
// is due on them, the crew's route over some of them, its GPX file and its route sheet.
#include "mobile/core/FNTabela.h"
#include "mobile/map/DueState.h"
#include "mobile/map/MapView.h"
#include "mobile/map/Route.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace vx {

class MemTable;

// One column as the map knows it.
struct SlupMapy {
    qint64 Klucz = 0; // ID_RSR
    QString Numer, Miejscowosc, Ulica, Typ, Uwagi;
    map::GeoPoint Pozycja; // (0, 0) or out of range: none (map::hasPosition)
    QDate Termin;          // the earliest inspection due on it; null: none planned
    QDate Ostatnio;        // its latest inspection; null: never
    map::DueState Stan = map::DueState::NotScheduled;
};

// The register's list (mtRejestr's fields) joined with the due list (GetPrzeglady's PRZEGLADY:
// several rows a column, one per type of inspection): a column takes its most urgent due date and
// its latest inspection, and its state is judged against `aDzis`. In the register's order.
std::vector<SlupMapy> slupyMapy(const MemTable& aRejestr, const MemTable& aPrzeglady, const QDate& aDzis);

// "ul. Długa 5, Łódź": street and town, whichever is there.
QString adresSlupa(const SlupMapy& aSlup);
map::MapMarker znacznikSlupa(const SlupMapy& aSlup);

// The system's map on a position (a web page the system's browser or map app opens).
QUrl linkNawigacji(map::GeoPoint aPozycja);

// The firm's base from the settings, when one is set and lies on the globe.
std::optional<map::GeoPoint> bazaFirmy(const TUstawieniaMapy& aUstawienia);
// The tiles the settings name: their URL template, or OpenStreetMap's standard tiles.
map::TileSource kafleMapy(const TUstawieniaMapy& aUstawienia);

// A crew's route: where it starts (the base; none: at the first column) and the columns in
// visiting order with the length in straight lines.
struct TTrasa {
    std::optional<map::GeoPoint> Start;
    std::vector<SlupMapy> Slupy;
    double Metry = 0;
    bool pusta() const { return Slupy.empty(); }
    QList<qint64> klucze() const;
};

// The most columns one route takes: ordering grows with the square of the count.
inline constexpr int kMaksSlupowTrasy = 1000;

// Orders the columns (those without a position left out, each once) from the start, or from the
// first of them when there is none. Takes about the route planner's budget: call it off the UI
// thread.
TTrasa zaplanujTrase(const std::vector<SlupMapy>& aSlupy, const std::optional<map::GeoPoint>& aStart);

// "12,3 km w linii prostej" in the locale's figures.
QString opisDlugosci(double aMetry);

// The route as GPX 1.1 (routeGpx), named "Trasa <date>".
QByteArray gpxTrasy(const TTrasa& aTrasa, const QDateTime& aKiedy = QDateTime::currentDateTime());

// The route sheet on A4 as PDF bytes: a heading with the date, the start and the length, then one
// row per column in visiting order: its place, number, address, GPS and a blank line for the
// crew's remarks (under the column's own remark, when it has one). Pages follow as needed.
QByteArray arkuszTrasy(const TTrasa& aTrasa, const QDateTime& aKiedy = QDateTime::currentDateTime());

} // namespace vx
