#pragma once

#include <optional>
#include <string>

namespace tunevert {

// The cue sheet an audio file carries inside it, as a sheet's text: a CUESHEET Vorbis comment
// of a FLAC file, a "cuesheet" APE tag item (any letter case) of a WavPack or APE file, else a
// FLAC CUESHEET metadata block written out as a sheet (one FILE line naming the file itself,
// its indexes as MM:SS:FF, the lead-out left out). Nothing when the file carries none or
// cannot be read, or when a block's position falls between CD frames (1/75 s); never raises.
std::optional<std::string> EmbeddedCueSheet(const std::string& FileName);

}  // namespace tunevert
