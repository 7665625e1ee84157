/*
 * Writes and reads the container that module files and linked executables carry. A chunk holds one
 * resource or one program. Its kind word and two 16-bit lengths are masked, and its name and
 * payload are scrambled with keys that digestHex derives from the chunk's own leading bytes, so
 * each chunk decodes from its own bytes alone. A node starts with "TRIF", counts its children and
 * nests chunks or further nodes; buildChunk and finishNode write both. loadImage finds the root at
 * the start of the image or through the slots of a link header, and Walker descends through the
 * nodes, registering resources in TRIF.RESOURCES and evaluating programs while keeping the value
 * of the last chunk handled.
 */
#include "module/container.h"


#include <cerrno>
#include <cstring>
#include <random>

#include "core/args.h"
#include "core/error.h"
#include "core/eval.h"
#include "front/loader.h"
#include "module/serialize.h"
#include "platform/lazy_libraries.h"
#include "print/output.h"
#include "print/printer.h"

namespace orv::container {

// ---------------------------------------------------------------- link header

namespace {

// The layout loadImage and link rely on: eight magic bytes, the count byte at offset 8, seven zero
// bytes, then 256 little-endian slot offsets from offset 16, 1040 bytes in all as LINK_HEADER_SIZE
// gives.
struct LinkHeader {
  char magic[8];
  uint8_t count;
  uint8_t zero[7];
  uint32_t slots[LINK_SLOTS];
};

}  // namespace

// Initialised data, so it sits in the executable file where `link` patches
// it. The search pattern is kept as two halves, so that this is the only
// place the whole magic appears in the program.
[[gnu::used]] volatile LinkHeader gLinkHeader = {{'O', 'V', '!', '*', 'E', '@', '&', 'A'}, 0, {}, {}};

// Reading through the volatile object returns the count that link patched into the file, not the
// initial 0.
unsigned linkedCount() { return gLinkHeader.count; }

// Each hit of the first half is checked for the second half right after it, and the size test
// keeps that compare inside the image. A failed candidate resumes the search one byte later, so
// overlapping hits are tried too. The first full match wins.
size_t findLinkHeader(std::string_view image) {
  static const char first[] = "OV!*";
  static const char second[] = "E@&A";
  size_t at = 0;
  while ((at = image.find(first, at, 4)) != std::string_view::npos) {
    if (image.size() - at >= 8 && memcmp(image.data() + at + 4, second, 4) == 0) return at;
    ++at;
  }
  return std::string_view::npos;
}

// ---------------------------------------------------------------- digest

namespace {

// Chaining words of the digest behind digestHex; block folds one 64-byte block into them with four
// rounds of 16 steps.
struct Md5State {
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;

  static uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

  void block(const unsigned char* p) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // The block is read as 16 little-endian words.
    for (int i = 0; i < 16; ++i) m[i] = readU32(reinterpret_cast<const char*>(p + 4 * i));
    uint32_t A = a, B = b, C = c, D = d;
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each round has its own mixing function and its own order of message words. Step 17 uses
      // word (5*17+1)%16 = 6, step 33 uses word (3*33+5)%16 = 8, and step 50 uses word (7*50)%16 =
      // 14.
      if (i < 16) {
        f = (B & C) | (~B & D);
        g = i;
      } else if (i < 32) {
        f = (D & B) | (~D & C);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = B ^ C ^ D;
        g = (3 * i + 5) % 16;
      } else {
        f = C ^ (B | ~D);
        g = (7 * i) % 16;
      }
      // The four working words shift one place per step; only B takes the new mix.
      uint32_t t = D;
      D = C;
      C = B;
      B = B + rotl(A + f + K[i] + m[g], S[i]);
      A = t;
    }
    // The block's result is added onto the chaining words, which carry into the next block.
    a += A;
    b += B;
    c += C;
    d += D;
  }
};

}  // namespace

