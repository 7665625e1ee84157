// Message digests from the system's crypto library.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// The 16-byte MD5 digest of data; false when the crypto library is unavailable.
bool platformMd5(std::string_view data, std::string& out);

}  // namespace orv
