/*
 * Checks the tag texts the way the scanner reads them, by cutting fixed four-character fields. It
 * also checks that any key outside 0–9999 throws vx::Error, with a message naming its field and
 * holding the stem "czterocyfrow".
 */
#include "appserver/pdf/tags.h"
#include "dataset/errors.h"

#include <gtest/gtest.h>

using namespace vx::pdf;

namespace {

// The scanner cuts the tag at fixed positions (counted from 1): tenant 2–5, ID_RSR 7–10,
// ID_LWP 12–15, ID_KWP 17–20. Reading the printed tag that way must give back the keys.
int at(const QString& tag, int from) {
    // mid counts from zero, so `from - 1` converts the one-based positions above; at("R0007-0012",
    // 7) gives 12.
    return tag.mid(from - 1, 4).toInt();
}

TEST(Tags, ColumnAndPositionTagsReadBackAtTheScannersFixedPositions) {
    struct Case {
        const char* name;
        int inst, rsr, lwp, kwp;
    };
    const Case cases[] = {
        {"small keys are zero-padded", 7, 12, 3, 45},
        {"all zeros", 0, 0, 0, 0},
        {"largest keys that fit", 9999, 9999, 9999, 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString r = columnTag(c.inst, c.rsr);
        // 10 characters: the letter, four digits, a hyphen and four digits; the position tag adds
        // two more hyphen-and-four-digit fields, for 20.
        ASSERT_EQ(r.size(), 10);
        EXPECT_EQ(r.at(0), QLatin1Char('R'));
        EXPECT_EQ(at(r, 2), c.inst);
        EXPECT_EQ(at(r, 7), c.rsr);

        const QString w = positionTag(c.inst, c.rsr, c.lwp, c.kwp);
        ASSERT_EQ(w.size(), 20);
        EXPECT_EQ(w.at(0), QLatin1Char('W'));
        EXPECT_EQ(at(w, 2), c.inst);
        EXPECT_EQ(at(w, 7), c.rsr);
        EXPECT_EQ(at(w, 12), c.lwp);
        EXPECT_EQ(at(w, 17), c.kwp);
    }
    // Exact texts pin down the zero padding and the hyphens, not only the values the fields read
    // back as.
    EXPECT_EQ(columnTag(7, 12), QStringLiteral("R0007-0012"));
    EXPECT_EQ(positionTag(7, 12, 3, 45), QStringLiteral("W0007-0012-0003-0045"));
}

TEST(Tags, KeyThatDoesNotFitFourDigitsIsRefusedNamingTheField) {
    struct Case {
        const char* name;
        int inst, rsr, lwp, kwp;
        const char* field;
    };
    const Case cases[] = {
        {"tenant above 9999", 10000, 1, 1, 1, "ID_INST"},  {"column above 9999", 1, 12345, 1, 1, "ID_RSR"},
        {"position above 9999", 1, 1, 10000, 1, "ID_LWP"}, {"card above 9999", 1, 1, 1, 99999, "ID_KWP"},
        {"negative card", 1, 1, 1, -1, "ID_KWP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            positionTag(c.inst, c.rsr, c.lwp, c.kwp);
            ADD_FAILURE() << "accepted";
        } catch (const vx::Error& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.field))) << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("czterocyfrow"))) << e.what();
        }
    }
    // columnTag refuses in the same way, both for a key that is too large and for a negative
    // tenant.
    EXPECT_THROW(columnTag(1, 10000), vx::Error);
    EXPECT_THROW(columnTag(-5, 1), vx::Error);
}

} // namespace