// Full 64-byte blocks go straight through; the rest, the 0x80 byte and the bit length go into a
// tail of one or two blocks. For 60 bytes, rest is 60 and 0x80 lands at tail[60], leaving no room
// for the length before byte 56, so the tail takes 128 bytes with the length in bytes 120 to 127.
// For empty input, the tail is 0x80 and a zero length in one block.
std::string digestHex(std::string_view data) {
  Md5State st;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  size_t full = n / 64;
  for (size_t i = 0; i < full; ++i) st.block(p + 64 * i);
  size_t rest = n % 64;
  unsigned char tail[128] = {};
  uint64_t bits = uint64_t(n) * 8;
  size_t tailLen;
  if (n > 0 && rest == 0) {
    // A whole number of blocks: one block of zeros and the length, no 0x80.
    tailLen = 64;
  } else {
    memcpy(tail, p + 64 * full, rest);
    tail[rest] = 0x80;
    tailLen = rest < 56 ? 64 : 128;
  }
  // The message length in bits, low byte first, fills the last eight bytes of the tail.
  for (int i = 0; i < 8; ++i) tail[tailLen - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t i = 0; i < tailLen; i += 64) st.block(tail + i);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  // Each word is printed low byte first, two hex characters per byte, giving 32 characters.
  for (uint32_t w : {st.a, st.b, st.c, st.d}) {
    for (int i = 0; i < 4; ++i) {
      unsigned byte = (w >> (8 * i)) & 0xFF;
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 15]);
    }
  }
  return out;
}

// The key repeats from its first byte. A second call with the same key over the same start
// restores the data, which is how chunkPayload and chunkResourceName undo buildChunk. An empty key
// leaves the bytes untouched.
void scramble(char* bytes, size_t n, std::string_view key) {
  const size_t k = key.size();
  if (k == 0) return;
  size_t i = 0;
  // Whole key lengths first: a plain inner loop the compiler can widen.
  for (; n - i >= k; i += k)
    for (size_t j = 0; j < k; ++j) bytes[i + j] = static_cast<char>(bytes[i + j] ^ key[j]);
  // The last partial key length; j restarts at 0 because i stands on a multiple of k.
  for (size_t j = 0; i < n; ++i, ++j) bytes[i] = static_cast<char>(bytes[i] ^ key[j]);
}

void putU32(std::string& out, uint32_t v) {
  char b[4];
  storeU32(b, v);
  out.append(b, 4);
}

// Low byte first, matching readU16.
void putU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Low byte first, matching readU32; p needs four writable bytes.
void storeU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---------------------------------------------------------------- LZF

bool lzfCompress(std::string_view in, std::string& out) {
  // Inputs under two bytes, or too long for the library's unsigned sizes, are refused. The output
  // buffer is one byte shorter than the input, so a zero result covers both a failure and data
  // that would not shrink.
  if (in.size() < 2 || in.size() > 0xFFFFFFFEu) return false;
  if (!platformLzfAvailable()) raiseError(E_LIBRARY_LOAD, newString("liblzf"), true);
  out.resize(in.size() - 1);
  unsigned n = platformLzfCompress(in.data(), static_cast<unsigned>(in.size()), out.data(), static_cast<unsigned>(out.size()));
  if (n == 0) return false;
  out.resize(n);
  return true;
}

bool lzfExpand(std::string_view in, std::string& out) {
  out.clear();
  // Empty input expands to empty output.
  if (in.empty()) return true;
  if (in.size() > 0xFFFFFFFFu) return false;
  if (!platformLzfAvailable()) raiseError(E_LIBRARY_LOAD, newString("liblzf"), true);
  // A back reference of three bytes yields at most 264: nothing expands further.
  uint64_t cap = uint64_t(in.size()) * 88 + 64;
  if (cap > 0xFFFFFFFFu) cap = 0xFFFFFFFFu;
  // The buffer starts at four times the input, at least 256 bytes and never above cap. A 100-byte
  // input starts at 400 and may grow to 800, 1600, 3200, 6400 and then 8864, its cap.
  uint64_t size = std::min<uint64_t>(cap, std::max<uint64_t>(uint64_t(in.size()) * 4, 256));
  for (;;) {
    out.resize(static_cast<size_t>(size));
    // errno is cleared so the kind of failure can be told: only E2BIG earns a larger buffer.
    errno = 0;
    unsigned n = platformLzfDecompress(in.data(), static_cast<unsigned>(in.size()), out.data(), static_cast<unsigned>(size));
    if (n > 0) {
      out.resize(n);
      return true;
    }
    // Any other error, or E2BIG once the buffer has reached cap, counts as corrupt data and leaves
    // out empty.
    if (errno != E2BIG || size >= cap) {
      out.clear();
      return false;
    }
    size = std::min<uint64_t>(size * 2, cap);
  }
}

