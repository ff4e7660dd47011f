#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tunevert {

// A CUESHEET metadata block as libFLAC reads it; offsets are samples, a track's from the
// start of the audio, an index's from its track's.
struct TFLACCueIndex {
  uint64_t Offset = 0;
  unsigned Number = 0;
};

struct TFLACCueTrack {
  uint64_t Offset = 0;
  unsigned Number = 0;
  std::string Isrc;
  bool Audio = true;
  bool PreEmphasis = false;
  std::vector<TFLACCueIndex> Indices;
};

struct TFLACCueBlock {
  std::string Catalog;
  bool IsCD = false;
  std::vector<TFLACCueTrack> Tracks;  // the lead-out included, as the block holds it
};

// What a FLAC file's metadata says of its cue sheet.
struct TFLACCueMetadata {
  uint32_t SampleRate = 0;
  // The first non-empty CUESHEET Vorbis comment (key in any case).
  std::optional<std::string> CueSheetComment;
  std::optional<TFLACCueBlock> CueSheetBlock;
};

// Reads the STREAMINFO, VORBIS_COMMENT and CUESHEET blocks through libFLAC's metadata
// iterator, skipping the others unread. Raises EAuException when libFLAC cannot be loaded or
// the file is no FLAC file libFLAC can read.
TFLACCueMetadata ReadFLACCueMetadata(const std::string& FileName);

}  // namespace tunevert
