// Run-time information, identifiers and digests.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Standard MD5 (RFC 1321) of the bytes: 16 raw digest bytes.
std::string md5Digest(std::string_view data);
// A new version-4 UUID text (36 characters) from the identifier generator.
std::string newUuidText();

}  // namespace orv
