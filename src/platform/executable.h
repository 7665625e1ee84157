// Whole-file access for module files and linked executables: reading a file
// or a part of it, writing a new one, and replacing a file (which may be a
// running program) through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::executable {

// Files larger than this are refused (container offsets are 32-bit).
constexpr uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull;

// True when the path names a regular file (after symbolic links).
bool isRegularFile(const std::string& path);
// Reads the whole file; false when it cannot be opened or read or is too large.
bool readAll(const std::string& path, std::string& out);
// Reads at most size bytes at offset (fewer at the end of the file); false
// when the file cannot be opened or read.
bool readRange(const std::string& path, uint64_t offset, size_t size, std::string& out);
// Creates or truncates the file (mode 0666 less the umask) and writes data.
bool writeFile(const std::string& path, std::string_view data);
// Writes data to a fresh temporary file beside path with the permission bits
// of modeFrom (0755 when it cannot be read), then renames it over path.
bool replaceFile(const std::string& path, std::string_view data, const std::string& modeFrom);

}  // namespace orv::executable
