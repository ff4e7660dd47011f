#include "cue/EmbeddedCue.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "cue/ApeTag.h"
#include "cue/CueSheet.h"
#include "flac/FLACMetadata.h"
#include "platform/AuFileStream.h"
#include "platform/Text.h"

namespace tunevert {

namespace {

// The longest time a sheet's MM:SS:FF holds (six digits of minutes).
constexpr uint64_t kMaxFrames = (999999ull * 60 + 59) * 75 + 74;

// A bare word a sheet can hold as it is: no blank, no quote, nothing outside printable ASCII.
bool BareWord(const std::string& Value) {
  if (Value.empty()) return false;
  for (const char c : Value)
    if (c <= ' ' || c > '~' || c == '"') return false;
  return true;
}

std::string TwoDigits(unsigned Number) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", Number);
  return text;
}

// The block as a sheet of one FILE, its indexes in CD frames of the stream's rate.
std::optional<std::string> SheetOfBlock(const TFLACCueBlock& Block, uint32_t SampleRate,
                                        const std::string& FileName) {
  if (SampleRate == 0 || SampleRate % 75 != 0) return std::nullopt;
  const uint64_t samplesPerFrame = SampleRate / 75;
  std::string sheet;
  if (BareWord(Block.Catalog)) sheet += "CATALOG " + Block.Catalog + "\n";
  // Only a name for messages: the sheet describes the file it is in, whatever this says.
  std::string name = std::filesystem::path(FileName).filename().string();
  for (char& c : name)
    if (c == '"' || c == '\n' || c == '\r') c = '_';
  sheet += "FILE \"" + name + "\" WAVE\n";
  bool anyTrack = false;
  for (size_t i = 0; i < Block.Tracks.size(); ++i) {
    const TFLACCueTrack& track = Block.Tracks[i];
    // The block's last track is its lead-out, numbered 170 even in blocks not marked CD when
    // the audio is no whole number of CD frames; 170 and 255 are never audio tracks.
    if (i + 1 == Block.Tracks.size() || track.Number == 170 || track.Number == 255) continue;
    anyTrack = true;
    sheet += "  TRACK " + TwoDigits(track.Number) + " AUDIO\n";
    if (BareWord(track.Isrc)) sheet += "    ISRC " + track.Isrc + "\n";
    if (track.PreEmphasis) sheet += "    FLAGS PRE\n";
    for (const TFLACCueIndex& index : track.Indices) {
      if (index.Offset > UINT64_MAX - track.Offset) return std::nullopt;
      const uint64_t sample = track.Offset + index.Offset;
      // A position between frames has no MM:SS:FF; a sheet rounded to one would cut wrong.
      if (sample % samplesPerFrame != 0 || sample / samplesPerFrame > kMaxFrames)
        return std::nullopt;
      sheet += "    INDEX " + TwoDigits(index.Number) + " " +
               CueTimeText(static_cast<int64_t>(sample / samplesPerFrame)) + "\n";
    }
  }
  if (!anyTrack) return std::nullopt;
  return sheet;
}

std::optional<std::string> FlacCueSheet(const std::string& FileName) {
  const TFLACCueMetadata meta = ReadFLACCueMetadata(FileName);
  if (meta.CueSheetComment) return meta.CueSheetComment;
  if (meta.CueSheetBlock) return SheetOfBlock(*meta.CueSheetBlock, meta.SampleRate, FileName);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> EmbeddedCueSheet(const std::string& FileName) {
  try {
    const std::string extension = LowerAscii(FileExtension(FileName));
    if (extension == ".flac") return FlacCueSheet(FileName);
    if (extension == ".wv" || extension == ".ape") {
      TAuFileStream file(Utf8ToUtf16(FileName), 0);
      return ApeTextItem(file, "CUESHEET");
    }
  } catch (...) {
    // A file that cannot be read carries no sheet that could be used.
  }
  return std::nullopt;
}

}  // namespace tunevert
