// Run-time information (sysInfo, sysError), identifiers (uuid, cpuid,
// getMacAddress) and the md5 digest.
#include "sys/misc.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/args.h"
#include "core/builtin.h"
#include "core/symbol.h"
#include "lib/lists.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "core/host.h"

namespace orv {


// Any failure of platformMd5 raises E_LIBRARY_LOAD, so callers never receive an empty or partial
// digest.
std::string md5Digest(std::string_view data) {
  std::string digest;
  if (!platformMd5(data, digest)) raiseError(E_LIBRARY_LOAD);
  return digest;
}

namespace {

constexpr int VERSION_NUMBER = 160101;

Cell* p_sysInfo(Cell* args) {
  // The base is always 1158; 512 is added only when gHost.ipv6Selected is set and returns true,
  // giving 1670.
  int options = 6 + 1152 + (gHost.ipv6Selected && gHost.ipv6Selected() ? 512 : 0);
  // The order of these eleven entries fixes the index that `(sysInfo index)` selects through
  // listOrElement; index 7 is always 0.
  const int64_t values[11] = {
      static_cast<int64_t>(gCellsInUse),
      static_cast<int64_t>(gSymbolsInUse),
      static_cast<int64_t>(gCellLimit),
      static_cast<int64_t>(gDepth),
      static_cast<int64_t>(temporaryCount() / 4),
      static_cast<int64_t>(gEnvTop * 2 / 4),
      static_cast<int64_t>(RESULT_STACK_SIZE),
      0,
      platform::processId(),
      VERSION_NUMBER,
      options,
  };
  OwnedCell list(newList());
  for (int64_t v : values) appendCell(list.get(), integerCell(v));
  return listOrElement(list.release(), args);
}

Cell* errorPair(int code) {
  OwnedCell list(newList());
  appendCell(list.get(), newInteger(code));
  appendCell(list.get(), newString(platform::systemErrorText(code)));
  return list.release();
}

// With no argument, nil means no recorded error. A number is looked up as given, and 0 also clears
// the recorded error before its pair is returned.
Cell* p_sysError(Cell* args) {
  if (args == gNil) {
    int code = platform::lastSystemError();
    return code == 0 ? gNil : errorPair(code);
  }
  int32_t code;
  argInteger(args, &code);
  if (code == 0) platform::setLastSystemError(0);
  return errorPair(code);
}

// Identifier state: the generator is seeded from the system's random source,
// never from the scripts' `rand`.
struct UuidState {
  bool started = false;
  uint64_t lastTimestamp = 0;
  int clockSequence = 0;
  unsigned char node[6] = {};
  uint64_t random = 0;

