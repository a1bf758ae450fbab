#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Joining the parts of one recording. A recording that was restarted (the client rejoined the
// meeting after losing its network) goes on in a new file made by the same recorder with the
// same settings; when the recording stops, its parts become one file.
namespace media {

// Copies the packets of every part, in order, into `output` without decoding them. The output's
// container is the first part's. Each part after the first is shifted in time, by one offset for
// all of its streams, so that it starts where the latest stream of the parts before it ended:
// sound and picture stay in step, and no part overlaps the one before.
//
// The parts must be complete (see RecordingIsComplete) and alike: the same number of streams, in
// the same order, of the same codecs, picture size, sample rate and channel count. Otherwise the
// join is refused with *error naming the part and what differs, and nothing is written.
//
// The output is written to a hidden temporary file beside `output` and renamed over `output`
// only once complete, so `output` may be the first part itself (the usual case); an `output`
// that is one of the other parts is refused. On any error the temporary file is removed and
// every part stays as it was.
//
// The parts are never removed here: after a successful join the caller removes the parts it no
// longer wants (all but `output`).
bool JoinRecordings(const std::vector<std::filesystem::path>& parts,
                    const std::filesystem::path& output, std::string* error);

// True when `file` opens as a media file, every packet of its streams can be read to the end
// without error, and the packets end where the file's header says the file ends. A part that
// another process is still writing is not complete: an MP4 without its index does not open, and
// FLV and ASF files declare their true length only when finished. Neither is a file cut short: it
// ends in a damaged packet, loses its declared length or falls short of it. Callers wait until
// a part is complete before joining it.
bool RecordingIsComplete(const std::filesystem::path& file);

}  // namespace media
