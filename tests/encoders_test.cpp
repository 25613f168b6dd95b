// The encoders beyond the values encoders.h pins with its own static_asserts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

#include "nrg/encoders.h"

namespace {

struct BcdCase {
    std::uint32_t value;
    std::uint32_t bcd;
};

// GoogleTest finds this by argument-dependent lookup and prints the input value in place of the
// raw bytes of the struct. The attribute avoids a warning where no call to it is generated.
[[maybe_unused]] void PrintTo(const BcdCase& row, std::ostream* out) {
    *out << row.value;
}

class ToBcdTest : public testing::TestWithParam<BcdCase> {};

TEST_P(ToBcdTest, PacksTensAndUnits) {
    EXPECT_EQ(nrg::ToBcd(GetParam().value), GetParam().bcd);
}

// The result is tens times 16 plus units, cut to one byte. 101 gives 10 × 16 + 1 = 0xA1, which is
// no longer decimal, and 255 gives 25 × 16 + 5 = 0x195, of which 0x95 remains.
INSTANTIATE_TEST_SUITE_P(Encoders, ToBcdTest,
                         testing::Values(BcdCase{0, 0x00}, BcdCase{9, 0x09}, BcdCase{10, 0x10}, BcdCase{99, 0x99},
                                         BcdCase{101, 0xA1}, BcdCase{159, 0xF9}, BcdCase{255, 0x95}));

struct MsfCase {
    std::uint32_t lba;
    std::array<std::uint8_t, 4> bytes;
};

[[maybe_unused]] void PrintTo(const MsfCase& row, std::ostream* out) {
    *out << row.lba;
}

class LbaToMsfTest : public testing::TestWithParam<MsfCase> {};

TEST_P(LbaToMsfTest, GivesMinutesSecondsFramesInBcd) {
    EXPECT_EQ(nrg::ToBigEndian32(nrg::LbaToMsf(GetParam().lba)), GetParam().bytes);
}

// With 75 frames to a second and 4500 to a minute, 449999 is 99 × 4500 + 59 × 75 + 74. Address 0
// maps to 00:00:00, so no pregap offset is added.
INSTANTIATE_TEST_SUITE_P(Encoders, LbaToMsfTest,
                         testing::Values(MsfCase{0, {0, 0, 0, 0}}, MsfCase{1, {0, 0, 0, 0x01}},
                                         MsfCase{74, {0, 0, 0, 0x74}}, MsfCase{75, {0, 0, 0x01, 0}},
                                         MsfCase{4499, {0, 0, 0x59, 0x74}}, MsfCase{4500, {0, 0x01, 0, 0}},
                                         MsfCase{45000, {0, 0x10, 0, 0}}, MsfCase{360000, {0, 0x80, 0, 0}},
                                         MsfCase{449999, {0, 0x99, 0x59, 0x74}}));

// Plain binary, not BCD: 48 becomes 0x30, and 2352 is 0x0930.
TEST(Encoders, BigEndianPutsTheMostSignificantByteFirst) {
    EXPECT_EQ(nrg::ToBigEndian32(48), (std::array<std::uint8_t, 4>{0, 0, 0, 0x30}));
    EXPECT_EQ(nrg::ToBigEndian32(2352), (std::array<std::uint8_t, 4>{0, 0, 0x09, 0x30}));
    EXPECT_EQ(nrg::ToBigEndian32(0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

}  // namespace
