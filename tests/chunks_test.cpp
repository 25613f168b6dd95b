// The header chunks as they are made from the tracks and their places: "CUES", "DAOI",
// "SINF" and "ETNF", byte for byte, and the NRG code each kind of track carries.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disc/image_info.h"
#include "nrg/cue_sheet.h"
#include "nrg/dao_info.h"
#include "nrg/session_chunks.h"
#include "nrg/track_place.h"
#include "support/case_names.h"
#include "support/in_process.h"

namespace {

// EntryCase, SessionCase and ModeCodeCase each carry the `name` member given here. HeadCase has
// none, so it brings a PrintTo of its own.
QUILLON_PRINT_CASES_BY(name)

using fixture::Bytes;
using fixture::Concat;
using fixture::FailureOf;
using fixture::IsFormatError;
using fixture::Tag;
using fixture::Zeros;

using disc::kMode1;
using disc::kMode2;
using disc::kModeAudio;

// All five parameters have one type, so swapped arguments still compile. `startLba` is where the
// pregap begins, not the track proper: a start of 10150 with a pregap of 150 puts index 0 at
// sector 10150 and index 1 at 10300.
disc::TrackInfo Track(std::uint32_t mode, std::uint32_t sectorSize, std::uint32_t startLba, std::uint32_t pregap,
                      std::uint32_t length) {
    disc::TrackInfo t;
    t.mode = mode;
    // Both sector sizes get the same value, so these tests cannot tell which of the two a chunk is
    // built from.
    t.storedSectorSize = sectorSize;
    t.writtenSectorSize = sectorSize;
    t.startLba = startLba;
    t.pregapLength = pregap;
    t.trackLength = length;
    // The sum is 32-bit and would wrap silently, so the rows with huge lengths pick a pregap and
    // length that still add up within 0xFFFFFFFF.
    t.totalLength = pregap + length;
    return t;
}

// Only the number and the track count are set, the rest stays at its defaults. The number matters
// to placing: the same data track is given another offset and length in session 2 than in session
// 1.
disc::SessionInfo Session(std::uint16_t number, std::uint16_t trackCount = 1) {
    disc::SessionInfo session;
    session.sessionNumber = number;
    session.trackCount = trackCount;
    return session;
}

// The track numbered `number`, going into the data area of session `session` at
// `dataAreaEnd`.
nrg::PlacedTrack Placed(const disc::TrackInfo& track, std::uint16_t number = 1, std::uint64_t dataAreaEnd = 0,
                        std::uint16_t session = 1) {
    // The session made here counts one track, however many the caller places in it. Nothing links
    // one track to the next either, so a caller placing several must work out each `dataAreaEnd`
    // itself.
    return nrg::PlacedTrack{track, number, nrg::PlaceTrack(track, Session(session), dataAreaEnd)};
}

Bytes CueSheet(const std::vector<nrg::PlacedTrack>& tracks) {
    return nrg::CueSheetChunk(tracks);
}

// With a default DiscInfo the expected chunks have 14 zero bytes after the two sizes and 10 zero
// bytes at the start of each track entry.
Bytes DaoInfo(const std::vector<nrg::PlacedTrack>& tracks) {
    return nrg::DaoInfoChunk(tracks, disc::DiscInfo{});
}

// ----------------------------------------------------------------------------- "CUES"

TEST(CueSheet, TwoTracksAudioThenMode1) {
    // Addresses are BCD minutes, seconds and frames at 75 frames a second. The second track starts
    // at 10150 = 135 × 75 + 25, so 02:15:25; its index 1 is 150 sectors on, at 02:17:25; the
    // lead-out is at 10300 + 5000 = 15300, so 03:24:00. The first byte is 0x01 for audio and 0x41
    // for data, and the size 0x30 is six entries of 8 bytes.
    const disc::TrackInfo audio = Track(kModeAudio, 2352, 0, 150, 10000);
    const disc::TrackInfo data = Track(kMode1, 2048, 10150, 150, 5000);

    const Bytes chunk = CueSheet({Placed(audio, 1), Placed(data, 2)});

    EXPECT_EQ(chunk, (Bytes{0x43, 0x55, 0x45, 0x53, 0x00, 0x00, 0x00, 0x30,     //
                            0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,     // lead-in
                            0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,     // track 1, index 0
                            0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,     // track 1, index 1
                            0x41, 0x02, 0x00, 0x00, 0x00, 0x02, 0x15, 0x25,     // track 2, index 0
                            0x41, 0x02, 0x01, 0x00, 0x00, 0x02, 0x17, 0x25,     // track 2, index 1
                            0x41, 0xAA, 0x01, 0x00, 0x00, 0x03, 0x24, 0x00}));  // lead-out
}

TEST(CueSheet, OneAudioTrack) {
    // The smallest sheet: lead-in, two indexes and lead-out make 4 × 8 = 0x20 bytes. The lead-out
    // is at sector 150 + 1000 = 1150, which is 15 seconds and 25 frames.
    const disc::TrackInfo audio = Track(kModeAudio, 2352, 0, 150, 1000);

    const Bytes chunk = CueSheet({Placed(audio, 1)});

    EXPECT_EQ(chunk, (Bytes{0x43, 0x55, 0x45, 0x53, 0x00, 0x00, 0x00, 0x20,  //
                            0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                            0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                            0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                            0x01, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x15, 0x25}));
}

// The lead-in follows the first track's mode, the lead-out the last track's; the track
// byte is BCD; a track without pregap has both entries at one address; the lead-in sits
// at 00:00:00 whatever the first address; the lead-out may lie on the last 32-bit sector.
TEST(CueSheet, EntriesFollowEachTracksOwnValues) {
    const disc::TrackInfo data = Track(kMode2, 2336, 4500, 0, 300);
    // The length is what remains after start and pregap, so the lead-out comes to exactly
    // 0xFFFFFFFF. One sector more would be refused, as the CUES limits at the end of the file
    // show.
    const disc::TrackInfo audio = Track(kModeAudio, 2352, 4800, 75, 0xFFFFFFFF - 4800 - 75);

    // The numbers start at 12 to show that the track byte comes from the placed track and not from
    // its position in the list; 12 is also a number whose BCD form, 0x12, differs from its binary
    // one, 0x0C.
    const Bytes chunk = CueSheet({Placed(data, 12), Placed(audio, 13)});

    EXPECT_EQ(chunk, (Bytes{0x43, 0x55, 0x45, 0x53, 0x00, 0x00, 0x00, 0x30,  // 3 * 16
                            0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                            0x41, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,  // 01:00:00
                            0x41, 0x12, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00,  //
                            0x01, 0x13, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00,  // 01:04:00
                            0x01, 0x13, 0x01, 0x00, 0x00, 0x01, 0x05, 0x00,  // 01:05:00
                            // sector 4,294,967,295: 954,437 minutes, 10 seconds, 45 frames,
                            // and the minutes keep their last BCD byte
                            0x01, 0xAA, 0x01, 0x00, 0x00, 0x37, 0x10, 0x45}));
}

// ----------------------------------------------------------------------------- "DAOI"

TEST(DaoInfo, TwoTracksAudioThenMode1) {
    const disc::TrackInfo audio = Track(kModeAudio, 2352, 0, 150, 10000);
    const disc::TrackInfo data = Track(kMode1, 2048, 10150, 150, 5000);

    // 23872800 is where the first track ends, (150 + 10000) × 2352, so its end and the second
    // track's index 0 are the same bytes, 01 6C 45 20. From there index 1 is 150 × 2048 further
    // and the end another 5000 × 2048.
    const Bytes chunk = DaoInfo({Placed(audio, 1, 0), Placed(data, 2, 23872800)});

    EXPECT_EQ(chunk, Concat({Tag("DAOI"),
                             {0x00, 0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0x52},
                             Zeros(14),
                             {0x20, 0x00, 0x01, 0x02},
                             Zeros(10),
                             {0x00, 0x00, 0x09, 0x30, 0x07, 0x00, 0x00, 0x01},
                             {0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x62, 0x20, 0x01, 0x6C, 0x45, 0x20},
                             Zeros(10),
                             // Mode1 in 2048-byte sectors: NRG code 0
                             {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01},
                             {0x01, 0x6C, 0x45, 0x20, 0x01, 0x70, 0xF5, 0x20, 0x02, 0x0D, 0x35, 0x20}}));
}

// One row for the 30-byte head: how many tracks go in, the big-endian size expected in both size
// fields, and the expected last-track byte.
struct HeadCase {
    std::uint16_t trackCount;
    std::array<std::uint8_t, 4> size;
    std::uint8_t lastTrack;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HeadCase. It is called only from the library's templates, and the attribute keeps a compiler
// that misses that use from warning.
[[maybe_unused]] void PrintTo(const HeadCase& row, std::ostream* out) {
    *out << row.trackCount << " tracks";
}

class DaoHeadTest : public testing::TestWithParam<HeadCase> {};

// The size twice, and the last track as a plain binary byte (12 is 0x0C, not BCD).
TEST_P(DaoHeadTest, CarriesItsSizeTwiceAndTheLastTrackInBinary) {
    const HeadCase& c = GetParam();
    // Each copy is numbered 1, so the expected last-track byte can only follow from how many
    // tracks are handed over, not from the number they carry.
    const std::vector<nrg::PlacedTrack> tracks(c.trackCount, Placed(Track(kModeAudio, 2352, 0, 0, 1)));
    const Bytes chunk = DaoInfo(tracks);
    const Bytes size(c.size.begin(), c.size.end());
    // This has to be an ASSERT: with a chunk shorter than 30 bytes the slice below would run past
    // its end.
    ASSERT_EQ(chunk.size(), 30u + 30u * c.trackCount);
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 30),
              Concat({Tag("DAOI"), size, size, Zeros(14), {0x20, 0x00, 0x01, c.lastTrack}}));
}

