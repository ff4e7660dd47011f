// Feeds arbitrary file endings to ApeTextItem, the reader of a WavPack or APE image's
// embedded cue sheet. Aborts when an item comes back empty, longer than the input or with a
// zero byte in it, or when a second read of the same bytes differs.
//   input: the file's bytes
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cue/ApeTag.h"
#include "platform/Stream.h"

using namespace tunevert;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream stream;
  stream.Write(Data, static_cast<int64_t>(Size));
  const std::optional<std::string> item = ApeTextItem(stream, "CUESHEET");
  if (item && (item->empty() || item->size() > Size || item->find('\0') != std::string::npos))
    __builtin_trap();
  // Where the stream was left must not matter.
  stream.Seek(0, TSeekOrigin::soBeginning);
  if (ApeTextItem(stream, "cuesheet") != item) __builtin_trap();
  return 0;
}