// ---------------------------------------------------------------- writing

unsigned randomBelow(unsigned n) {
  // On the heap: its state stays out of the pages start-up writes.
  static std::mt19937* gen = new std::mt19937{std::random_device{}()};
  // The generator is created on the first call and then reused.
  return static_cast<unsigned>((*gen)() % n);
}

std::string resourceName(std::string_view path) {
  // Both slash kinds are cut, so "data\Logo.PNG" keeps "Logo.PNG". The zero byte marks where
  // chunkResourceName stops reading, and the random filler follows it.
  size_t cut = path.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? path : path.substr(cut + 1));
  name.push_back('\0');
  unsigned filler = randomBelow(16);
  for (unsigned i = 0; i < filler; ++i) name.push_back(static_cast<char>(randomBelow(256)));
  return name;
}

std::string programName() {
  std::string name;
  // Nothing reads a program chunk's name back as text; only its length and bytes enter the keys.
  unsigned n = 16 + randomBelow(16);
  for (unsigned i = 0; i < n; ++i) name.push_back(static_cast<char>(randomBelow(256)));
  return name;
}

// Layout: the word (E xor kind), E, then C and P xor LENGTH_MASK as 16-bit fields, the name, the
// payload and P zero bytes. C counts the name plus the four bytes of the two 16-bit fields, P pads
// name and payload to a multiple of four, and E = payload + C + P, so the chunk is 8 + E bytes. A
// 5-byte name and a 10-byte payload give C = 9, P = 1, E = 20 and 28 bytes in all.
bool buildChunk(uint32_t kind, std::string_view name, std::string_view payload, std::string& out) {
  // C must fit its 16-bit field: a name of at most 65531 bytes keeps C at 65535 or below.
  if (name.size() > 0xFFFF - 4) return false;
  uint64_t C = name.size() + 4;
  uint64_t P = (4 - (name.size() + payload.size()) % 4) % 4;
  bool program = kind == KIND_TEXT || kind == KIND_CELLS;
  for (;;) {
    uint64_t E = payload.size() + C + P;
    // E plus the 8 leading bytes must still fit in 32 bits.
    if (E > 0xFFFFFFFFull - 8) return false;
    uint32_t word = static_cast<uint32_t>(E) ^ kind;
    // The kind word must never read as a container node.
    if (word == readU32("TRIF")) {
      // Four more padding bytes change E, and with it the kind word, while keeping 4-byte
      // alignment. The loop retries until the word differs from "TRIF", which Walker would take
      // for a node.
      P += 4;
      continue;
    }
    out.clear();
    out.reserve(static_cast<size_t>(E + 8));
    putU32(out, word);
    putU32(out, static_cast<uint32_t>(E));
    putU16(out, static_cast<uint16_t>(C ^ LENGTH_MASK));
    putU16(out, static_cast<uint16_t>(P ^ LENGTH_MASK));
    // key1 depends only on the kind word and E, so a reader can rebuild it before trusting
    // anything else.
    std::string key1 = digestHex(std::string_view(out.data(), 8));
    size_t at = out.size();
    out += name;
    scramble(out.data() + at, name.size(), key1);
    // key2 is taken after the name is scrambled and covers the scrambled bytes. It spans the first
    // C bytes for programs and all C + 8 bytes written so far for resources; chunkPayload takes
    // the same ranges.
    std::string key2 = digestHex(std::string_view(out.data(), program ? C : C + 8));
    std::string head = out.substr(0, 8);
    at = out.size();
    out += payload;
    out.append(static_cast<size_t>(P), '\0');
    // The padding is scrambled along with the payload; key1 + key2 is 64 hex characters. Program
    // chunks get a second pass keyed by the 8 raw leading bytes.
    scramble(out.data() + at, out.size() - at, key1 + key2);
    if (program) scramble(out.data() + at, out.size() - at, head);
    return true;
  }
}

