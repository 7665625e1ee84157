// Base64 with the standard alphabet and "=" padding.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// An empty input gives "====".
std::string base64Encode(std::string_view bytes);
// Whole groups of four up to the padding; fewer than four characters give
// "". Characters outside the alphabet count as 0.
std::string base64Decode(std::string_view text);

}  // namespace orv
