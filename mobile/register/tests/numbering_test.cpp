// Renumbering's walk over the register as plain values: no server, no widgets. The number each
// column gets is the model's (PrzenumerujRSR), tried through the real server by the register's
// screen test.
#include "dataset/errors.h"
#include "mobile/register/Numeracja.h"

#include <gtest/gtest.h>
#include <set>

using namespace vx;

TEST(Numbering, AFailedColumnIsReportedAndTheOthersGoOn) {
    QList<int> przejrzane;
    const std::atomic<bool> przerwij = false;
    QList<int> postep;
    const WynikNumeracji w = przenumeruj(
        {1, 2, 3, 4},
        [&przejrzane](int id) {
            przejrzane << id;
            if (id == 2) throw Error(QStringLiteral("Brak połączenia"));
            return id != 4; // column 4 had its number already
        },
        przerwij, [&postep](int gotowe) { postep << gotowe; });
    EXPECT_EQ(przejrzane, (QList<int>{1, 2, 3, 4})) << "in list order, past the failure";
    EXPECT_EQ(w.zmienione, 2);
    ASSERT_EQ(w.bledy.size(), 1);
    EXPECT_EQ(w.bledy[0], QStringLiteral("2: Brak połączenia"));
    EXPECT_EQ(w.przejrzane, 4);
    EXPECT_EQ(postep, (QList<int>{1, 2, 3, 4}));
}

TEST(Numbering, CancelStopsBeforeTheNextColumnAndProgressComesInSteps) {
    QList<int> klucze;
    for (int id = 1; id <= 10; ++id)
        klucze << id;
    std::atomic<bool> przerwij = false;
    QList<int> zapisane, postep;
    const WynikNumeracji w = przenumeruj(
        klucze,
        [&](int id) {
            zapisane << id;
            if (id == 7) przerwij = true; // the user's "Przerwij" while column 7 is saved
            return true;
        },
        przerwij, [&postep](int g) { postep << g; }, 3);
    EXPECT_EQ(w.zmienione, 7);
    EXPECT_EQ(w.przejrzane, 7);
    EXPECT_EQ(zapisane, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(postep, (QList<int>{3, 6}));
}

TEST(Numbering, NothingToDo) {
    const std::atomic<bool> przerwij = false;
    bool wolane = false;
    const WynikNumeracji w = przenumeruj(
        {}, [&wolane](int) { return wolane = true; }, przerwij, [&wolane](int) { wolane = true; });
    EXPECT_FALSE(wolane);
    EXPECT_EQ(w.przejrzane, 0);
}
