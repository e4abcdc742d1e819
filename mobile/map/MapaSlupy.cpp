/*
 * Turns the register and inspection tables into one record per column, then derives from those
 * records what the map and the crew use: markers, addresses, navigation links, the firm's base,
 * the tile source, a planned route, and that route as GPX and as an A4 PDF sheet. slupyMapy comes
 * first. zaplanujTrase orders its records and keeps copies of them, and the two exports read only
 * the resulting TTrasa.
 */
#include "mobile/map/MapaSlupy.h"

#include "dataset/convert.h"
#include "dataset/memtable.h"
#include "mobile/map/Gpx.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>

namespace vx {

namespace {

// A field that already holds a QDate is taken as is; any other value goes through asDateTime,
// where 0 means no date. A null or invalid value gives a null QDate.
QDate dataPola(const RecordView& r, QStringView pole) {
    const QVariant v = r.value(pole);
    if (v.isNull() || !v.isValid()) return {};
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    const TDateTime d = r.asDateTime(pole);
    return d != 0 ? dateOf(d) : QDate();
}

QString stopnie(double v) {
    // Six decimals are used here, where the GPX file uses seven.
    return QString::number(v, 'f', 6); // a dot whatever the locale, as GPS is written everywhere
}

} // namespace

std::vector<SlupMapy> slupyMapy(const MemTable& aRejestr, const MemTable& aPrzeglady, const QDate& aDzis) {
    struct Termin {
        QDate termin, ostatnio;
    };
    // For each column key this keeps the earliest due date and the latest inspection over all its
    // rows; a row with an invalid date changes neither. Example: rows due on the 10th and the 3rd
    // leave the 3rd.
    QHash<qint64, Termin> terminy;
    for (int i = 0; i < aPrzeglady.recordCount(); ++i) {
        const RecordView r = aPrzeglady.record(i);
        Termin& t = terminy[r.asInteger(u"ID_RSR")];
        const QDate termin = dataPola(r, u"TERMIN"), ostatnio = dataPola(r, u"OSTATNIO");
        if (termin.isValid() && (!t.termin.isValid() || termin < t.termin)) t.termin = termin;
        if (ostatnio.isValid() && (!t.ostatnio.isValid() || ostatnio > t.ostatnio)) t.ostatnio = ostatnio;
    }
    std::vector<SlupMapy> slupy;
    slupy.reserve(size_t(aRejestr.recordCount()));
    for (int i = 0; i < aRejestr.recordCount(); ++i) {
        const RecordView r = aRejestr.record(i);
        SlupMapy s;
        s.Klucz = r.asInteger(u"ID_RSR");
        s.Numer = r.asString(u"NUMERID").trimmed();
        s.Miejscowosc = r.asString(u"MIEJSCOWOSC").trimmed();
        s.Ulica = r.asString(u"ULICA").trimmed();
        s.Typ = r.asString(u"TYP").trimmed();
        s.Uwagi = r.asString(u"UWAGI").trimmed();
        s.Pozycja = {r.asFloat(u"NGPS"), r.asFloat(u"EGPS")};
        const auto t = terminy.constFind(s.Klucz);
        // A column with no inspection rows keeps null dates, and dueState receives the null due
        // date.
        if (t != terminy.cend()) {
            s.Termin = t->termin;
            s.Ostatnio = t->ostatnio;
        }
        s.Stan = map::dueState(s.Termin, aDzis);
        slupy.push_back(std::move(s));
    }
    return slupy;
}

QString adresSlupa(const SlupMapy& aSlup) {
    // For example, "ul. Długa 5" and "Warszawa" give "ul. Długa 5, Warszawa"; when both are empty
    // the result is empty.
    if (aSlup.Ulica.isEmpty()) return aSlup.Miejscowosc;
    if (aSlup.Miejscowosc.isEmpty()) return aSlup.Ulica;
    return aSlup.Ulica + QStringLiteral(", ") + aSlup.Miejscowosc;
}

map::MapMarker znacznikSlupa(const SlupMapy& aSlup) {
    // The brace order follows MapMarker's fields: key, position, number, address, type, last
    // inspection, due state.
    return {aSlup.Klucz, aSlup.Pozycja,  aSlup.Numer, adresSlupa(aSlup),
            aSlup.Typ,   aSlup.Ostatnio, aSlup.Stan};
}

QUrl linkNawigacji(map::GeoPoint aPozycja) {
    const QString lat = stopnie(aPozycja.lat), lon = stopnie(aPozycja.lon);
    // %1 and %2 each appear twice, and arg fills every occurrence, so the link sets both the
    // marker and the centre of a zoom-17 view.
    return QUrl(QStringLiteral("https://www.openstreetmap.org/?mlat=%1&mlon=%2#map=17/%1/%2").arg(lat, lon));
}

std::optional<map::GeoPoint> bazaFirmy(const TUstawieniaMapy& aUstawienia) {
    const map::GeoPoint p{aUstawienia.NGPS, aUstawienia.EGPS};
    // A (0, 0) or out-of-range base gives no start, and the route is then planned without one.
    if (!map::hasPosition(p)) return std::nullopt;
    return p;
}

map::TileSource kafleMapy(const TUstawieniaMapy& aUstawienia) {
    map::TileSource t = map::TileSource::openStreetMap();
    // Only the URL is replaced; the attribution and maximum zoom stay OpenStreetMap's.
    if (!aUstawienia.Kafle.trimmed().isEmpty()) t.urlTemplate = aUstawienia.Kafle.trimmed();
    return t;
}

QList<qint64> TTrasa::klucze() const {
    QList<qint64> k;
    for (const SlupMapy& s : Slupy)
        k.append(s.Klucz);
    return k;
}

TTrasa zaplanujTrase(const std::vector<SlupMapy>& aSlupy, const std::optional<map::GeoPoint>& aStart) {
    std::vector<const SlupMapy*> przystanki;
    QSet<qint64> byly;
    // Columns without a position, and repeats of a key after its first occurrence, are left out.
    // The pointers point into aSlupy and are used only within this call; the records are copied
    // into the route below.
    for (const SlupMapy& s : aSlupy)
        if (map::hasPosition(s.Pozycja) && !byly.contains(s.Klucz)) {
            byly.insert(s.Klucz);
            przystanki.push_back(&s);
        }
    TTrasa trasa;
    trasa.Start = aStart;
    // With no stops, the route keeps Start but has no columns and its default length.
    if (przystanki.empty()) return trasa;
    std::vector<map::GeoPoint> punkty;
    for (const SlupMapy* s : przystanki)
        punkty.push_back(s->Pozycja);
    map::RouteOptions opcje;
    opcje.start = aStart;
    const map::Route r = map::planRoute(punkty, opcje);
    // order holds indexes into punkty, which runs parallel to przystanki.
    for (int i : r.order)
        trasa.Slupy.push_back(*przystanki[size_t(i)]);
    trasa.Metry = r.metres;
    return trasa;
}

QString opisDlugosci(double aMetry) {
    // 12345 m gives "12.3" or "12,3" km, depending on the locale's decimal separator.
    return QStringLiteral("%1 km w linii prostej").arg(QLocale().toString(aMetry / 1000.0, 'f', 1));
}

QByteArray gpxTrasy(const TTrasa& aTrasa, const QDateTime& aKiedy) {
    std::vector<map::GpxStop> stops;
    for (const SlupMapy& s : aTrasa.Slupy)
        stops.push_back({s.Pozycja, s.Numer, adresSlupa(s)});
    // The route name takes the date in aKiedy's own time zone, while the file's time is written in
    // UTC.
    return map::routeGpx(stops, QStringLiteral("Trasa %1").arg(aKiedy.date().toString(Qt::ISODate)),
                         QStringLiteral("Vexil %1").arg(QStringLiteral(VX_VERSION)), aKiedy.toUTC());
}

QByteArray arkuszTrasy(const TTrasa& aTrasa, const QDateTime& aKiedy) {
    QByteArray pdf;
    QBuffer bufor(&pdf);
    bufor.open(QIODevice::WriteOnly);
    QPdfWriter pisarz(&bufor);
    pisarz.setPageSize(QPageSize(QPageSize::A4));
    pisarz.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    pisarz.setResolution(300);
    pisarz.setTitle(QStringLiteral("Trasa %1").arg(QLocale().toString(aKiedy.date(), QLocale::ShortFormat)));
    pisarz.setCreator(QStringLiteral("Vexil"));
    QPainter p(&pisarz);
    // Device pixels per millimetre at 300 dpi, about 11.81.
    const double mm = 300 / 25.4;
    // The rectangle is moved to the origin because painter coordinates start at the margin's
    // corner.
    const QRect strona = pisarz.pageLayout().paintRectPixels(300).translated(
        -pisarz.pageLayout().paintRectPixels(300).topLeft());
    QFont zwykly(QStringLiteral("DejaVu Sans"));
    zwykly.setPointSizeF(9.5);
    // Without ligatures: the sheet's text reads back (copied, searched) letter by letter.
    zwykly.setStyleStrategy(QFont::PreferNoShaping);
    QFont gruby = zwykly;
    gruby.setBold(true);
    QFont tytul = gruby;
    tytul.setPointSizeF(14);

    // Columns: place, number, address, GPS, remarks (what is left).
    const int kol[] = {0, int(10 * mm), int(38 * mm), int(98 * mm), int(132 * mm), strona.width()};
    const int wiersz = int(14 * mm);
    int y = 0;
    auto naglowekTabeli = [&] {
        p.setFont(gruby);
        const char* tytuly[] = {"Lp.", "Numer", "Adres", "GPS", "Uwagi"};
        for (int c = 0; c < 5; ++c)
            p.drawText(QRect(kol[c], y, kol[c + 1] - kol[c] - int(2 * mm), int(6 * mm)),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(tytuly[c]));
        y += int(6 * mm);
        p.drawLine(0, y, strona.width(), y);
    };

    p.setFont(tytul);
    p.drawText(
        QRect(0, y, strona.width(), int(9 * mm)), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Trasa ekipy – %1").arg(QLocale().toString(aKiedy.date(), QLocale::LongFormat)));
    y += int(10 * mm);
    p.setFont(zwykly);
    const QString start = aTrasa.Start ? QStringLiteral("baza firmy (%1, %2)")
                                             .arg(stopnie(aTrasa.Start->lat), stopnie(aTrasa.Start->lon))
                                       : QStringLiteral("pierwszy słup trasy");
    p.drawText(QRect(0, y, strona.width(), int(6 * mm)), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Start: %1").arg(start));
    y += int(6 * mm);
    p.drawText(QRect(0, y, strona.width(), int(6 * mm)), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Słupów: %1; %2").arg(aTrasa.Slupy.size()).arg(opisDlugosci(aTrasa.Metry)));
    y += int(9 * mm);
    naglowekTabeli();

    int lp = 0;
    for (const SlupMapy& s : aTrasa.Slupy) {
        // A row that would cross the bottom edge starts a new page with the table header repeated;
        // the title and summary appear on the first page only.
        if (y + wiersz > strona.height()) {
            pisarz.newPage();
            y = 0;
            naglowekTabeli();
        }
        ++lp;
        p.setFont(zwykly);
        const int pad = int(1 * mm);
        const int h = wiersz - 2 * pad;
        auto komorka = [&](int c, const QString& tekst, int flagi = Qt::AlignLeft | Qt::AlignTop) {
            p.drawText(QRect(kol[c], y + pad, kol[c + 1] - kol[c] - int(2 * mm), h), flagi | Qt::TextWordWrap,
                       tekst);
        };
        komorka(0, QString::number(lp));
        komorka(1, s.Numer);
        komorka(2, adresSlupa(s));
        komorka(3, stopnie(s.Pozycja.lat) + QLatin1Char('\n') + stopnie(s.Pozycja.lon));
        if (!s.Uwagi.isEmpty()) {
            QFont maly = zwykly;
            maly.setPointSizeF(7.5);
            p.setFont(maly);
            // Only the first line of the remarks is printed, cut with an ellipsis to the column
            // width. The metrics are taken on the PDF writer so the widths match 300 dpi.
            const QString pierwsza = s.Uwagi.section(QLatin1Char('\n'), 0, 0);
            komorka(4, QFontMetrics(maly, &pisarz)
                           .elidedText(pierwsza, Qt::ElideRight, kol[5] - kol[4] - int(2 * mm)));
            p.setFont(zwykly);
        }
        // The line the crew writes its remarks on.
        p.setPen(QPen(Qt::gray, 0.2 * mm, Qt::DotLine));
        // The writing line runs 2.5 mm above the row's bottom edge, across the remarks column.
        p.drawLine(kol[4], y + wiersz - int(2.5 * mm), kol[5], y + wiersz - int(2.5 * mm));
        p.setPen(QPen(Qt::black, 0.2 * mm));
        y += wiersz;
        p.drawLine(0, y, strona.width(), y);
    }
    // Ending the painter finishes the PDF into the buffer before the array is returned.
    p.end();
    return pdf;
}

} // namespace vx
