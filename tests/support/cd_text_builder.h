// CD-Text for test images: album, performer and track titles encoded as the raw 18-byte
// packs of a lead-in, with their size information and CRCs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace fixture {

enum class CdTextSpoil { None };

struct CdTextContent {
    std::string album, performer;
    std::vector<std::string> titles, performers;
    int blocks = 1;
    CdTextSpoil spoil = CdTextSpoil::None;
};

// Raw 18-byte packs with size information and CRCs.
Bytes EncodeCdText(const CdTextContent& content);

}  // namespace fixture