// The size leaves out the tag and the first size field: 22 bytes of head plus 30 for each track.
// 12 tracks give 22 + 360 = 382 = 0x17E, and 99 give 2992 = 0xBB0. With 256 tracks the last-track
// byte keeps only the low eight bits of the count, hence 0x00. No name generator is passed, so
// GoogleTest numbers these cases from 0.
INSTANTIATE_TEST_SUITE_P(DaoInfo, DaoHeadTest,
                         testing::Values(HeadCase{1, {0x00, 0x00, 0x00, 0x34}, 0x01},
                                         HeadCase{12, {0x00, 0x00, 0x01, 0x7E}, 0x0C},
                                         HeadCase{99, {0x00, 0x00, 0x0B, 0xB0}, 0x63},
                                         HeadCase{256, {0x00, 0x00, 0x1E, 0x16}, 0x00}));

// One track and the fields its DAOI entry must hold, big-endian. `index0`, `index1` and `end`
// share a type and are filled by position, so a swap in a row compiles and shows only as a failing
// test.
struct EntryCase {
    // The name becomes the end of the test's name, so it must be unique within its suite and made
    // of letters, digits and underscores, or GoogleTest rejects it. The other named rows follow
    // the same rule.
    const char* name;
    disc::TrackInfo track;
    std::uint64_t destinationOffset;
    std::array<std::uint8_t, 4> sectorSize;
    std::uint8_t code;
    std::array<std::uint8_t, 4> index0;
    std::array<std::uint8_t, 4> index1;
    std::array<std::uint8_t, 4> end;
};

