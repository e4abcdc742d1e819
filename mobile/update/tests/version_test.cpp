/*
 * Table tests of the self-update's text helpers: compareVersions ordering a site version against
 * the installed one, splitLines breaking text at any line break, and the exact wording
 * pytanieONowaWersje builds for the question.
 */
#include "mobile/update/self_update.h"
#include "mobile/update/version_compare.h"

#include <gtest/gtest.h>

using namespace vx::update;

namespace {

struct ComparisonCase {
    const char* name;
    const char* site;
    const char* installed;
    VersionOrder expected;
};

class VersionComparison : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(VersionComparison, OrdersSiteAgainstInstalled) {
    const auto& c = GetParam();
    EXPECT_EQ(compareVersions(QString::fromUtf8(c.site), QString::fromUtf8(c.installed)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionComparison,
    ::testing::Values(
        ComparisonCase{"NewerBuild", "2026.5.0.1", "2026.5.0.0", VersionOrder::Newer},
        ComparisonCase{"Equal", "2026.5.0.0", "2026.5.0.0", VersionOrder::NotNewer},
        ComparisonCase{"OlderYearHigherRest", "2025.9.9.9", "2026.0.0.0", VersionOrder::NotNewer},
        ComparisonCase{"NewerYearLowerRest", "2027.0.0.0", "2026.9.9.9", VersionOrder::Newer},
        ComparisonCase{"MinorDecidesBeforeBuild", "2026.4.0.9", "2026.5.0.0", VersionOrder::NotNewer},
        ComparisonCase{"NumbersNotText", "2026.10.0.0", "2026.9.0.0", VersionOrder::Newer},
        ComparisonCase{"ReleaseDecides", "2026.5.2.0", "2026.5.1.7", VersionOrder::Newer},
        ComparisonCase{"OlderBuild", "2026.5.0.0", "2026.5.0.1", VersionOrder::NotNewer},
        ComparisonCase{"ShortFirstNumberIsUnknown", "5.0.0.1", "2026.5.0.0", VersionOrder::Unknown},
        ComparisonCase{"InstalledMissing", "2026.5.0.1", "", VersionOrder::Unknown},
        ComparisonCase{"SiteNotANumber", "abcd.1.2.3", "2026.5.0.0", VersionOrder::Unknown},
        ComparisonCase{"ZeroYear", "0000.9.9.9", "2026.5.0.0", VersionOrder::Unknown},
        ComparisonCase{"NonNumberPartCountsZero", "2026.5.x.1", "2026.5.0.0", VersionOrder::Newer},
        ComparisonCase{"NonNumberBuildCountsZero", "2026.5.0.1b", "2026.5.0.0", VersionOrder::NotNewer},
        ComparisonCase{"MissingPartsCountZero", "2026.5", "2026.5.0.0", VersionOrder::NotNewer},
        ComparisonCase{"AnySeparatorInFifthPlace", "2026-5.0.1", "2026.5.0.0", VersionOrder::Newer},
        ComparisonCase{"BlanksAreNotNumbers", "2026. 6.0.0", "2026.5.0.0", VersionOrder::NotNewer}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinesCase {
    const char* name;
    const char* text;
    QStringList expected;
};

class LineSplitting : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LineSplitting, SplitsAtAnyLineBreak) {
    EXPECT_EQ(splitLines(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Each of \r\n, \n and \r ends a line, and a final break opens no empty line. "\r\r" counts as two
// breaks, and empty lines are kept in place, like the empty host line in u,p,"",21.
INSTANTIATE_TEST_SUITE_P(Table, LineSplitting,
                         ::testing::Values(LinesCase{"Empty", "", {}}, LinesCase{"OneLine", "abc", {"abc"}},
                                           LinesCase{"FinalBreakOpensNoLine", "a\r\nb\r\n", {"a", "b"}},
                                           LinesCase{"MixedBreaks", "a\nb\rc\r\nd", {"a", "b", "c", "d"}},
                                           LinesCase{
                                               "EmptyLinesKept", "u\r\np\r\n\r\n21", {"u", "p", "", "21"}},
                                           LinesCase{"CrCrIsTwoBreaks", "a\r\rb", {"a", "", "b"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The text must match exactly, including the CRLF and the space that follows it.
TEST(Question, IsTheExactText) {
    EXPECT_EQ(
        pytanieONowaWersje(QStringLiteral("2026.5.0.1")),
        QStringLiteral("Dostępna jest nowa wersja programu [2026.5.0.1].\r\n Czy pobrać z serwera FTP ?"));
}

} // namespace