  // Each call advances the state by a fixed step and mixes it. Shifting the 64-bit result right by
  // 49 keeps 15 bits, hence 0..32767.
  int draw() {  // 0..32767
    random += 0x9E3779B97F4A7C15ull;
    uint64_t z = random;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int>(z >> 49);
  }
};
UuidState gUuid;

// Version 1 with a node of 6 bytes, else version 4.
std::string uuidText(const unsigned char* nodeArg) {
  int64_t s, us;
  platformRealTime(&s, &us);
  // Seconds and microseconds become 100-nanosecond ticks plus a fixed offset; for example, 1 s and
  // 5 us give 10,000,050 ticks before the offset.
  uint64_t ts = static_cast<uint64_t>(s) * 10000000u + static_cast<uint64_t>(us) * 10u + 122192928000000000ull;
  // Keeps timestamps strictly increasing even when the clock repeats or steps back, so successive
  // version-1 UUIDs differ.
  if (ts <= gUuid.lastTimestamp) ts = gUuid.lastTimestamp + 1;
  gUuid.lastTimestamp = ts;
  // Seeding happens lazily on the first call, which also draws the first clock sequence.
  if (!gUuid.started) {
    platform::randomBytes(&gUuid.random, sizeof gUuid.random);
    gUuid.clockSequence = gUuid.draw();
    gUuid.started = true;
  }
  uint32_t timeLow;
  unsigned timeMid, timeHigh;
  unsigned char node[6];
  if (nodeArg) {
    timeLow = static_cast<uint32_t>(ts);
    timeMid = static_cast<unsigned>((ts >> 32) & 0xFFFF);
    // OR-ing in 0x1000 puts version 1 in the top nibble; a new node draws a fresh clock sequence.
    timeHigh = static_cast<unsigned>((ts >> 48) & 0x0FFF) | 0x1000;
    std::memcpy(node, nodeArg, 6);
    if (std::memcmp(node, gUuid.node, 6) != 0) {
      gUuid.clockSequence = gUuid.draw();
      std::memcpy(gUuid.node, node, 6);
    }
  } else {
    // In the random form, 0x4000 marks version 4, and each node byte pair comes from one draw: its
    // low byte, then the bits above it.
    int r1 = gUuid.draw(), r2 = gUuid.draw(), r3 = gUuid.draw(), r4 = gUuid.draw();
    timeLow = static_cast<uint32_t>(r1) + static_cast<uint32_t>(r2) * 65536u;
    timeMid = static_cast<unsigned>(r3);
    timeHigh = (static_cast<unsigned>(r4) & 4095) | 0x4000;
    gUuid.clockSequence = gUuid.draw();
    for (int k = 0; k < 3; ++k) {
      int r = gUuid.draw();
      node[2 * k] = static_cast<unsigned char>(r & 255);
      node[2 * k + 1] = static_cast<unsigned char>(r >> 8);
    }
  }
  // Six bits of the sequence's high byte get the top bit set; clockSequence 0x1234 gives seqHigh
  // 0x92 and seqLow 0x34.
  unsigned seqHigh = ((static_cast<unsigned>(gUuid.clockSequence) >> 8) & 63) | 128;
  unsigned seqLow = static_cast<unsigned>(gUuid.clockSequence) & 255;
  // Holds the 36-character text and its terminating zero.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", timeLow, timeMid, timeHigh,
                seqHigh, seqLow, node[0], node[1], node[2], node[3], node[4], node[5]);
  return buf;
}

Cell* p_uuid(Cell* args) {
  Cell* nodeArg = args == gNil ? gNil : evaluate(args);
  // Only a string of at least 6 bytes selects version 1, and only its first 6 bytes are used.
  // Anything else, including no argument, yields version 4.
  bool withNode = nodeArg->type == T_STRING && stringLength(nodeArg) >= 6;
  return newString(uuidText(withNode ? reinterpret_cast<const unsigned char*>(nodeArg->contents.str) : nullptr));
}

Cell* p_md5(Cell* args) {
  std::string_view data;
  Cell* next = argText(args, &data);
  std::string digest = md5Digest(data);
  // Any second argument is evaluated for its effects, and its value is ignored. Its presence alone
  // selects the 16 raw digest bytes.
  if (next != gNil) {
    evaluate(next);
    return newStringN(digest.data(), digest.size());
  }
  static const char hex[] = "0123456789abcdef";
  std::string text;
  // Each byte becomes two lowercase hex digits, high nibble first, giving 32 characters.
  for (unsigned char b : digest) {
    text.push_back(hex[b >> 4]);
    text.push_back(hex[b & 15]);
  }
  return newString(text);
}

std::string macAddressText() {
  unsigned char mac[6];
  // A negative result gives an empty string, and 0 gives twelve zeros; otherwise the six bytes
  // become 12 uppercase hex digits.
  int r = platform::firstMacAddress(mac);
  if (r < 0) return "";
  if (r == 0) return "000000000000";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return buf;
}

Cell* p_getMacAddress(Cell*) { return newString(macAddressText()); }

Cell* p_cpuid(Cell*) {
  uint32_t w[4];
  platform::cpuIdentification(w);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X%08X%08X%08X", w[0], w[1], w[2], w[3]);
  // The 32 hex digits of the four words are followed by the MAC text, which may add 12 more
  // characters or none.
  return newString(buf + macAddressText());
}

constexpr BuiltinRow kMiscBuiltins[] = {
    {"sysInfo", p_sysInfo, 0, "(sysInfo [index])", "the interpreter's resource counters, or one of them"},
    {"sysError", p_sysError, 0, "(sysError) | (sysError number)", "the last system error as (number text)"},
    {"uuid", p_uuid, 0, "(uuid [node])", "a new UUID string"},
    {"md5", p_md5, 0, "(md5 data [raw])", "the MD5 digest of a string as hex digits (raw bytes with raw)"},
    {"cpuid", p_cpuid, 0, "(cpuid)", "the processor identification words as a string"},
    {"getMacAddress", p_getMacAddress, 0, "(getMacAddress)", "the hardware address of the first network adapter"},
};

}  // namespace

void installMiscBuiltins() { ORV_ADD_BUILTINS(kMiscBuiltins, "Dates and miscellany"); }

// Shares gUuid with the uuid built-in, so both draw from one generator and one timestamp order.
std::string newUuidText() { return uuidText(nullptr); }

}  // namespace orv
