/*
 * Tests the text conversion helpers of convert.h and the base64 codec: integer and boolean
 * parsing, trimming, day-number date-times, rounding, and base64 round trips and refusals.
 */
#include "dataset/convert.h"
#include "dataset/errors.h"

#include <gtest/gtest.h>

using namespace vx;

// The cases cover both 32-bit limits, a value one past the maximum, and the sign, blank, point and
// hex forms that must be refused.
TEST(Convert, IntegerTextIsDigitsWithOptionalSign) {
    struct Case {
        const char* text;
        std::optional<int> value;
    } cases[] = {{"0", 0},
                 {"-17", -17},
                 {"+5", 5},
                 {"2147483647", 2147483647},
                 {"-2147483648", INT_MIN},
                 {"2147483648", {}},
                 {"", {}},
                 {" 1", {}},
                 {"1 ", {}},
                 {"1.0", {}},
                 {"abc", {}},
                 {"-", {}},
                 {"0x10", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(parseInt(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_THROW(strToInt(u"12a"), ConvertError);
    EXPECT_EQ(strToIntDef(u"x", -2), -2);
}

TEST(Convert, BooleanTextAcceptsWordsAndIntegers) {
    EXPECT_TRUE(strToBool(u"TRUE"));
    EXPECT_TRUE(strToBool(u"True"));
    EXPECT_FALSE(strToBool(u"false"));
    EXPECT_FALSE(strToBool(u"0"));
    EXPECT_TRUE(strToBool(u"-3"));
    EXPECT_THROW(strToBool(u"yes"), ConvertError);
    EXPECT_THROW(strToBool(u""), ConvertError);
}

TEST(Convert, TrimRemovesBlanksAndControlCharacters) {
    // ASCII blanks and control characters are trimmed, but U+00A0 stays on both sides.
    EXPECT_EQ(trimmed(u"\t  Jan Kowalski \r\n"), QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(trimmed(u"   "), QString());
    EXPECT_EQ(trimmed(QStringLiteral("\u00a0x\u00a0")),
              QStringLiteral("\u00a0x\u00a0")); // no-break space stays
}

TEST(Convert, DateTimeIsDaysSinceDayZero) {
    EXPECT_EQ(toDateTime(QDate(1899, 12, 30)), 0.0);
    // 2024-03-05 lies 45356 days after 1899-12-30, the day-zero date.
    EXPECT_EQ(toDateTime(QDate(2024, 3, 5)), 45356.0);
    const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(dateTimeOf(toDateTime(dt)), dt);
    EXPECT_EQ(dateOf(45356.75), QDate(2024, 3, 5));
    // For negative values the fraction counts forward from midnight, so -1.25 is 06:00 on the day
    // before day zero, not 18:00.
    EXPECT_EQ(dateTimeOf(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_THROW(encodeDate(2023, 2, 29), ConvertError);
    EXPECT_THROW(encodeTime(24, 0, 0), ConvertError);
}

TEST(Convert, RoundingHalfAwayFromZeroAndTruncation) {
    // 2.25 and -2.25 both round away from zero, and 2.675 gives 2.68 even though its binary double
    // lies just below it.
    EXPECT_EQ(roundTo(2.25, 1), 2.3);
    EXPECT_EQ(roundTo(-2.25, 1), -2.3);
    EXPECT_EQ(roundTo(2.675, 2), 2.68);
    EXPECT_EQ(truncToInt(-2.9), -2);
    // 52.2297005 times 10^6 is 52229700.5, which rounds up to 52229701.
    EXPECT_EQ(roundToScaled(52.2297005, 6), 52229701);
}

#include "dataset/base64.h"

TEST(Base64, MatchesTheStandardAndRefusesAnythingElse) {
    // Lengths 0 to 69 cover all three remainders modulo 3, checked against QByteArray::toBase64.
    for (int n = 0; n < 70; ++n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes.append(char((i * 37 + n) & 0xff));
        const QString text = base64::encode(bytes);
        EXPECT_EQ(text, QString::fromLatin1(bytes.toBase64())) << n;
        EXPECT_EQ(base64::decode(text), bytes) << n;
    }
    // Bad padding, a wrong length, inner whitespace or a newline, and characters outside the
    // alphabet all decode to an empty optional.
    for (const char* bad : {"A", "AB=", "A===", "AB=C", "ab\ncd==", "ab cd", "Zm9v!A==", "=AAA"})
        EXPECT_FALSE(base64::decode(QString::fromLatin1(bad))) << bad;
    // Letters outside Latin-1 are refused as well.
    EXPECT_FALSE(base64::decode(QStringLiteral("ŻÓŁW")));
}
