#pragma once
// The fields of a record struct the models exchange with the screens, declared once per struct:
// the column each member is and the rule it is written by. A model reads a single-record table's
// current row into the struct and writes the struct into the row it is editing through this one
// list, so a column added to a struct is read and written the same way in one place.
#include "dataset/memtable.h"

#include <QString>
#include <initializer_list>
#include <variant>
#include <vector>

namespace vx {

// How a member goes into its column.
enum class ZapisPola {
    Zwykly,     // a number as it is; an empty text as NULL (the server keeps no empty texts)
    ZeroNull,   // a number 0 as NULL: a key that names nothing, a state that was never set
    PustyTekst, // an empty text as an empty text (a memo that must never be NULL)
    Data,       // a TDateTime member of a date column; 0 is no date
    Firma,      // read as stored; written as the signed-in tenant, whatever the member holds
};

// One member: its column and its rule. The struct is taken from the member pointer.
template <class R> struct PoleRekordu {
    template <class T>
    PoleRekordu(const char16_t* aNazwa, T R::*aCel, ZapisPola aZapis = ZapisPola::Zwykly)
        : nazwa(aNazwa), cel(aCel), zapis(aZapis) {}

    const char16_t* nazwa;
    std::variant<int R::*, qint16 R::*, double R::*, QString R::*> cel;
    ZapisPola zapis;
};

template <class R> class PolaRekordu {
public:
    using Pole = PoleRekordu<R>;

    template <class... P> explicit PolaRekordu(const P&... aPola) : FPola{aPola...} {}

    // Every listed member from the row; members not listed keep their values.
    void czytaj(const RecordView& r, R& aPola) const {
        for (const Pole& p : FPola)
            std::visit(
                [&](auto cel) {
                    using T = std::remove_reference_t<decltype(aPola.*cel)>;
                    if constexpr (std::is_same_v<T, QString>)
                        aPola.*cel = r.asString(p.nazwa);
                    else if constexpr (std::is_same_v<T, double>)
                        aPola.*cel = p.zapis == ZapisPola::Data ? r.asDateTime(p.nazwa) : r.asFloat(p.nazwa);
                    else
                        aPola.*cel = T(r.asInteger(p.nazwa));
                },
                p.cel);
    }

    // The table's current row; a table closed or empty gives the struct as new and answers false.
    bool czytajBiezacy(const MemTable& t, R& aPola) const {
        if (!t.isOpen() || t.isEmpty()) {
            aPola = R{};
            return false;
        }
        czytaj(t.current(), aPola);
        return true;
    }

    // Every listed member into the table's row in edit or insert state.
    void zapisz(MemTable& t, const R& aPola, int aFirma) const {
        for (const Pole& p : FPola) {
            Field f = t.field(p.nazwa);
            std::visit(
                [&](auto cel) {
                    const auto& v = aPola.*cel;
                    using T = std::remove_cvref_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, QString>) {
                        if (v.isEmpty() && p.zapis != ZapisPola::PustyTekst)
                            f.clear();
                        else
                            f.setAsString(v);
                    } else if constexpr (std::is_same_v<T, double>) {
                        if (p.zapis == ZapisPola::Data)
                            f.setAsDateTime(v);
                        else
                            f.setAsFloat(v);
                    } else if (p.zapis == ZapisPola::Firma) {
                        f.setAsInteger(aFirma);
                    } else if (p.zapis == ZapisPola::ZeroNull && v == 0) {
                        f.clear();
                    } else {
                        f.setAsInteger(int(v));
                    }
                },
                p.cel);
        }
    }

private:
    std::vector<Pole> FPola;
};

} // namespace vx