// out must begin with the 16-byte placeholder and already hold every child. The header-length
// field is set to 8, so Walker finds the first child at offset 16.
void finishNode(std::string& out, uint16_t children, uint32_t stamp) {
  memcpy(out.data(), "TRIF", 4);
  storeU32(out.data() + 4, static_cast<uint32_t>(out.size() - 8));
  out[8] = 8;
  out[9] = 0;
  out[10] = static_cast<char>(children & 0xFF);
  out[11] = static_cast<char>(children >> 8);
  storeU32(out.data() + 12, stamp);
}

// The cast keeps the low 32 bits; a missing or non-numeric `version` gives 0.
uint32_t versionStamp() {
  Symbol* v = findSymbol("version", gGlobal);
  if (v && v->value && isNumber(v->value)) return static_cast<uint32_t>(toInt64(v->value));
  return 0;
}

// ---------------------------------------------------------------- reading

namespace {

bool knownKind(uint32_t kind) {
  return kind == KIND_RESOURCE || kind == KIND_PACKED || kind == KIND_TEXT || kind == KIND_CELLS;
}

}  // namespace

// Every length is checked against bytes before any view is cut.
bool parseChunk(std::string_view bytes, ChunkView& out) {
  if (bytes.size() < CHUNK_HEADER) return false;
  uint32_t E = readU32(bytes.data() + 4);
  uint32_t kind = readU32(bytes.data()) ^ E;
  if (!knownKind(kind)) return false;
  // E counts the bytes after the first 8, and they must lie inside bytes.
  if (E > bytes.size() - 8) return false;
  uint32_t C = readU16(bytes.data() + 8) ^ LENGTH_MASK;
  uint32_t P = readU16(bytes.data() + 10) ^ LENGTH_MASK;
  // C must cover the four length-field bytes, and C plus P must fit in E, so the payload length E
  // - C - P never goes negative. With E = 20, C = 9 and P = 1, the payload is 10 bytes at offset
  // 17.
  if (C < 4 || C > E || P > E - C) return false;
  out.kind = kind;
  out.whole = bytes.substr(0, size_t(E) + 8);
  out.name = bytes.substr(CHUNK_HEADER, C - 4);
  out.payload = bytes.substr(8 + size_t(C), size_t(E) - C - P);
  return true;
}

// key1 and key2 are rebuilt from the stored header and scrambled name. The passes are
// exclusive-ors, so their order does not matter. Only the payload is returned; the padding stays
// out.
std::string chunkPayload(const ChunkView& c) {
  bool program = c.kind == KIND_TEXT || c.kind == KIND_CELLS;
  std::string key1 = digestHex(c.whole.substr(0, 8));
  size_t C = c.name.size() + 4;
  std::string key2 = digestHex(c.whole.substr(0, program ? C : C + 8));
  std::string out(c.payload);
  scramble(out.data(), out.size(), key1 + key2);
  if (program) scramble(out.data(), out.size(), c.whole.substr(0, 8));
  return out;
}

// The name was scrambled with key1 alone. Cutting at the zero byte drops the filler, and ASCII
// letters are lower-cased, so "Logo.PNG" reads back as "logo.png".
std::string chunkResourceName(const ChunkView& c) {
  std::string name(c.name);
  scramble(name.data(), name.size(), digestHex(c.whole.substr(0, 8)));
  size_t zero = name.find('\0');
  if (zero != std::string::npos) name.resize(zero);
  for (char& ch : name)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return name;
}

namespace {

// One walk over an image: walkAt and walkNode recurse through nodes, and each chunk handler
// updates last. path_ is a reference, so the caller's string must outlive the Walker.
class Walker {
 public:
  Walker(std::string_view image, const std::string& path, const WalkOptions& options)
      : image_(image), path_(path), options_(options) {}

