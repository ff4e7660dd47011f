// A FLAC file's cue sheet metadata, through libFLAC's metadata iterator, loaded with the
// FLAC input's loader.
#include "flac/FLACMetadata.h"

#include <FLAC/metadata.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "flac/AuFLAC.h"
#include "platform/Exception.h"

namespace tunevert {

namespace {

struct TFLACMetadataApi {
  decltype(&::FLAC__metadata_simple_iterator_new) iterator_new = nullptr;
  decltype(&::FLAC__metadata_simple_iterator_delete) iterator_delete = nullptr;
  decltype(&::FLAC__metadata_simple_iterator_init) iterator_init = nullptr;
  decltype(&::FLAC__metadata_simple_iterator_next) iterator_next = nullptr;
  decltype(&::FLAC__metadata_simple_iterator_get_block_type) block_type = nullptr;
  decltype(&::FLAC__metadata_simple_iterator_get_block) get_block = nullptr;
  decltype(&::FLAC__metadata_object_delete) object_delete = nullptr;
};

TFLACMetadataApi Meta;
std::string MissingEntry;

const TFLACMetadataApi& LoadMetadataApi() {
  if (!LoadFLACLibrary()) throw EAuException(FLACLibrary().LoadFailureMessage());
  static std::once_flag filled;
  std::call_once(filled, [] {
    const TCodecLibrary& lib = FLACLibrary();
    lib.Resolve("FLAC__metadata_simple_iterator_new", Meta.iterator_new, MissingEntry);
    lib.Resolve("FLAC__metadata_simple_iterator_delete", Meta.iterator_delete, MissingEntry);
    lib.Resolve("FLAC__metadata_simple_iterator_init", Meta.iterator_init, MissingEntry);
    lib.Resolve("FLAC__metadata_simple_iterator_next", Meta.iterator_next, MissingEntry);
    lib.Resolve("FLAC__metadata_simple_iterator_get_block_type", Meta.block_type, MissingEntry);
    lib.Resolve("FLAC__metadata_simple_iterator_get_block", Meta.get_block, MissingEntry);
    lib.Resolve("FLAC__metadata_object_delete", Meta.object_delete, MissingEntry);
  });
  if (!MissingEntry.empty()) throw EAuException(MissingEntry);
  return Meta;
}

// "CUESHEET=..." in any case: the value.
std::optional<std::string> CueSheetValue(const FLAC__StreamMetadata_VorbisComment_Entry& Entry) {
  constexpr std::string_view kKey = "CUESHEET=";
  const std::string_view entry(reinterpret_cast<const char*>(Entry.entry), Entry.length);
  if (entry.size() <= kKey.size()) return std::nullopt;
  for (size_t i = 0; i < kKey.size(); ++i) {
    char c = entry[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kKey[i]) return std::nullopt;
  }
  return std::string(entry.substr(kKey.size()));
}

TFLACCueBlock CueBlock(const FLAC__StreamMetadata_CueSheet& Sheet) {
  TFLACCueBlock block;
  // Both strings are NUL-padded in fixed fields; libFLAC terminates them.
  block.Catalog =
      std::string(Sheet.media_catalog_number,
                  strnlen(Sheet.media_catalog_number, sizeof Sheet.media_catalog_number));
  block.IsCD = Sheet.is_cd != 0;
  for (uint32_t t = 0; t < Sheet.num_tracks; ++t) {
    const FLAC__StreamMetadata_CueSheet_Track& in = Sheet.tracks[t];
    TFLACCueTrack track;
    track.Offset = in.offset;
    track.Number = in.number;
    track.Isrc = std::string(in.isrc, strnlen(in.isrc, sizeof in.isrc));
    track.Audio = in.type == 0;
    track.PreEmphasis = in.pre_emphasis != 0;
    for (unsigned i = 0; i < in.num_indices; ++i)
      track.Indices.push_back({in.indices[i].offset, in.indices[i].number});
    block.Tracks.push_back(std::move(track));
  }
  return block;
}

}  // namespace

TFLACCueMetadata ReadFLACCueMetadata(const std::string& FileName) {
  const TFLACMetadataApi& api = LoadMetadataApi();
  const auto iteratorDelete = api.iterator_delete;
  std::unique_ptr<FLAC__Metadata_SimpleIterator, decltype(iteratorDelete)> iterator(
      api.iterator_new(), iteratorDelete);
  if (!iterator) throw EAuException("Out of memory reading " + FileName);
  if (!api.iterator_init(iterator.get(), FileName.c_str(), true, false))
    throw EAuException("Cannot read the FLAC metadata of " + FileName);

  const auto objectDelete = api.object_delete;
  TFLACCueMetadata meta;
  bool streamInfo = false;
  do {
    const FLAC__MetadataType type = api.block_type(iterator.get());
    if (type != FLAC__METADATA_TYPE_STREAMINFO && type != FLAC__METADATA_TYPE_VORBIS_COMMENT &&
        type != FLAC__METADATA_TYPE_CUESHEET)
      continue;
    std::unique_ptr<FLAC__StreamMetadata, decltype(objectDelete)> block(
        api.get_block(iterator.get()), objectDelete);
    if (!block) throw EAuException("Cannot read the FLAC metadata of " + FileName);
    if (type == FLAC__METADATA_TYPE_STREAMINFO) {
      meta.SampleRate = block->data.stream_info.sample_rate;
      streamInfo = true;
    } else if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
      for (uint32_t i = 0; i < comments.num_comments && !meta.CueSheetComment; ++i)
        meta.CueSheetComment = CueSheetValue(comments.comments[i]);
    } else if (!meta.CueSheetBlock) {
      meta.CueSheetBlock = CueBlock(block->data.cue_sheet);
    }
  } while (api.iterator_next(iterator.get()));
  if (!streamInfo) throw EAuException("Cannot read the FLAC metadata of " + FileName);
  return meta;
}

}  // namespace tunevert
