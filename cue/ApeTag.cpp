#include "cue/ApeTag.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/LittleEndian.h"
#include "platform/Stream.h"

namespace tunevert {

namespace {

constexpr int64_t kFooterSize = 32;
constexpr int64_t kId3v1Size = 128;
constexpr int64_t kItemHeaderSize = 8;
constexpr int64_t kKeyMax = 255;
constexpr uint32_t kValueMax = 16u << 20;
constexpr uint32_t kIsHeaderFlag = 1u << 29;

bool ReadAt(TStream& Source, int64_t At, void* Buffer, int64_t Count) {
  return Source.Seek(At, TSeekOrigin::soBeginning) == At && Source.Read(Buffer, Count) == Count;
}

bool SameKey(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

}  // namespace

std::optional<std::string> ApeTextItem(TStream& Source, std::string_view Key) {
  const int64_t size = Source.Size();
  uint8_t footer[kFooterSize];
  int64_t footerAt = -1;
  for (const int64_t end : {size, size - kId3v1Size}) {
    if (end >= kFooterSize && ReadAt(Source, end - kFooterSize, footer, kFooterSize) &&
        std::memcmp(footer, "APETAGEX", 8) == 0) {
      footerAt = end - kFooterSize;
      break;
    }
  }
  if (footerAt < 0) return std::nullopt;
  const uint32_t version = ReadLE32(footer + 8);
  const uint32_t tagSize = ReadLE32(footer + 12);  // the items and this footer
  const uint32_t itemCount = ReadLE32(footer + 16);
  const uint32_t flags = ReadLE32(footer + 20);
  if ((flags & kIsHeaderFlag) != 0 || tagSize < kFooterSize || tagSize - kFooterSize > footerAt)
    return std::nullopt;

  const int64_t itemsEnd = footerAt;
  int64_t at = footerAt - (tagSize - kFooterSize);
  for (uint32_t item = 0; item < itemCount && itemsEnd - at > kItemHeaderSize; ++item) {
    uint8_t head[kItemHeaderSize + kKeyMax + 1];
    const int64_t headBytes = std::min<int64_t>(sizeof head, itemsEnd - at);
    if (!ReadAt(Source, at, head, headBytes)) return std::nullopt;
    const uint32_t valueSize = ReadLE32(head);
    const uint32_t itemFlags = ReadLE32(head + 4);
    const auto* keyStart = reinterpret_cast<const char*>(head + kItemHeaderSize);
    const auto* keyEnd = static_cast<const char*>(
        std::memchr(keyStart, '\0', static_cast<size_t>(headBytes - kItemHeaderSize)));
    if (keyEnd == nullptr || keyEnd == keyStart) return std::nullopt;
    const int64_t valueAt = at + kItemHeaderSize + (keyEnd - keyStart) + 1;
    if (valueSize > itemsEnd - valueAt) return std::nullopt;
    // Version 1 holds text only; version 2 marks binary items and links in bits 1-2.
    const bool text = version < 2000 || ((itemFlags >> 1) & 3) == 0;
    if (text && SameKey(std::string_view(keyStart, keyEnd), Key)) {
      if (valueSize == 0 || valueSize > kValueMax) return std::nullopt;
      std::string value(valueSize, '\0');
      if (!ReadAt(Source, valueAt, value.data(), valueSize)) return std::nullopt;
      // Several values are separated by zero bytes.
      value.resize(std::min(value.size(), value.find('\0')));
      if (value.empty()) return std::nullopt;
      return value;
    }
    at = valueAt + valueSize;
  }
  return std::nullopt;
}

}  // namespace tunevert
