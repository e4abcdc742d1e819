#pragma once
// The conversions the whole program shares, decided once: text to number and Boolean,
// trimming, the date-time double (days since 30 December 1899), rounding.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace vx {

// Decimal digits with one optional leading sign; no blanks, no other characters.
std::optional<qint64> parseInt64(QStringView text);
std::optional<int> parseInt(QStringView text);
// As parseInt, but a ConvertError naming the text when it is not a 32-bit integer.
int strToInt(QStringView text);
// As parseInt, with a fallback for anything that is not a 32-bit integer.
int strToIntDef(QStringView text, int fallback);
// "true"/"false" in any letter case, or an integer (0 false, anything else true); else ConvertError.
bool strToBool(QStringView text);
// A floating-point number written with '.' or ',' as the decimal separator; else ConvertError.
double strToFloat(QStringView text);
QString boolToStr(bool value); // "true" / "false", as the server writes them

// Removes leading and trailing characters up to and including the space (control characters too).
QString trimmed(QStringView text);

// Whole days since 30 December 1899 plus the fraction of the day; 0 means "no date".
using TDateTime = double;
QDate dayZero();
TDateTime toDateTime(const QDate& date);
TDateTime toDateTime(const QDateTime& dateTime);
bool isDateTimeInRange(TDateTime value); // years 1 to 9999
QDate dateOf(TDateTime value);           // invalid QDate outside that range
QDateTime dateTimeOf(TDateTime value);
// Builds a date or time; a combination that is not valid is a ConvertError.
TDateTime encodeDate(int year, int month, int day);
TDateTime encodeTime(int hour, int minute, int second, int msec = 0);

// Truncation toward zero and rounding half away from zero, at the given number of decimals.
qint64 truncToInt(double value);
double roundTo(double value, int decimals);
qint64 roundToScaled(double value, int scale); // value * 10^scale, rounded half away from zero

} // namespace vx
