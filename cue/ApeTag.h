#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tunevert {

class TStream;

// The value of text item Key (letter case ignored) of the APE tag (version 1 or 2) that ends
// Source, or ends just before an ID3v1 block there; only the first of several values.
// Nothing when there is no such tag or item, when the tag's sizes do not fit the stream, or
// when the item is empty or over 16 MiB. Items are skipped unread, pictures and all.
// Raises only what Source raises.
std::optional<std::string> ApeTextItem(TStream& Source, std::string_view Key);

}  // namespace tunevert