class DaoEntryTest : public testing::TestWithParam<EntryCase> {};

// Index 1 lies after the pregap for every track, the first one included: a fixed
// 352,800 would point into the middle of a sector of any other first track.
TEST_P(DaoEntryTest, OffsetsFollowTheTracksOwnPregapAndSectorSize) {
    const EntryCase& c = GetParam();
    const Bytes chunk = DaoInfo({Placed(c.track, 1, c.destinationOffset)});
    // With a single track, all that follows the 30-byte head is its entry, so comparing the whole
    // remainder also checks that nothing comes after it.
    const Bytes entry(chunk.begin() + 30, chunk.end());
    const auto bytes = [](const std::array<std::uint8_t, 4>& a) { return Bytes(a.begin(), a.end()); };
    EXPECT_EQ(entry, Concat({Zeros(10),
                             bytes(c.sectorSize),
                             {c.code, 0x00, 0x00, 0x01},
                             bytes(c.index0),
                             bytes(c.index1),
                             bytes(c.end)}));
}

// Index 0 is the destination offset, index 1 adds pregap × sector size, and the end adds length ×
// sector size. For a Mode1 track in 2048-byte sectors that is 0, then 150 × 2048 = 307,200 =
// 0x4B000, then 1150 × 2048 = 2,355,200 = 0x23F000. Without a pregap both indexes are equal. The
// last row starts 2352 bytes below 0xFFFFFFFF, so that its one sector ends exactly there.
INSTANTIATE_TEST_SUITE_P(DaoInfo, DaoEntryTest,
                         testing::Values(EntryCase{"FirstAudio2352Pregap150",
                                                   Track(kModeAudio, 2352, 0, 150, 1000),
                                                   0,
                                                   {0x00, 0x00, 0x09, 0x30},
                                                   0x07,
                                                   {0x00, 0x00, 0x00, 0x00},
                                                   {0x00, 0x05, 0x62, 0x20},
                                                   {0x00, 0x29, 0x45, 0xA0}},
                                         EntryCase{"FirstMode1In2048",
                                                   Track(kMode1, 2048, 0, 150, 1000),
                                                   0,
                                                   {0x00, 0x00, 0x08, 0x00},
                                                   0x00,
                                                   {0x00, 0x00, 0x00, 0x00},
                                                   {0x00, 0x04, 0xB0, 0x00},
                                                   {0x00, 0x23, 0xF0, 0x00}},
                                         EntryCase{"FirstMode2In2336",
                                                   Track(kMode2, 2336, 0, 150, 1000),
                                                   0,
                                                   {0x00, 0x00, 0x09, 0x20},
                                                   0x03,
                                                   {0x00, 0x00, 0x00, 0x00},
                                                   {0x00, 0x05, 0x58, 0xC0},
                                                   {0x00, 0x28, 0xFD, 0xC0}},
                                         EntryCase{"FirstWithoutPregap",
                                                   Track(kModeAudio, 2352, 0, 0, 1000),
                                                   0,
                                                   {0x00, 0x00, 0x09, 0x30},
                                                   0x07,
                                                   {0x00, 0x00, 0x00, 0x00},
                                                   {0x00, 0x00, 0x00, 0x00},
                                                   {0x00, 0x23, 0xE3, 0x80}},
                                         EntryCase{"SecondWithoutPregap",
                                                   Track(kMode1, 2048, 10150, 0, 5000),
                                                   23872800,
                                                   {0x00, 0x00, 0x08, 0x00},
                                                   0x00,
                                                   {0x01, 0x6C, 0x45, 0x20},
                                                   {0x01, 0x6C, 0x45, 0x20},
                                                   {0x02, 0x08, 0x85, 0x20}},
                                         // The last byte of a 32-bit offset is still a position.
                                         EntryCase{"EndsAtTheLargestOffset",
                                                   Track(kModeAudio, 2352, 0, 0, 1),
                                                   0xFFFFFFFFull - 2352,
                                                   {0x00, 0x00, 0x09, 0x30},
                                                   0x07,
                                                   {0xFF, 0xFF, 0xF6, 0xCF},
                                                   {0xFF, 0xFF, 0xF6, 0xCF},
                                                   {0xFF, 0xFF, 0xFF, 0xFF}}),
                         [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------ "SINF"/"ETNF"

struct SessionCase {
    const char* name;
    std::uint16_t sessionNumber;
    // Given apart from the list of tracks. Each row keeps it equal to the list's size, so the test
    // does not show which of the two "SINF" is counted from.
    std::uint16_t trackCount;
    // The tracks and where each goes into the data area.
    std::vector<std::pair<disc::TrackInfo, std::uint64_t>> tracks;
    Bytes chunks;
};

class SessionChunksTest : public testing::TestWithParam<SessionCase> {};

TEST_P(SessionChunksTest, SinfCountsTheTracksAndEtnfDescribesEachOfALaterSession) {
    const SessionCase& c = GetParam();
    nrg::PlacedSession session{Session(c.sessionNumber, c.trackCount), {}};
    for (const auto& [track, dataAreaEnd] : c.tracks) {
        // The session number must be the one given to the session above, because the place is
        // worked out from it: placed as session 1, a later data track would get the wrong offset
        // and length. The track number can stay 1, since no expected ETNF entry holds one.
        session.tracks.push_back(Placed(track, 1, dataAreaEnd, c.sessionNumber));
    }
    EXPECT_EQ(nrg::SessionChunks(session), c.chunks);
}

Bytes Sinf(std::uint8_t trackCount) {
    return Concat({Tag("SINF"), {0, 0, 0, 4, 0, 0, 0, trackCount}});
}
// The length is written as one byte of 20 per entry, so this helper is good for up to 12 entries
// (240); 13 would wrap to 4. The cast is needed because the product is an int, which may not
// narrow inside braces.
Bytes EtnfHead(std::uint8_t entries = 1) {
    return Concat({Tag("ETNF"), {0, 0, 0, static_cast<std::uint8_t>(20 * entries)}});
}

// An ETNF entry is five 4-byte fields: offset, length in bytes, mode code, start sector and zeros.
// A later data track loses two sectors and its offset skips no pregap: 10000 sectors of 2336
// become 9998 × 2336 = 0x01645FC0, and 12 of 2048 become 10 × 2048 = 0x5000. A one-sector track
// ends at zero instead of wrapping. Audio keeps its full 1000 × 2352 = 0x23E380. The start sector
// is `startLba` in each entry, also where the offset lies past a pregap.
INSTANTIATE_TEST_SUITE_P(
    SessionChunks, SessionChunksTest,
    testing::Values(
        SessionCase{"FirstSessionOnlySinf", 1, 1, {{Track(kModeAudio, 2352, 0, 150, 20000), 0}}, Sinf(1)},
        SessionCase{"SecondSessionMode2",
                    2,
                    1,
                    {{Track(kMode2, 2336, 20150, 150, 10000), 47392800}},
                    Concat({Sinf(1), EtnfHead(), {0x02, 0xD3, 0x28, 0x20, 0x01, 0x64, 0x5F, 0xC0, 0x00, 0x00,
                                                  0x00, 0x03, 0x00, 0x00, 0x4E, 0xB6, 0x00, 0x00, 0x00, 0x00}})},
        // One "SINF" counting the three, one "ETNF" of three entries in the order given;
        // the audio track carries 7.
        SessionCase{"LaterSessionOfThreeTracks",
                    2,
                    3,
                    {{Track(kMode1, 2048, 0x00ABCDEF, 0, 12), 0x01020304},
                     {Track(kModeAudio, 2352, 30000, 150, 1000), 1000},
                     {Track(kMode2, 2336, 20150, 150, 10000), 47392800}},
                    Concat({Sinf(3),
                            EtnfHead(3),
                            {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0xAB, 0xCD, 0xEF, 0x00, 0x00, 0x00, 0x00},
                            // a later audio track keeps its pregap: 1,000 + 150 × 2352
                            {0x00, 0x05, 0x66, 0x08, 0x00, 0x23, 0xE3, 0x80, 0x00, 0x00,
                             0x00, 0x07, 0x00, 0x00, 0x75, 0x30, 0x00, 0x00, 0x00, 0x00},
                            {0x02, 0xD3, 0x28, 0x20, 0x01, 0x64, 0x5F, 0xC0, 0x00, 0x00,
                             0x00, 0x03, 0x00, 0x00, 0x4E, 0xB6, 0x00, 0x00, 0x00, 0x00}})},
        // The length is what the data area keeps, not the track's own: a later data track
        // of one sector, of which nothing is written.
        SessionCase{"LengthAsTheDataAreaKeepsIt",
                    3,
                    1,
                    {{Track(kMode2, 2336, 0, 150, 1), 2048}},
                    Concat({Sinf(1), EtnfHead(), {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}})}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------- mode codes

struct ModeCodeCase {
    const char* name;
    std::uint32_t mode;
    std::uint32_t sectorSize;
    std::uint8_t code;
};

class ModeCodeTest : public testing::TestWithParam<ModeCodeCase> {};

// A reader takes the sector size from the code, so "DAOI" and "ETNF" must both carry
// the code of the track's own mode and sector size.
TEST_P(ModeCodeTest, DaoEntryAndExtendedTrackCarryTheCode) {
    const ModeCodeCase& c = GetParam();
    const disc::TrackInfo track = Track(c.mode, c.sectorSize, 0, 0, 10);

    const Bytes dao = DaoInfo({Placed(track)});
    // The track is placed a second time, now in session 2, because a first session yields only
    // "SINF" and would have no entry to look at.
    const Bytes chunks = nrg::SessionChunks(nrg::PlacedSession{Session(2), {Placed(track, 1, 0, 2)}});

    ASSERT_EQ(dao.size(), 60u);
    // The code follows 10 zero bytes and the 4-byte sector size of the entry, and is the first of
    // its four bytes here; in "ETNF" it is the last of four.
    EXPECT_EQ(Bytes(dao.begin() + 30 + 14, dao.begin() + 30 + 18), (Bytes{c.code, 0x00, 0x00, 0x01}));
    // 12 bytes of "SINF", then 8 bytes of ETNF head and one 20-byte entry. The mode field lies 16
    // bytes into "ETNF", after the head, the offset and the length.
    ASSERT_EQ(chunks.size(), 12u + 28u);
    EXPECT_EQ(Bytes(chunks.begin() + 12 + 16, chunks.begin() + 12 + 20), (Bytes{0x00, 0x00, 0x00, c.code}));
}

// The three modes are crossed with the three sector sizes. Audio is 7 at any of them, while for
// data the size takes part in the choice; Mode1 and Mode2 share code 3 at 2336, so the code alone
// does not give the mode back.
INSTANTIATE_TEST_SUITE_P(
    ModeCode, ModeCodeTest,
    testing::Values(ModeCodeCase{"Audio2352", kModeAudio, 2352, 7}, ModeCodeCase{"Audio2336", kModeAudio, 2336, 7},
                    ModeCodeCase{"Audio2048", kModeAudio, 2048, 7}, ModeCodeCase{"Mode1In2048", kMode1, 2048, 0},
                    ModeCodeCase{"Mode1In2336", kMode1, 2336, 3}, ModeCodeCase{"Mode1In2352", kMode1, 2352, 5},
                    ModeCodeCase{"Mode2In2048", kMode2, 2048, 2}, ModeCodeCase{"Mode2In2336", kMode2, 2336, 3},
                    ModeCodeCase{"Mode2In2352", kMode2, 2352, 6}),
    [](const testing::TestParamInfo<ModeCodeCase>& info) { return std::string(info.param.name); });

// -------------------------------------------------------------------- 32-bit limits

// Positions are 64-bit inside the tool; one that does not fit a 32-bit field stops the
// run instead of wrapping to a wrong place.
TEST(ChunkLimits, OffsetsBeyondFourGibibytesAreRefused) {
    constexpr const char* kTooLarge = "Image too large for NRG format";
    const disc::TrackInfo small = Track(kModeAudio, 2352, 0, 0, 1);
    // A pregap with no sectors after it makes index 1 and the end one and the same offset.
    const disc::TrackInfo pregapOnly = Track(kMode1, 2048, 0, 1, 0);
    const disc::TrackInfo huge = Track(kMode1, 2352, 0, 0, 0xFFFFFFFF);

    // Here the offset of index 0 is itself the first value that needs 33 bits.
    EXPECT_TRUE(IsFormatError(FailureOf([&] { DaoInfo({Placed(small, 1, 0x100000000ull)}); }), kTooLarge));
    // The start still fits, but the sector's 2352 bytes bring the end to 0x100000001, so checking
    // the start alone would not be enough.
    EXPECT_TRUE(IsFormatError(FailureOf([&] { DaoInfo({Placed(small, 1, 0x100000000ull - 2351)}); }), kTooLarge));
    // Index 0 fits, and the 2048 bytes of pregap bring index 1 and the end to exactly 0x100000000,
    // one past the largest offset accepted in the entry rows above.
    EXPECT_TRUE(IsFormatError(FailureOf([&] { DaoInfo({Placed(pregapOnly, 1, 0xFFFFFFFFull - 2047)}); }), kTooLarge));
    EXPECT_TRUE(
        IsFormatError(FailureOf([&] { nrg::FitDaoOffsets(Placed(small, 1, 0x100000000ull).place); }), kTooLarge));
    // Placed in session 2, since only a later session writes the offset into an ETNF entry.
    // Placing does not refuse the offset; the refusal comes when the entry is fitted or the chunk
    // is made.
    const nrg::PlacedTrack farOff = Placed(small, 1, 0x100000000ull, 2);
    EXPECT_TRUE(IsFormatError(FailureOf([&] {
                                  nrg::SessionChunks(nrg::PlacedSession{Session(2), {farOff}});
                              }),
                              kTooLarge));
    EXPECT_TRUE(IsFormatError(FailureOf([&] { nrg::FitExtendedEntry(farOff.place); }), kTooLarge));
    // (0xFFFFFFFF - 2) sectors of 2352 bytes in a later session.
    const nrg::PlacedTrack tooLong = Placed(huge, 1, 0, 2);
    // The offset is 0 here, so it is the length, about 10 trillion bytes, that does not fit its
    // field.
    EXPECT_TRUE(IsFormatError(FailureOf([&] {
                                  nrg::SessionChunks(nrg::PlacedSession{Session(2), {tooLong}});
                              }),
                              kTooLarge));
}

// Addresses come under the same rule: a track proper or a lead-out past the last 32-bit
// sector is refused rather than written as a small address.
TEST(ChunkLimits, CueAddressesPastThirtyTwoBitsAreRefused) {
    constexpr const char* kPast = "Unsupported format: Sector address beyond 32 bits";
    // 0xFFFFFFF0 + 6 + 10 and 0xFFFFFFF0 + 16 are both 0x100000000.
    const disc::TrackInfo endsPast = Track(kModeAudio, 2352, 0xFFFFFFF0, 6, 10);
    // The pregap alone takes this track's index 1 past the limit. `endsPast` has its index 1 at
    // 0xFFFFFFF6, which still fits, and goes too far only at the lead-out, so each of the two
    // address functions is tested by a track of its own.
    const disc::TrackInfo properPast = Track(kMode1, 2048, 0xFFFFFFF0, 16, 1);

    EXPECT_TRUE(IsFormatError(FailureOf([&] { nrg::LeadOutAddress(endsPast); }), kPast));
    // The same track through the whole chunk, to show that the refusal gets out of the sheet's
    // builder as well as out of the address function.
    EXPECT_TRUE(IsFormatError(FailureOf([&] { CueSheet({Placed(endsPast)}); }), kPast));
    EXPECT_TRUE(IsFormatError(FailureOf([&] { nrg::TrackProperAddress(properPast); }), kPast));
}

}  // namespace
