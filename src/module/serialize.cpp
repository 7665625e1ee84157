/*
 * Turns parsed top-level forms into a compact byte payload and back. ProgramWriter walks each form
 * passed to add, appends one tag byte per cell to body_ followed by fixed-width operands, and puts
 * every string and symbol text into a shared name table. It then emits the payload as: flag byte,
 * bias, scrambled name table, body. ProgramReader must have open called first, which picks the
 * plain or expanded bytes and rebuilds the name table. Each later call to next decodes one form
 * from pos_ until the data ends or CorruptData marks it damaged. Both sides must agree on the
 * bias, since it is added to every tag byte on writing and subtracted on reading.
 */
#include "module/serialize.h"

#include <cstring>

#include "core/error.h"
#include "core/symbol.h"
#include "module/container.h"
#include "print/output.h"
#include "print/printer.h"

namespace orv::container {

namespace {

// Damage found while reading: the chunk is abandoned.
struct CorruptData {};

// Key for scrambling name-table entries, derived only from the one bias byte, so a reader that
// knows the bias can recompute it.
std::string nameKey(uint8_t bias) {
  char b = static_cast<char>(bias);
  return digestHex(std::string_view(&b, 1));
}

// Prints a refusal message followed by the offending cell on the console; the writer then returns
// false up the whole recursion.
void refuse(const char* what, const Cell* c) {
  printLineEnd(DEVICE_CONSOLE);
  printText(DEVICE_CONSOLE, what);
  printCell(c, true, DEVICE_CONSOLE);
}

}  // namespace

ProgramWriter::ProgramWriter(uint8_t bias) : bias_(bias) {}
// The bias is built from two randomBelow(8) draws, one scaled by 16, so it spans both digits of
// the tag byte.
ProgramWriter::ProgramWriter() : bias_(static_cast<uint8_t>(randomBelow(8) * 16 + randomBelow(8))) {}

// Tag byte = kind + code + bias, wrapping modulo 256; readCell subtracts the bias with the same
// wrap, so any bias round-trips.
void ProgramWriter::putTag(uint8_t kind, uint8_t code) { body_.push_back(static_cast<char>(uint8_t(kind + code + bias_))); }

// Chooses the narrowest width, stores it as the tag's code, and writes the value in that many
// bytes; e.g. 300 gives code 2 and two bytes. readNumber reads these widths back least significant
// byte first.
void ProgramWriter::putUnsigned(uint8_t kind, uint32_t v) {
  if (v <= 0xFF) {
    putTag(kind, 1);
    body_.push_back(static_cast<char>(v));
  } else if (v <= 0xFFFF) {
    putTag(kind, 2);
    putU16(body_, static_cast<uint16_t>(v));
  } else {
    putTag(kind, 4);
    putU32(body_, v);
  }
}

// Interns a text in the name table: the first occurrence gets the next index, and repeats reuse
// it, so "a", "b", "a" give 0, 1, 0.
uint32_t ProgramWriter::nameIndex(std::string_view text) {
  std::string key(text);
  auto it = index_.find(key);
  if (it != index_.end()) return it->second;
  uint32_t i = static_cast<uint32_t>(names_.size());
  names_.push_back(key);
  index_.emplace(std::move(key), i);
  return i;
}

bool ProgramWriter::add(const Cell* form) { return write(form, 0); }

// Recursive encoder. It returns false after printing a message for values the format cannot hold,
// and raises E_NESTING_TOO_DEEP beyond MAX_CELL_NESTING levels.
bool ProgramWriter::write(const Cell* c, int depth) {
  if (depth > MAX_CELL_NESTING) raiseError(E_NESTING_TOO_DEEP);
  switch (c->type) {
    case T_INT:
    case T_INT64:
    case T_BIGINT: {
      int64_t v;
      if (c->type == T_BIGINT) {
        // Sign word, then base-1e9 digits: only values of at most two digits can fit.
        int32_t* w = c->contents.big;
        // words counts the sign word too, so 2 or 3 means one or two base-1e9 digits.
        size_t words = c->aux.size;
        if (words < 2 || words > 3) {
          refuse("number out of range: ", c);
          return false;
        }
        // Digits are combined most significant first; e.g. words 3 with w[1]=2 and w[2]=147483647
        // gives 2147483647.
        int64_t mag = 0;
        for (size_t i = 1; i < words; ++i) mag = mag * 1000000000 + w[i];
        v = w[0] < 0 ? -mag : mag;
      } else {
        v = c->contents.i;
      }
      // Only 32-bit values are carried, because the reader widens at most four bytes.
      if (v < INT32_MIN || v > INT32_MAX) {
        refuse("number out of range: ", c);
        return false;
      }
      // Zero needs no operand. Note that -128 does not fit the symmetric one-byte range, so it
      // takes two bytes; the reader sign-extends each width.
      if (v == 0) {
        putTag(TAG_INTEGER, 0);
      } else if (v >= -127 && v <= 127) {
        putTag(TAG_INTEGER, 1);
        body_.push_back(static_cast<char>(static_cast<int8_t>(v)));
      } else if (v >= -32767 && v <= 32767) {
        putTag(TAG_INTEGER, 2);
        putU16(body_, static_cast<uint16_t>(static_cast<int16_t>(v)));
      } else {
        putTag(TAG_INTEGER, 4);
        putU32(body_, static_cast<uint32_t>(static_cast<int32_t>(v)));
      }
      return true;
    }
    case T_FLOAT: {
      uint64_t bits;
      memcpy(&bits, &c->contents.f, 8);
      // Only +0.0 has all bits zero and gets the short form; -0.0 has its sign bit set and is
      // written in full.
      if (bits == 0) {
        putTag(TAG_FLOAT, 0);
      } else {
        putTag(TAG_FLOAT, 8);
        // Low 32 bits first, then high, so readNumber(8) puts the double's bits back together.
        putU32(body_, static_cast<uint32_t>(bits));
        putU32(body_, static_cast<uint32_t>(bits >> 32));
      }
      return true;
    }
    case T_STRING:
    case T_SYMBOL:
    case T_DYNSYM: {
      // T_DYNSYM is written as a symbol tag, but its text comes from stringView like a string.
      uint8_t kind = c->type == T_STRING ? TAG_STRING : TAG_SYMBOL;
      std::string qualified;
      std::string_view text = "";
      if (c->type == T_SYMBOL) {
        Symbol* s = cellSymbol(c);
        // Symbols in a context other than gGlobal are stored under their qualified name, so
        // reading gets that full name back.
        if (s->context && s->context != gGlobal) {
          qualified = qualifiedName(s);
          text = qualified;
        } else {
          text = symbolName(s);
        }
      } else {
        text = stringView(c);
      }
      // Empty text uses code 0 and takes no name-table slot; the reader turns it back into an
      // empty string or symbol.
      if (text.empty()) putTag(kind, 0);
      else putUnsigned(kind, nameIndex(text));
      return true;
    }
    case T_LIST:
    case T_VECTOR:
    case T_OBJECT: {
      uint8_t kind = c->type == T_LIST ? TAG_LIST : c->type == T_VECTOR ? TAG_VECTOR : TAG_OBJECT;
      // The element count is written before the elements, so the reader can bound it against the
      // bytes that remain.
      size_t n = listLength(c->contents.first);
      if (n == 0) {
        putTag(kind, 0);
        return true;
      }
      if (n > UINT32_MAX) {
        refuse("list too long: ", c);
        return false;
      }
      putUnsigned(kind, static_cast<uint32_t>(n));
      for (const Cell* e = c->contents.first; e != gNil; e = e->next)
        if (!write(e, depth + 1)) return false;
      return true;
    }
    case T_QUOTE:
    case T_BACKQUOTE:
    case T_COMMA:
    case T_COMMAAT: {
      // Quote variants reuse the codes 0, 1, 2, 4, and readCell maps them back the same way; the
      // quoted cell follows right after.
      uint8_t code = c->type == T_QUOTE ? 0 : c->type == T_BACKQUOTE ? 1 : c->type == T_COMMA ? 2 : 4;
      putTag(TAG_QUOTE, code);
      return write(c->contents.first, depth + 1);
    }
    default: {
      char head[48];
      snprintf(head, sizeof head, "unknow type: %ld, ", static_cast<long>(c->type));
      refuse(head, c);
      return false;
    }
  }
}

// Layout of the plain part: bias byte, 4-byte name count, then for each name a width byte (1, 2 or
// 4), its length, and its scrambled bytes; the body follows. A leading flag of 1 means the rest is
// LZF-compressed, 0 means plain.
std::string ProgramWriter::payload(bool compress) const {
  std::string plain;
  // The bias travels in the clear, so the reader can both compute the name key and undo the tag
  // offset.
  plain.push_back(static_cast<char>(bias_));
  putU32(plain, static_cast<uint32_t>(names_.size()));
  std::string key = nameKey(bias_);
  for (const std::string& n : names_) {
    if (n.size() <= 0xFF) {
      plain.push_back(1);
      plain.push_back(static_cast<char>(n.size()));
    } else if (n.size() <= 0xFFFF) {
      plain.push_back(2);
      putU16(plain, static_cast<uint16_t>(n.size()));
    } else {
      plain.push_back(4);
      putU32(plain, static_cast<uint32_t>(n.size()));
    }
    size_t at = plain.size();
    plain += n;
    // Only the name bytes are scrambled, in place after being appended; the width and length stay
    // readable. open applies the same scramble call with the same key to restore them.
    scramble(plain.data() + at, n.size(), key);
  }
  plain += body_;
  std::string out;
  std::string packed;
  // If compression is refused or fails, the plain bytes are sent with flag 0 instead.
  if (compress && lzfCompress(plain, packed)) {
    out.push_back(1);
    out += packed;
  } else {
    out.push_back(0);
    out += plain;
  }
  return out;
}

// ---------------------------------------------------------------- reading

ProgramReader::ProgramReader(std::string_view payload) : payload_(payload) {}

// Every read is bounds-checked; running past the end throws CorruptData, which open and next
// catch.
uint8_t ProgramReader::readByte() {
  if (pos_ >= data_.size()) throw CorruptData{};
  return static_cast<uint8_t>(data_[pos_++]);
}

// Reads width bytes least significant first; e.g. bytes 2C 01 give 300.
uint64_t ProgramReader::readNumber(unsigned width) {
  if (data_.size() - pos_ < width) throw CorruptData{};
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= uint64_t(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
  pos_ += width;
  return v;
}

// Must run before next; a false return leaves the reader unusable. data_ views either payload_ or
// expanded_, so both must outlive the reader.
bool ProgramReader::open() {
  if (payload_.empty()) return false;
  uint8_t flag = static_cast<uint8_t>(payload_[0]);
  if (flag == 1) {
    if (!lzfExpand(payload_.substr(1), expanded_)) return false;
    data_ = expanded_;
  } else if (flag == 0) {
    data_ = payload_.substr(1);
  } else {
    return false;
  }
  // Positions are relative to data_, which no longer includes the flag byte.
  pos_ = 0;
  try {
    bias_ = readByte();
    uint64_t count = readNumber(4);
    // Every entry takes at least two bytes.
    if (count > (data_.size() - pos_) / 2) return false;
    // Same key as the writer, because it depends only on the bias byte just read.
    std::string key = nameKey(bias_);
    names_.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
      uint8_t width = readByte();
      // Only the widths the writer produces are accepted.
      if (width != 1 && width != 2 && width != 4) return false;
      uint64_t len = readNumber(width);
      // A length larger than the bytes left is rejected before any copy is made.
      if (len > data_.size() - pos_) return false;
      std::string name(data_.substr(pos_, static_cast<size_t>(len)));
      pos_ += static_cast<size_t>(len);
      scramble(name.data(), name.size(), key);
      names_.push_back(std::move(name));
    }
  } catch (const CorruptData&) {
    return false;
  }
  return true;
}

// Prints the kind digit of the unknown tag and returns a fresh nil cell, so the caller still gets
// a cell it owns.
Cell* ProgramReader::unknownTag(uint8_t kind) {
  char text[32];
  snprintf(text, sizeof text, "unknow tag: %02X, ", unsigned(kind >> 4));
  printLineEnd(DEVICE_CONSOLE);
  printText(DEVICE_CONSOLE, text);
  return duplicateCell(gNil);
}

// Mirrors ProgramWriter::write: subtract the bias, split the tag into kind (high digit) and code
// (low digit), then read the operand that the code implies.
Cell* ProgramReader::readCell(int depth) {
  if (depth > MAX_CELL_NESTING) raiseError(E_NESTING_TOO_DEEP);
  uint8_t tag = static_cast<uint8_t>(readByte() - bias_);
  uint8_t kind = tag & 0xF0;
  unsigned code = tag & 0x0F;
  switch (kind) {
    case TAG_INTEGER: {
      switch (code) {
        case 0: return newInteger(0);
        // Casting to int8_t/int16_t/int32_t sign-extends the stored bytes; e.g. byte FF gives -1.
        case 1: return newInteger(static_cast<int8_t>(readNumber(1)));
        case 2: return newInteger(static_cast<int16_t>(readNumber(2)));
        case 4:
        // Code 8 is also accepted here, but only four bytes are read for it.
        case 8: return newInteger(static_cast<int32_t>(readNumber(4)));
        default: return unknownTag(tag);
      }
    }
    case TAG_FLOAT: {
      if (code == 0) return newFloat(0.0);
      if (code == 8) {
        uint64_t bits = readNumber(8);
        double d;
        memcpy(&d, &bits, 8);
        return newFloat(d);
      }
      // Code 4 holds a single-precision value, widened to double by newFloat.
      if (code == 4) {
        uint32_t bits = static_cast<uint32_t>(readNumber(4));
        float f;
        memcpy(&f, &bits, 4);
        return newFloat(f);
      }
      return unknownTag(tag);
    }
    case TAG_STRING:
    case TAG_SYMBOL: {
      std::string_view text = "";
      // For strings and symbols, the code is the byte width of the name-table index.
      if (code != 0) {
        if (code != 1 && code != 2 && code != 4) return unknownTag(tag);
        uint64_t i = readNumber(code);
        // An index outside the table counts as data damage and abandons the rest of the chunk.
        if (i >= names_.size()) throw CorruptData{};
        text = names_[static_cast<size_t>(i)];
      }
      if (kind == TAG_STRING) return newStringN(text.data(), text.size());
      return symbolOrName(text);
    }
    case TAG_LIST:
    case TAG_VECTOR:
    case TAG_OBJECT: {
      OwnedCell list(newList(kind == TAG_LIST ? T_LIST : kind == TAG_VECTOR ? T_VECTOR : T_OBJECT));
      if (code == 0) return list.release();
      if (code != 1 && code != 2 && code != 4) return unknownTag(tag);
      // With 10 bytes left, a count above 10 cannot be valid, since each element needs at least
      // its tag byte.
      uint64_t n = readNumber(code);
      // Every element takes at least its tag byte.
      if (n > data_.size() - pos_) throw CorruptData{};
      for (uint64_t i = 0; i < n; ++i) appendCell(list.get(), readCell(depth + 1));
      return list.release();
    }
    case TAG_QUOTE: {
      uint32_t type = 0;
      if (code == 0) type = T_QUOTE;
      else if (code == 1) type = T_BACKQUOTE;
      else if (code == 2) type = T_COMMA;
      else if (code == 4) type = T_COMMAAT;
      // Only codes 0, 1, 2 and 4 pick a quote type; any other code reaches this check.
      if (!type) return unknownTag(tag);
      Cell* inner = readCell(depth + 1);
      return newCellWith(type, inner);
    }
    default:
      return unknownTag(tag);
  }
}

// Returns END once all bytes are used. After CORRUPT, pos_ sits at the end, so later calls also
// return END.
ProgramReader::Status ProgramReader::next(Cell** form) {
  if (pos_ >= data_.size()) return END;
  try {
    *form = readCell(0);
  } catch (const CorruptData&) {
    pos_ = data_.size();
    return CORRUPT;
  }
  return FORM;
}

}  // namespace orv::container
