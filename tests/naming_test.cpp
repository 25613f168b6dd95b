/*
 * Checks the text rules that turn command-line arguments into destination paths. Each fixture is
 * an empty parameterized class: a table row supplies the input and the expected result, and the
 * test body makes one call into the naming functions and compares. The tests create no files, so
 * the paths in the rows need not exist.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "frontend/naming.h"

namespace {

// Shared by two suites: `source` is a source path in the first, but a destination still to be
// completed in the second.
struct NamingCase {
    const char* source;
    const char* destination;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the type; without
// it a failing row would be shown as the raw bytes of its pointers.
[[maybe_unused]] void PrintTo(const NamingCase& row, std::ostream* out) {
    *out << '"' << row.source << '"';
}

class DestinationFromSourceTest : public testing::TestWithParam<NamingCase> {};

TEST_P(DestinationFromSourceTest, ReplacesOrAppendsTheEnding) {
    EXPECT_EQ(frontend::DestinationFromSource(GetParam().source), GetParam().destination);
}

// A final ".cdi" in either case is replaced, and anything else is kept and added to: "disc.iso"
// becomes "disc.iso.nrg". The dot belongs to the ending, so "cdi" gains one while ".cdi" becomes
// just ".nrg". A ".cdi" in a folder's name does not count.
INSTANTIATE_TEST_SUITE_P(Naming, DestinationFromSourceTest,
                         testing::Values(NamingCase{"disc.CDI", "disc.nrg"}, NamingCase{"disc.iso", "disc.iso.nrg"},
                                         NamingCase{"disc", "disc.nrg"}, NamingCase{"My.Disc.cdi", "My.Disc.nrg"},
                                         NamingCase{".cdi", ".nrg"}, NamingCase{"cdi", "cdi.nrg"},
                                         NamingCase{"dir.cdi/disc", "dir.cdi/disc.nrg"}));

class CompleteDestinationTest : public testing::TestWithParam<NamingCase> {};

TEST_P(CompleteDestinationTest, AppendsNrgUnlessPresent) {
    EXPECT_EQ(frontend::CompleteDestination(GetParam().source), GetParam().destination);
}

// No ending is replaced here, only added. "out.NRG" keeps its capitals, a ".nrg" in the middle
// does not count, and even empty text gets the ending.
INSTANTIATE_TEST_SUITE_P(Naming, CompleteDestinationTest,
                         testing::Values(NamingCase{"out.NRG", "out.NRG"}, NamingCase{"out", "out.nrg"},
                                         NamingCase{"out.nrg.bak", "out.nrg.bak.nrg"}, NamingCase{"x", "x.nrg"},
                                         NamingCase{"", ".nrg"}, NamingCase{"nrg", "nrg.nrg"},
                                         NamingCase{".nrg", ".nrg"}));

// Whether a destination names a folder is a matter of its form alone.
struct FolderCase {
    const char* argument;
    bool folder;
};

[[maybe_unused]] void PrintTo(const FolderCase& row, std::ostream* out) {
    *out << '"' << row.argument << '"';
}

class NamesFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(NamesFolderTest, ByASeparatorAtTheEndOrADotPart) {
    EXPECT_EQ(frontend::NamesFolder(GetParam().argument), GetParam().folder);
}

// The last part must be exactly "." or "..": "...", "x." and "out/.x" are file names. Empty text
// has no last character to look at and is not a folder.
INSTANTIATE_TEST_SUITE_P(Naming, NamesFolderTest,
                         testing::Values(FolderCase{"out/", true}, FolderCase{"a/b/", true}, FolderCase{"/", true},
                                         FolderCase{".", true}, FolderCase{"..", true}, FolderCase{"out/.", true},
                                         FolderCase{"out/..", true}, FolderCase{"out", false}, FolderCase{"...", false},
                                         FolderCase{".nrg", false}, FolderCase{"out/.x", false},
                                         FolderCase{"x.", false}, FolderCase{"", false}));

struct InFolderCase {
    const char* folder;
    const char* source;
    const char* destination;
};

[[maybe_unused]] void PrintTo(const InFolderCase& row, std::ostream* out) {
    *out << '"' << row.folder << "\" \"" << row.source << '"';
}

class DestinationInFolderTest : public testing::TestWithParam<InFolderCase> {};

TEST_P(DestinationInFolderTest, TakesTheSourcesLastPartNamedAsForOneArgument) {
    EXPECT_EQ(frontend::DestinationInFolder(GetParam().folder, GetParam().source), GetParam().destination);
}

// A separator is added only where the folder lacks one at its end: "." gives "./disc.nrg", while
// "out//" keeps both of its own. The folder's text is not tidied, so "out/." yields
// "out/./disc.nrg".
INSTANTIATE_TEST_SUITE_P(Naming, DestinationInFolderTest,
                         testing::Values(InFolderCase{"out/", "dir/disc.cdi", "out/disc.nrg"},
                                         InFolderCase{".", "disc.CDI", "./disc.nrg"},
                                         InFolderCase{"..", "a/b/disc", "../disc.nrg"},
                                         InFolderCase{"/", "disc.iso", "/disc.iso.nrg"},
                                         InFolderCase{"out//", "disc.cdi", "out//disc.nrg"},
                                         InFolderCase{"out/.", "dir.cdi/disc.cdi", "out/./disc.nrg"}));

}  // namespace
