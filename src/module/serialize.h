// Program payloads: parsed top-level forms as tag bytes over a shared name
// table, with a per-file tag bias, LZF-compressed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cell.h"

namespace orv::container {

// Cell kinds of the tag byte (high digit) and the bias range.
enum : uint8_t {
  TAG_INTEGER = 0x10,
  TAG_FLOAT = 0x20,
  TAG_STRING = 0x30,
  TAG_SYMBOL = 0x40,
  TAG_LIST = 0x50,
  TAG_VECTOR = 0x60,
  TAG_OBJECT = 0x70,
  TAG_QUOTE = 0x80,
};

// Deserialised values nested deeper than this raise E_NESTING_TOO_DEEP.
constexpr int MAX_CELL_NESTING = 2000;

class ProgramWriter {
 public:
  explicit ProgramWriter(uint8_t bias);
  ProgramWriter();  // random bias
  // Appends one top-level form; false (message printed) when the form holds
  // a value the format cannot carry.
  bool add(const Cell* form);
  // The payload: flag, bias, name table, forms; compressed when that shrinks it.
  std::string payload(bool compress = true) const;
  uint8_t bias() const { return bias_; }

 private:
  bool write(const Cell* c, int depth);
  void putTag(uint8_t kind, uint8_t code);
  void putUnsigned(uint8_t kind, uint32_t v);
  uint32_t nameIndex(std::string_view text);

  uint8_t bias_;
  std::string body_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, uint32_t> index_;
};

class ProgramReader {
 public:
  enum Status { FORM, END, CORRUPT };
  // payload: the unscrambled chunk payload, flag byte first.
  explicit ProgramReader(std::string_view payload);
  // The payload is viewed, not copied: no temporaries.
  explicit ProgramReader(std::string&&) = delete;
  // Expands and reads the name table; false when the payload is corrupt.
  bool open();
  // The next top-level form (owned) in *form when FORM.
  Status next(Cell** form);

 private:
  Cell* readCell(int depth);
  uint64_t readNumber(unsigned width);
  uint8_t readByte();
  Cell* unknownTag(uint8_t kind);

  std::string_view payload_;
  std::string expanded_;
  std::string_view data_;
  size_t pos_ = 0;
  uint8_t bias_ = 0;
  std::vector<std::string> names_;
};

}  // namespace orv::container
