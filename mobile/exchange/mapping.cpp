/*
 * Guesses field targets by folding each header to lowercase ASCII letters and digits and looking
 * it up in one of two static synonym tables, one per kind of file. guessKind asks both tables, and
 * guessMapping asks the table of the chosen kind. targetsOf, targetCaption and fieldsOf describe
 * the targets to the dialog and the preview. fieldsOf is also what keeps two columns from filling
 * the same import field, both here and in Setup::assign.
 */
#include "mobile/exchange/mapping.h"

#include <QHash>
#include <iterator>

namespace vx::exchange {

namespace {

// "Miejscowość" → "miejscowosc", "GPS North" → "gpsnorth", "Numer S/N" → "numersn".
QString folded(const QString& header) {
    // ł is replaced before normalisation because it has no decomposition into l and a mark. Every
    // other character is split by NFD and only its ASCII letters and digits are kept, so marks,
    // blanks, punctuation and letters with no ASCII base all vanish.
    const QString lower = header.toLower();
    QString out;
    for (const QChar c : lower) {
        if (c == u'ł') {
            out += u'l';
            continue;
        }
        const QString base = QString(c).normalized(QString::NormalizationForm_D);
        for (const QChar b : base)
            if (b.isLetterOrNumber() && b.unicode() < 0x80) out += b;
    }
    return out;
}

// A name added twice keeps the target of the later add.
void add(QHash<QString, Target>& h, Target t, std::initializer_list<const char*> names) {
    for (const char* n : names)
        h.insert(QString::fromLatin1(n), t);
}

const QHash<QString, Target>& synonyms(Kind kind) {
    // Built once, on first use. The names must be in folded form, since lookups fold the header
    // first and an unfolded name could never match.
    static const QHash<QString, Target> columns = [] {
        QHash<QString, Target> h;
        add(h, Target::Numer,
            {"numeridentyfikacyjny", "numer", "nr", "numerslupa", "nrslupa", "numerid", "identyfikator"});
        add(h, Target::Miasto, {"miejscowosc", "miasto", "town", "city"});
        add(h, Target::Ulica, {"ulica", "adres", "ul", "street", "address", "lokalizacja"});
        add(h, Target::Typ, {"typ", "rodzaj", "typslupa"});
        add(h, Target::Zasilanie, {"zasilanie"});
        // The bare "n" and "e" let headers such as "N" or "E." map to the coordinates.
        add(h, Target::Ngps,
            {"gpsnorth", "szerokosc", "szerokoscgeograficzna", "lat", "latitude", "gpsn", "n"});
        add(h, Target::Egps,
            {"gpseast", "dlugosc", "dlugoscgeograficzna", "lon", "lng", "long", "longitude", "gpse", "e"});
        add(h, Target::Gps, {"gps", "wspolrzedne", "wspolrzednegps", "polozenie", "pozycja"});
        add(h, Target::Data, {"datamontazu", "data", "montaz", "datainstalacji", "zamontowano"});
        add(h, Target::Akt, {"kartotekanieaktywna", "nieaktywna", "nieaktywny"});
        add(h, Target::Uwagi, {"uwagi", "opis", "komentarz", "notatki"});
        return h;
    }();
    static const QHash<QString, Target> equipment = [] {
        QHash<QString, Target> h;
        add(h, Target::Numer,
            {"numeridentyfikacyjny", "numer", "nr", "numerslupa", "nrslupa", "numerid", "slup"});
        add(h, Target::Kod, {"kod", "kodkarty", "symbol", "indeks"});
        add(h, Target::Nazwa,
            {"kartoteka", "nazwa", "nazwakarty", "karta", "wyposazenie", "podzespol", "element"});
        add(h, Target::Ilosc, {"ilosc", "liczba", "sztuk", "szt"});
        add(h, Target::Ns, {"numersn", "sn", "numerseryjny", "nrseryjny", "serial", "ns", "nrsn"});
        add(h, Target::Uwagi, {"uwagi", "opis", "komentarz", "notatki"});
        return h;
    }();
    // Any kind other than Columns gets the equipment table.
    return kind == Kind::Columns ? columns : equipment;
}

} // namespace

QList<Target> targetsOf(Kind kind) {
    // This order is the order of the dialog's choices, with None first.
    if (kind == Kind::Columns)
        return {Target::None, Target::Numer, Target::Miasto, Target::Ulica, Target::Typ, Target::Zasilanie,
                Target::Ngps, Target::Egps,  Target::Gps,    Target::Data,  Target::Akt, Target::Uwagi};
    return {Target::None,  Target::Numer, Target::Kod,  Target::Nazwa,
            Target::Ilosc, Target::Ns,    Target::Uwagi};
}

QString targetCaption(Target t) {
    // In the order of Target.
    static const char16_t* const kPodpisy[] = {u"(pomiń)",
                                               u"Numer identyfikacyjny",
                                               u"Miejscowość",
                                               u"Ulica",
                                               u"Typ",
                                               u"Zasilanie",
                                               u"GPS North",
                                               u"GPS East",
                                               u"GPS (szerokość, długość)",
                                               u"Data montażu",
                                               u"Kartoteka nieaktywna",
                                               u"Uwagi",
                                               u"Kod karty",
                                               u"Kartoteka (nazwa karty)",
                                               u"Ilość",
                                               u"Numer S/N"};
    // Keeps the captions in step with the enum: adding a target after Ns without a caption fails
    // to compile.
    static_assert(std::size(kPodpisy) == size_t(Target::Ns) + 1);
    const auto i = size_t(t);
    // A value outside the enum gives an empty caption rather than reading past the array.
    return i < std::size(kPodpisy) ? QString::fromUtf16(kPodpisy[i]) : QString();
}

QStringList fieldsOf(Target t) {
    switch (t) {
    case Target::None:
        return {};
    case Target::Numer:
        return {fNumer};
    case Target::Miasto:
        return {fMiasto};
    case Target::Ulica:
        return {fUlica};
    case Target::Typ:
        return {fTyp};
    case Target::Zasilanie:
        return {fZasilanie};
    case Target::Ngps:
        return {fNgps};
    case Target::Egps:
        return {fEgps};
    case Target::Gps:
        // Gps is the only target with two fields, so wherever fields are compared it collides with
        // both Ngps and Egps.
        return {fNgps, fEgps};
    case Target::Data:
        return {fData};
    case Target::Akt:
        return {fAkt};
    case Target::Uwagi:
        return {fUwagi};
    case Target::Kod:
        return {fKod};
    case Target::Nazwa:
        return {fNazwa};
    case Target::Ilosc:
        return {fIlosc};
    case Target::Ns:
        return {fNs};
    }
    // Reached only by a value outside the enum.
    return {};
}

Target guessTarget(const QString& header, Kind kind) {
    return synonyms(kind).value(folded(header), Target::None);
}

QList<Target> guessMapping(const QStringList& header, Kind kind) {
    QList<Target> out;
    // taken collects the fields already claimed, so a later header whose target would fill any of
    // them gets None. For "Nr;GPS;Szerokość" the result is Numer, Gps, None, because GPS already
    // took NGPS.
    QStringList taken;
    for (const QString& h : header) {
        Target t = guessTarget(h, kind);
        QStringList fields = fieldsOf(t);
        for (const QString& f : fields)
            if (taken.contains(f)) t = Target::None;
        if (t != Target::None) taken << fieldsOf(t);
        out << t;
    }
    return out;
}

// The file is equipment only when some header names a card side and none names a location.
// "Nr;Kod;Ilość" is equipment, while "Nr;Miasto;Kod", a mix, or a header matching neither falls
// back to columns. Only Miasto, Ulica, Ngps and Gps count as location, not Egps.
Kind guessKind(const QStringList& header) {
    bool card = false, place = false;
    for (const QString& h : header) {
        const Target e = guessTarget(h, Kind::Equipment), c = guessTarget(h, Kind::Columns);
        card |= e == Target::Kod || e == Target::Nazwa || e == Target::Ilosc || e == Target::Ns;
        place |= c == Target::Miasto || c == Target::Ulica || c == Target::Ngps || c == Target::Gps;
    }
    return card && !place ? Kind::Equipment : Kind::Columns;
}

} // namespace vx::exchange
