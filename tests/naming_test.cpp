#include <gtest/gtest.h>

#include <ostream>

#include "frontend/naming.h"

namespace {

struct NamingCase {
    const char* source;
    const char* destination;
};

[[maybe_unused]] void PrintTo(const NamingCase& row, std::ostream* out) {
    *out << '"' << row.source << '"';
}

class DestinationFromSourceTest : public testing::TestWithParam<NamingCase> {};

TEST_P(DestinationFromSourceTest, ReplacesOrAppendsTheEnding) {
    EXPECT_EQ(frontend::DestinationFromSource(GetParam().source), GetParam().destination);
}

INSTANTIATE_TEST_SUITE_P(Naming, DestinationFromSourceTest,
                         testing::Values(NamingCase{"disc.CDI", "disc.nrg"}, NamingCase{"disc.iso", "disc.iso.nrg"},
                                         NamingCase{"disc", "disc.nrg"}, NamingCase{"My.Disc.cdi", "My.Disc.nrg"},
                                         NamingCase{".cdi", ".nrg"}, NamingCase{"cdi", "cdi.nrg"},
                                         NamingCase{"dir.cdi/disc", "dir.cdi/disc.nrg"}));

class CompleteDestinationTest : public testing::TestWithParam<NamingCase> {};

TEST_P(CompleteDestinationTest, AppendsNrgUnlessPresent) {
    EXPECT_EQ(frontend::CompleteDestination(GetParam().source), GetParam().destination);
}

INSTANTIATE_TEST_SUITE_P(Naming, CompleteDestinationTest,
                         testing::Values(NamingCase{"out.NRG", "out.NRG"}, NamingCase{"out", "out.nrg"},
                                         NamingCase{"out.nrg.bak", "out.nrg.bak.nrg"}, NamingCase{"x", "x.nrg"},
                                         NamingCase{"", ".nrg"}, NamingCase{"nrg", "nrg.nrg"},
                                         NamingCase{".nrg", ".nrg"}));

}  // namespace
