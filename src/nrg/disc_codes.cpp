/*
 * Checks the form of ISRC and MCN codes byte by byte against fixed character ranges, so lower-case
 * letters, spaces and zero bytes fail.
 */
#include "nrg/disc_codes.h"

#include <algorithm>

namespace nrg {

namespace {

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

bool IsCapitalOrDigit(std::uint8_t c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsIsrc(const std::array<std::uint8_t, 12>& code) {
    // Splits the code into bytes 0 to 4 and 5 to 11; a letter at byte 5 fails.
    constexpr std::size_t kOwnerLength = 5;
    return std::all_of(code.begin(), code.begin() + kOwnerLength, IsCapitalOrDigit) &&
           std::all_of(code.begin() + kOwnerLength, code.end(), IsDigit);
}

bool IsMcn(const std::array<std::uint8_t, 13>& code) {
    return std::all_of(code.begin(), code.end(), IsDigit);
}

}  // namespace nrg
