// Copying a run of a track's stored sectors into the destination, and the one contract
// every copy of the tool keeps, whichever way it goes: in the kernel
// (platform/kernel_copy/), through the output file's buffer (OutputFile::CopyFrom once
// the kernel refuses), or expanding each sector's Q channel (subchannel.h).
//
// A copy is given a source, a position in it, and how much to copy from there (bytes,
// or whole sectors for the expansion). It appends to the end of the destination what
// those stored bytes become, in order, and nothing else, and returns a CopyOutcome:
//
//   status  Done once everything is copied; else what stopped it, the first of: a read
//           that failed (ReadFailed), the source ending early (SourceEnded), a write that
//           failed (WriteFailed). What a read did deliver is written before its stop is
//           reported; a copy never carries on past a failure.
//   error   the error number of the failed read or write; 0 for Done and SourceEnded.
//   copied  how many of the stored bytes, from the given position on, the destination
//           holds in the form it gets them: everything on Done. A copy of bytes as they
//           are counts them one for one, a partial sector included; the expansion counts
//           whole sectors only, each once all of its written bytes are out, since a
//           stored sector and its written form differ in size. The destination's
//           BytesWritten has grown by what it holds.
//
// So `copied` divided by the stored sector size is, whatever the way, the number of
// whole sectors in the destination, and the sector at that index is the one the copy
// stopped in: the progress display prints the texts due up to it.
#pragma once

#include <cstdint>

#include "disc/image_info.h"
#include "platform/files/file.h"

namespace transfer {

// Whether the track's sectors are written as they are stored, and so may be copied in
// the kernel and share the source's blocks: all but those of read mode 3, whose Q is
// expanded.
bool WrittenAsStored(const disc::TrackInfo& track);

// Copies `sectors` of the track's stored sectors from `offset` in the source, as the
// destination gets them.
platform::CopyOutcome CopySectors(platform::InputFile& source, platform::OutputFile& destination,
                                  const disc::TrackInfo& track, std::int64_t offset, std::uint64_t sectors);

}  // namespace transfer
