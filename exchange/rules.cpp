/*
 * Implements the shared rules for imported values. checkValue judges a canonical value by its
 * field name: text fields by their length in code points, then GPS degrees, the date, the flag and
 * the quantity by their shapes. The parse functions turn spreadsheet text into canonical form.
 * parseCoordinate and parseQuantity end by passing their result through checkValue, so any value
 * they return is one checkValue accepts.
 */
#include "exchange/rules.h"

#include <QRegularExpression>

namespace vx::exchange {

namespace {

const QRegularExpression& decimalPattern() {
    // No plus sign, exponent, comma or blanks, and \z refuses a trailing newline: "-0.5" and "12"
    // match, "+1" and "1." do not.
    static const QRegularExpression re(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?\\z"));
    return re;
}

// Digits after the point: "51.765" gives 3, "12" gives 0.
int decimalsOf(const QString& canonical) {
    const qsizetype dot = canonical.indexOf(u'.');
    return dot < 0 ? 0 : int(canonical.size() - dot - 1);
}

} // namespace

const QStringList& importFields(Kind kind) {
    static const QStringList columns{fNumer, fMiasto, fUlica, fTyp, fZasilanie,
                                     fNgps,  fEgps,   fData,  fAkt, fUwagi};
    static const QStringList equipment{fNumer, fKod, fNazwa, fIlosc, fNs, fUwagi};
    return kind == Kind::Columns ? columns : equipment;
}

int fieldSize(const QString& field) {
    if (field == fNumer) return 15;
    if (field == fMiasto || field == fNazwa || field == fNs) return 50;
    if (field == fUlica) return 100;
    if (field == fTyp || field == fZasilanie) return 10;
    if (field == fKod) return 20;
    return 0;
}

bool numberInFormat(const QString& numer) {
    static const QRegularExpression re(QStringLiteral("^[0-9]{5,}-[0-9]{4}\\z"));
    return re.match(numer).hasMatch();
}

int sequenceOf(const QString& numer) {
    if (!numberInFormat(numer)) return 0;
    bool ok = false;
    // A sequence too large for an int makes toInt fail, and the result is then 0 as well.
    const int n = numer.left(numer.indexOf(u'-')).toInt(&ok);
    return ok ? n : 0;
}

QString formatNumber(int sequence, int year) {
    // Padded to five digits and never cut: (17, 2026) gives "00017-2026", (123456, 2026) gives
    // "123456-2026".
    return QStringLiteral("%1-%2").arg(sequence, 5, 10, QLatin1Char('0')).arg(year);
}

QString canonicalDecimal(double v, int decimals) {
    // Fixed notation, then trailing zeros and the point are trimmed: 51.7 at 6 decimals gives
    // "51.700000", then "51.7"; -0.0000001 gives "-0.000000", then "-0", which becomes "0".
    QString s = QString::number(v, 'f', decimals);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    if (s == QStringLiteral("-0")) s = QStringLiteral("0");
    return s;
}

int textLength(const QString& s) {
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A surrogate pair counts once, and a lone surrogate counts as one character.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

QString checkValue(const QString& field, const QString& value) {
    // The empty text is NULL and passes for every field.
    if (value.isEmpty()) return {};
    if (const int size = fieldSize(field); size > 0) {
        const int len = textLength(value);
        if (len > size) return QStringLiteral("Tekst dłuższy niż %1 znaków (%2)").arg(size).arg(len);
        return {};
    }
    if (field == fNgps || field == fEgps) {
        const bool lat = field == fNgps;
        // At most six decimals, the precision parseCoordinate rounds to; the range is checked on
        // the double afterwards.
        if (!decimalPattern().match(value).hasMatch() || decimalsOf(value) > 6)
            return QStringLiteral("„%1” nie jest współrzędną GPS").arg(value.left(40));
        const double v = value.toDouble();
        if (lat ? (v < -90 || v > 90) : (v < -180 || v > 180))
            return lat ? QStringLiteral("Szerokość GPS %1 poza zakresem od -90 do 90").arg(value)
                       : QStringLiteral("Długość GPS %1 poza zakresem od -180 do 180").arg(value);
        return {};
    }
    if (field == fData) {
        const QDate d = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
        // The length test demands the zero-padded form, so "2024-5-1" fails.
        if (!d.isValid() || d.year() < 1 || value.size() != 10)
            return QStringLiteral("„%1” nie jest datą").arg(value.left(40));
        return {};
    }
    if (field == fAkt) {
        if (value != u"0" && value != u"1")
            return QStringLiteral("Znacznik „%1” nie jest 0 ani 1").arg(value.left(10));
        return {};
    }
    if (field == fIlosc) {
        if (!decimalPattern().match(value).hasMatch() || decimalsOf(value) > 3 || value.indexOf(u'.') > 16 ||
            value.toDouble() <= 0)
            return QStringLiteral("Ilość „%1” nie jest liczbą większą od zera").arg(value.left(40));
        return {};
    }
    return {}; // remarks: any length
}

Parsed parseCoordinate(const QString& text, bool latitude) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    // Refused rather than guessed: in "1,234.5" or "51,7,6" a comma could be grouping or a
    // separator.
    if (t.count(u',') > 1 || (t.contains(u',') && t.contains(u'.')))
        return {{}, QStringLiteral("Przecinek zamiast kropki w GPS: „%1”").arg(t.left(40))};
    QString s = t;
    s.replace(u',', u'.');
    s.remove(u' ');
    if (s.startsWith(u'+')) s.remove(0, 1);
    if (!decimalPattern().match(s).hasMatch())
        return {{}, QStringLiteral("„%1” nie jest współrzędną GPS").arg(t.left(40))};
    // Extra decimals are rounded here, not refused: "19.4567891" becomes "19.456789".
    const Parsed out{canonicalDecimal(s.toDouble(), 6), {}};
    const QString problem = checkValue(latitude ? fNgps : fEgps, out.value);
    return problem.isEmpty() ? out : Parsed{{}, problem};
}

ParsedPair parseGpsPair(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    // "51.76543, 19.45678" / "51.76543;19.45678" / "51.76543 19.45678"; with decimal commas the
    // pair cannot be told apart reliably ("51,76543, 19,45678"), so it is refused as such.
    static const QRegularExpression pair(
        QStringLiteral("^([-+]?[0-9]+(?:\\.[0-9]+)?)\\s*[,; ]\\s*([-+]?[0-9]+(?:\\.[0-9]+)?)\\z"));
    const QRegularExpressionMatch m = pair.match(t);
    if (!m.hasMatch()) {
        // More than one comma points to decimal commas, e.g. "51,76543, 19,45678"; both halves
        // carry the same error.
        const QString why = t.count(u',') > 1 ? QStringLiteral("Przecinek zamiast kropki w GPS: „%1”")
                                              : QStringLiteral("„%1” nie jest parą współrzędnych GPS");
        const Parsed bad{{}, why.arg(t.left(40))};
        return {bad, bad};
    }
    return {parseCoordinate(m.captured(1), true), parseCoordinate(m.captured(2), false)};
}

Parsed parseDate(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return {};
    // A date-time: the time is dropped (the mounting date is a day).
    static const QRegularExpression withTime(
        QStringLiteral("^(\\S+)[ T][0-9]{1,2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]+)?)?\\z"));
    // "1.5.2024 08:30" keeps "1.5.2024".
    if (const QRegularExpressionMatch m = withTime.match(t); m.hasMatch()) t = m.captured(1);
    static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})\\z"));
    static const QRegularExpression dmy(QStringLiteral("^([0-9]{1,2})[./-]([0-9]{1,2})[./-]([0-9]{4})\\z"));
    QDate d;
    // The second form is day first, so "01/05/2024" is 1 May; an impossible day such as
    // 31.02.2024, or text matching neither form, leaves d invalid.
    if (const QRegularExpressionMatch m = iso.match(t); m.hasMatch())
        d = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    else if (const QRegularExpressionMatch m2 = dmy.match(t); m2.hasMatch())
        d = QDate(m2.captured(3).toInt(), m2.captured(2).toInt(), m2.captured(1).toInt());
    if (!d.isValid() || d.year() < 1)
        return {{}, QStringLiteral("„%1” nie jest datą").arg(text.trimmed().left(40))};
    return {d.toString(QStringLiteral("yyyy-MM-dd")), {}};
}