  // Walks the node or chunk at offset inside [offset, end); its total size,
  // or 0 when its length does not fit (the walk of the enclosing node stops).
  size_t walkAt(size_t offset, size_t end, uint32_t stamp, int depth) {
    if (end - offset < 8) return corrupt(offset);
    const char* p = image_.data() + offset;
    uint32_t length = readU32(p + 4);
    if (length > end - offset - 8) return corrupt(offset);
    size_t total = size_t(length) + 8;
    // A node is recognised by its raw first four bytes; buildChunk keeps chunk kind words from
    // matching them.
    if (memcmp(p, "TRIF", 4) == 0) {
      walkNode(offset, total, depth);
      return total;
    }
    uint32_t kind = readU32(p) ^ length;
    if (!knownKind(kind)) return total;  // not ours: ignored
    ChunkView chunk;
    // The chunk's outer length was valid, so after the report its siblings are still walked.
    if (!parseChunk(image_.substr(offset, total), chunk)) {
      corrupt(offset);
      return total;
    }
    if (kind == KIND_RESOURCE || kind == KIND_PACKED) resource(chunk, offset, total, stamp);
    else if (kind == KIND_TEXT) programText(chunk);
    else programCells(chunk, offset);
    return total;
  }

  // The owned value of the last chunk handled, replaced by each setLast; loadImage takes it at the
  // end.
  OwnedCell last{nullptr};

 private:
  // Returns 0, the size that ends the walk of the enclosing node.
  size_t corrupt(size_t offset) {
    char text[64];
    snprintf(text, sizeof text, "invalid chunk at %llu in ", static_cast<unsigned long long>(offset));
    printLineEnd(DEVICE_CONSOLE);
    printText(DEVICE_CONSOLE, text);
    printText(DEVICE_CONSOLE, path_);
    printText(DEVICE_CONSOLE, ".");
    return 0;
  }

  void setLast(Cell* owned) {
    if (last.get()) deleteCell(last.release());
    last.c = owned;
  }

  void walkNode(size_t offset, size_t total, int depth) {
    const char* p = image_.data() + offset;
    // Nesting at MAX_NODE_DEPTH or deeper, or a node shorter than its 16-byte header, is reported
    // and skipped.
    if (depth >= MAX_NODE_DEPTH || total < NODE_HEADER) {
      corrupt(offset);
      return;
    }
    // H counts header bytes after the first 8, N is the child count, and stamp goes to the
    // children.
    size_t H = readU16(p + 8);
    unsigned N = readU16(p + 10);
    uint32_t stamp = readU32(p + 12);
    // H must cover the count and stamp fields and fit inside the node.
    if (H < 8 || 8 + H > total) {
      corrupt(offset);
      return;
    }
    size_t at = offset + 8 + H;
    size_t end = offset + total;
    for (unsigned i = 0; i < N; ++i) {
      // A node holding fewer children than N is reported. A child of size 0 was already reported
      // and ends the node.
      if (at >= end) {
        corrupt(offset);
        return;
      }
      size_t size = walkAt(at, end, stamp, depth + 1);
      if (size == 0) return;
      at += size;
    }
  }

  // A resource is registered, not kept: the entry tells getResource where to find the chunk later.
  void resource(const ChunkView& chunk, size_t offset, size_t total, uint32_t stamp) {
    std::string name = chunkResourceName(chunk);
    bool packed = chunk.kind == KIND_PACKED;
    // A dry run decodes and expands the payload and discards it; nothing is registered and last is
    // unchanged.
    if (options_.dryRun) {
      std::string bytes = chunkPayload(chunk), plain;
      if (packed) lzfExpand(bytes, plain);
      return;
    }
    // The registry is RESOURCES in the TRIF context when that exists, otherwise TRIF.RESOURCES
    // looked up or created in the global context. A value that is not a list is replaced by an
    // empty one.
    Symbol* trif = findSymbol("TRIF", gGlobal);
    Symbol* registry = trif ? findSymbol("RESOURCES", trif) : nullptr;
    if (!registry) registry = lookupOrCreate("TRIF.RESOURCES", gGlobal);
    if (!registry->value || registry->value->type != T_LIST) setSymbolValue(registry, newList());
    // The entry is (name path offset size stamp packed), the order of getResource's arguments.
    Cell* entry = newList();
    appendCell(entry, newString(name));
    appendCell(entry, newString(path_));
    // Values above INT32_MAX take the 64-bit integer cell.
    appendCell(entry, offset <= INT32_MAX ? newInteger(int64_t(offset)) : newInteger64(int64_t(offset)));
    appendCell(entry, total <= INT32_MAX ? newInteger(int64_t(total)) : newInteger64(int64_t(total)));
    appendCell(entry, stamp <= INT32_MAX ? newInteger(int64_t(stamp)) : newInteger64(int64_t(stamp)));
    appendCell(entry, newInteger(packed ? 1 : 0));
    Cell* list = registry->value;
    // Entries are prepended, newest first; in a list that was empty the new entry is also the last
    // cell.
    entry->next = list->contents.first;
    list->contents.first = entry;
    if (entry->next == gNil) list->aux.last = entry;
    setLast(duplicateCell(gTrue));
  }

