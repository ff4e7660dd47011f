#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BatchPlan.h"
#include "cue/CueSheet.h"
#include "pipeline/AuSpliceIn.h"
#include "tags/TagLibMeta.h"

namespace tunevert {

// A cue sheet with the audio files it names found on disk.
struct TCueDisc {
  // Where the sheet was read from: a .cue file, or the image that embeds it.
  std::string SheetFile;
  TCueSheet Sheet;
  std::vector<std::string> Files;  // full paths, one per Sheet.Files
  uint32_t SampleRate = 0;
};

// One track of a disc as a batch entry; Failure set (and Span empty) when the disc could not
// be split: its one entry then fails with that message.
struct TCueTrackSource {
  std::shared_ptr<const TCueDisc> Disc;
  TCueTrackSpan Span;
  std::string Failure;

  // The track's audio as stretches of the disc's files.
  std::vector<TAuFilePiece> Pieces() const;
  // The sheet's tags of the track merged over its image's (MergeCueTags); an image whose
  // tags cannot be read gives the sheet's alone.
  TCarriedTags Tags() const;
};

// The sources with every disc image that has a cue sheet replaced by its tracks, in the
// sheet's order: a .cue given or found in a folder (its FILE lines name the images relative
// to it), an image whose folder holds a .cue of the same base name, an image that embeds one
// (EmbeddedCueSheet). An image listed by itself as well as through its sheet is converted
// once, as tracks, where the first of them was listed. A sheet that cannot be read or split
// becomes one entry that fails with the reason (naming the line where there is one).
std::vector<TBatchSource> SplitCueImages(std::vector<TBatchSource> Sources);

// For batches that convert images whole: each .cue replaced by the images it names (those
// not listed already); a sheet that cannot be read gives nothing.
std::vector<TBatchSource> WithoutCueSheets(std::vector<TBatchSource> Sources);

// "03 Title": the track's number, two digits wide, and its title when the sheet gives one.
std::string TrackLabel(const TCueTrackSource& Track);

// What the user sees for an entry: a file's name ("song.flac"), or a track's image and its
// number and title ("Album.flac — 03 Title").
std::string SourceCaption(const TBatchSource& Source);

// A source's carried tags: the file's, or a track's (TCueTrackSource::Tags). Raises as
// ReadCarriedTags does for a file.
TCarriedTags SourceCarriedTags(const TBatchSource& Source);

}  // namespace tunevert
