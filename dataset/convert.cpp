/*
 * Parses and formats the scalar values used by tables. Integer parsing is strict: it returns
 * nullopt, or ConvertError in the throwing forms, for blanks, stray characters or overflow.
 * Boolean and float parsing throw ConvertError in the same way. TDateTime is a double counting
 * days from dayZero, with the time of day as its fraction. The rounding helpers scale through a
 * 15-digit decimal text before rounding.
 */
#include "dataset/convert.h"

#include "dataset/errors.h"

#include <cmath>
#include <limits>

namespace vx {

std::optional<qint64> parseInt64(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    // A lone sign with no digits is refused.
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // This tests whether value * 10 - digit would pass the minimum, before computing it.
        // Division truncates toward zero, so the bound is exact.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "9223372036854775808" accumulates to the minimum and cannot be negated, so it is
        // refused, while the same text with a leading '-' returns that minimum.
        if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<int> parseInt(QStringView text) {
    const auto v = parseInt64(text);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*v);
}

int strToInt(QStringView text) {
    if (const auto v = parseInt(text)) return *v;
    throw ConvertError(QStringLiteral("'%1' nie jest poprawną liczbą całkowitą").arg(text));
}

int strToIntDef(QStringView text, int fallback) {
    return parseInt(text).value_or(fallback);
}

// Besides "true" and "false" in any case, any integer is accepted: "2" gives true, "0" gives
// false, and "yes" throws.
bool strToBool(QStringView text) {
    if (text.compare(u"true", Qt::CaseInsensitive) == 0) return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0) return false;
    if (const auto v = parseInt64(text)) return *v != 0;
    throw ConvertError(QStringLiteral("'%1' nie jest poprawną wartością logiczną").arg(text));
}

double strToFloat(QStringView text) {
    QString s = text.toString();
    // Commas become points, so "1,5" parses as 1.5.
    s.replace(u',', u'.');
    bool ok = false;
    const double v = s.toDouble(&ok);
    // toDouble accepts surrounding blanks; a number written with blanks around it is refused.
    if (!ok || s.isEmpty() || s.front().isSpace() || s.back().isSpace() || !std::isfinite(v))
        throw ConvertError(QStringLiteral("'%1' nie jest poprawną liczbą").arg(text));
    return v;
}

QString boolToStr(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Strips every code unit at or below U+0020, control characters included, but not other Unicode
// spaces such as U+00A0.
QString trimmed(QStringView text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= u' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= u' ')
        --e;
    return text.mid(b, e - b).toString();
}

QDate dayZero() {
    return QDate(1899, 12, 30);
}

TDateTime toDateTime(const QDate& date) {
    // An invalid date gives 0.0, the same value as dayZero itself.
    return date.isValid() ? double(dayZero().daysTo(date)) : 0.0;
}

TDateTime toDateTime(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return 0.0;
    const double days = double(dayZero().daysTo(dateTime.date()));
    const double frac = dateTime.time().msecsSinceStartOfDay() / 86400000.0;
    // Before day zero the fraction counts away from zero: 29 December 1899, 6:00 is -1.25, not -0.75.
    return days < 0 ? days - frac : days + frac;
}

bool isDateTimeInRange(TDateTime value) {
    // 1 January 0001 to 31 December 9999, the years a date edit can show.
    return std::isfinite(value) && value >= -693593.0 && value < 2958466.0;
}

QDate dateOf(TDateTime value) {
    if (!isDateTimeInRange(value)) return {};
    // truncToInt cuts toward zero, so -1.25 gives day -1, matching toDateTime's reading of
    // negative values.
    return dayZero().addDays(truncToInt(value));
}

QDateTime dateTimeOf(TDateTime value) {
    if (!isDateTimeInRange(value)) return {};
    const double whole = std::trunc(value);
    // The fraction is taken as an absolute value, so -1.25 gives whole -1 and 6:00 of that day.
    const double frac = std::fabs(value - whole);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    QDate d = dayZero().addDays(qint64(whole));
    // Rounding to milliseconds can reach a full day, for example 0.99999999999 gives 86400000.
    // That rolls over to midnight of the next day.
    if (ms >= 86400000) {
        ms -= 86400000;
        d = d.addDays(1);
    }
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime encodeDate(int year, int month, int day) {
    const QDate d(year, month, day);
    // Years are limited to 1 to 9999 as well as to QDate's own validity.
    if (!d.isValid() || year < 1 || year > 9999)
        throw ConvertError(QStringLiteral("Niepoprawna data: %1-%2-%3").arg(year).arg(month).arg(day));
    return toDateTime(d);
}

TDateTime encodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        throw ConvertError(QStringLiteral("Niepoprawny czas: %1:%2:%3").arg(hour).arg(minute).arg(second));
    // For example, 12:00 gives 0.5.
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

qint64 truncToInt(double value) {
    // Out-of-range doubles would be undefined behaviour in the cast; clamp them instead.
    if (!(value > -9.2e18)) return std::isnan(value) ? 0 : std::numeric_limits<qint64>::min();
    if (!(value < 9.2e18)) return std::numeric_limits<qint64>::max();
    return qint64(std::trunc(value));
}

double roundTo(double value, int decimals) {
    const double f = std::pow(10.0, decimals);
    // Scale through a decimal text of 15 significant digits so 2.675 rounds as the person reads it.
    const double scaled = QString::number(value * f, 'g', 15).toDouble();
    return std::round(scaled) / f;
}

qint64 roundToScaled(double value, int scale) {
    const double scaled = QString::number(value * std::pow(10.0, scale), 'g', 15).toDouble();
    // Same scaling as roundTo, but the scaled integer itself is returned: 2.675 with scale 2 gives
    // 268. llround rounds halves away from zero.
    return qint64(std::llround(scaled));
}

} // namespace vx