Parsed parseFlag(const QString& text) {
    const QString t = text.trimmed().toLower();
    // An empty cell gives "0", not NULL.
    if (t.isEmpty() || t == u"0" || t == u"nie" || t == u"false" || t == u"n")
        return {QStringLiteral("0"), {}};
    if (t == u"1" || t == u"tak" || t == u"true" || t == u"t" || t == u"x") return {QStringLiteral("1"), {}};
    return {{}, QStringLiteral("„%1” nie jest ani „tak”, ani „nie”").arg(text.trimmed().left(20))};
}

Parsed parseQuantity(const QString& text) {
    QString s = text.trimmed();
    if (s.isEmpty()) return {QStringLiteral("1"), {}};
    // Thousands as a Polish spreadsheet groups them: blanks, no-break or narrow no-break spaces.
    for (const char16_t blank : {u' ', u'\u00A0', u'\u202F'})
        s.remove(QChar(blank));
    // A single comma without a point is a decimal comma, so "1 234,5" becomes "1234.5", while
    // "1,234.5" keeps its comma and is refused.
    if (s.count(u',') == 1 && !s.contains(u'.')) s.replace(u',', u'.');
    const Parsed bad{
        {}, QStringLiteral("Ilość „%1” nie jest liczbą większą od zera").arg(text.trimmed().left(40))};
    // More decimals than a quantity keeps would be lost: refused rather than rounded.
    if (!decimalPattern().match(s).hasMatch() || decimalsOf(s) > 3) return bad;
    const Parsed out{canonicalDecimal(s.toDouble(), 3), {}};
    // checkValue refuses zero and negatives, e.g. "0,0" becomes "0" and fails.
    return checkValue(fIlosc, out.value).isEmpty() ? out : bad;
}

QString parseText(const QString& text) {
    // "'=A1" gives "=A1", while "'abc" keeps its apostrophe.
    if (text.size() >= 2 && text.front() == u'\'' && QStringLiteral("=+-@\t\r").contains(text.at(1)))
        return text.mid(1);
    return text;
}

} // namespace vx::exchange