  // Programs run in the member home of the given context, or of MAIN.
  Symbol* target() const { return memberHome(options_.context ? options_.context : gMain); }

  // In a dry run the text is decoded but not evaluated.
  void programText(const ChunkView& chunk) {
    std::string text = chunkPayload(chunk);
    if (options_.dryRun) return;
    setLast(evaluateText(text, target(), nullptr, 0, false));
  }

  // Forms are read one by one from the payload and evaluated in target. In a dry run they are only
  // read, which still reports corrupt data.
  void programCells(const ChunkView& chunk, size_t offset) {
    std::string payload = chunkPayload(chunk);
    ProgramReader reader(payload);
    if (!reader.open()) {
      corrupt(offset);
      return;
    }
    // gContext is restored on both the normal and the exception path.
    Symbol* saved = gContext;
    if (!options_.dryRun) gContext = target();
    OwnedCell value(duplicateCell(gNil));
    try {
      for (;;) {
        Cell* form = nullptr;
        // Each form's temporaries are freed after it runs; keepTemporary holds the form meanwhile.
        TempMark mark;
        ProgramReader::Status s = reader.next(&form);
        if (s == ProgramReader::END) break;
        if (s == ProgramReader::CORRUPT) {
          corrupt(offset);
          break;
        }
        keepTemporary(form);
        if (!options_.dryRun) {
          Cell* v = evaluate(form);
          // Break, return or recur flags left by one form are cleared before the next form runs.
          gGlobal->flags &= ~(SF_BREAK | SF_RETURN | SF_RECUR);
          // Only a copy of the latest value is kept.
          deleteCell(value.release());
          value.c = duplicateCell(v);
        }
        mark.free();
      }
    } catch (...) {
      gContext = saved;
      throw;
    }
    gContext = saved;
    // Nil when no form was evaluated.
    setLast(value.release());
  }

  std::string_view image_;
  const std::string& path_;
  WalkOptions options_;
};

}  // namespace

// An image that starts with "TRIF" is a module file walked from offset 0. Otherwise the image is
// treated as an executable whose link header lists one container offset per used slot, and slot
// offsets past the end are skipped. The caller owns the result.
Cell* loadImage(std::string_view image, const std::string& path, const WalkOptions& options) {
  Walker w(image, path, options);
  if (image.size() >= 4 && memcmp(image.data(), "TRIF", 4) == 0) {
    w.walkAt(0, image.size(), 0, 0);
  } else {
    size_t at = findLinkHeader(image);
    if (at != std::string_view::npos && image.size() - at >= LINK_HEADER_SIZE) {
      // Only the first count slots are read, each a little-endian offset at 16 + 4 * i.
      unsigned count = static_cast<uint8_t>(image[at + 8]);
      for (unsigned i = 0; i < count; ++i) {
        uint32_t offset = readU32(image.data() + at + 16 + 4 * i);
        if (offset >= image.size()) continue;
        w.walkAt(offset, image.size(), 0, 0);
      }
    }
  }
  // Nil when no chunk set a value.
  return w.last.get() ? w.last.release() : duplicateCell(gNil);
}

}  // namespace orv::container
