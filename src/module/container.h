// The "TRIF" container of module files and linked executables: chunk and node
// layout, the scrambling keys, LZF payloads, the link header and the walker
// that reads a container with every length checked against its buffer.
#pragma once
#include "platform/startup.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cell.h"
#include "core/symbol.h"

namespace orv::container {

// Chunk kinds (the kind word is E exclusive-or one of these) and the mask of
// the two 16-bit length fields.
constexpr uint32_t KIND_RESOURCE = 0x5A3C96E1u;
constexpr uint32_t KIND_PACKED = 0x2B71D4C8u;
constexpr uint32_t KIND_TEXT = 0x61E8A53Fu;
constexpr uint32_t KIND_CELLS = 0x1D9F372Bu;
constexpr uint16_t LENGTH_MASK = 0xA5C3u;

constexpr size_t NODE_HEADER = 16;
constexpr size_t CHUNK_HEADER = 12;
constexpr size_t LINK_SLOTS = 256;
constexpr size_t LINK_HEADER_SIZE = 16 + 4 * LINK_SLOTS;
// The count is one byte: 255 containers at most.
constexpr unsigned MAX_LINKED = 255;
// Nested container nodes deeper than this are skipped.
constexpr int MAX_NODE_DEPTH = 64;

// The digest behind the scrambling keys: MD5 except that a message whose
// length is a positive multiple of 64 is padded without the 0x80 byte.
// 32 lower-case hex characters.
std::string digestHex(std::string_view data);

// Repeating-key exclusive-or in place.
void scramble(char* bytes, size_t n, std::string_view key);

inline uint32_t readU32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}
inline uint16_t readU16(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | u[1] << 8);
}
void putU32(std::string& out, uint32_t v);
void putU16(std::string& out, uint16_t v);
void storeU32(char* p, uint32_t v);

// LZF: compressed bytes, or false when compression fails or does not shrink.
bool lzfCompress(std::string_view in, std::string& out);
// Expands LZF data, doubling the output only while it is too small, up to
// the largest size the input can describe; false on corrupt data.
bool lzfExpand(std::string_view in, std::string& out);

// A chunk of a kind with its name and payload scrambled; false when it is
// too large for the format.
bool buildChunk(uint32_t kind, std::string_view name, std::string_view payload, std::string& out);
// A resource name as written: base name, a zero byte and 0-15 filler bytes.
std::string resourceName(std::string_view path);
// The filler name of a program chunk (16-31 bytes).
std::string programName();
// Random 0..n-1 from a generator of the module writer's own (the scripts'
// random seed is left alone).
unsigned randomBelow(unsigned n);

// Fills in the 16-byte root placeholder at the start of out.
void finishNode(std::string& out, uint16_t children, uint32_t stamp);
// The value of `version` (the container stamp).
uint32_t versionStamp();

// The link header compiled into this executable; its count says whether
// containers were appended to the running program's file.
ORV_STARTUP unsigned linkedCount();
// Position of the first link header in an executable image, or npos.
size_t findLinkHeader(std::string_view image);

// A checked view of a chunk inside its enclosing buffer.
struct ChunkView {
  uint32_t kind = 0;
  std::string_view whole;    // the 8 + E bytes
  std::string_view name;     // scrambled name bytes
  std::string_view payload;  // scrambled payload bytes (padding excluded)
};
// Parses a chunk header at the start of bytes; false when the lengths do not
// fit or the kind is none of the four.
bool parseChunk(std::string_view bytes, ChunkView& out);
// The unscrambled payload of a parsed chunk.
std::string chunkPayload(const ChunkView& c);
// The unscrambled resource name, up to its zero byte, lower-cased.
std::string chunkResourceName(const ChunkView& c);

// Reads a container image: registers resources, evaluates programs (or in a
// dry run only decodes everything). The result is the value of the last node
// walked (owned), nil when nothing was walked.
struct WalkOptions {
  Symbol* context = nullptr;  // where programs run; null: MAIN
  bool dryRun = false;        // decode only: no registry entries, no evaluation
};
Cell* loadImage(std::string_view image, const std::string& path, const WalkOptions& options);

}  // namespace orv::container
