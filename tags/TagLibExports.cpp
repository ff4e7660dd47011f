// What libtvtaglib.so exports: the tag library's binding behind two C entry points.
#include <taglib/id3v2tag.h>
#include <taglib/tpropertymap.h>

#include <exception>
#include <type_traits>

#include "tags/TagLibModule.h"

namespace {

// The tag library fills its ID3v2 frame-name tables on first use, unguarded: two threads
// tagging their first ID3v2 files at once would fill them together (nodes lost, or worse).
// Filled here instead, while the module loads, before any thread can call in.
[[maybe_unused]] const bool kFrameTablesFilled = [] {
  // A plain frame and a TXXX one, set from keys and read back as keys: all four tables.
  TagLib::PropertyMap keys;
  keys.insert("TITLE", TagLib::StringList(TagLib::String("x")));
  keys.insert("REPLAYGAIN_TRACK_GAIN", TagLib::StringList(TagLib::String("x")));
  TagLib::ID3v2::Tag tag;
  tag.setProperties(keys);
  static_cast<void>(tag.properties());
  return true;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) bool TvReadCarriedTags(
    const char* FileName, const char* Format, tunevert::TCarriedTags* Tags, std::string* Error) {
  try {
    *Tags = *Format == '\0' ? tunevert::ReadCarriedTags(FileName)
                            : tunevert::ReadCarriedTagsAs(FileName, Format);
    return true;
  } catch (const std::exception& e) {
    *Error = e.what();
    return false;
  }
}

extern "C" __attribute__((visibility("default"))) bool TvWriteCarriedTags(
    const char* FileName, const tunevert::TCarriedTags* Tags, const char* Format,
    std::string* Error) {
  try {
    tunevert::WriteFittedTags(FileName, *Tags, Format);
    return true;
  } catch (const std::exception& e) {
    *Error = e.what();
    return false;
  }
}

// The exports must match what the engine loads.
static_assert(std::is_same_v<decltype(&TvReadCarriedTags), TTvReadCarriedTags>);
static_assert(std::is_same_v<decltype(&TvWriteCarriedTags), TTvWriteCarriedTags>);
