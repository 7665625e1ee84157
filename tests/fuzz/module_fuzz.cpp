// libFuzzer entry point for the container and program readers. The first byte
// picks the input: a raw container image, a raw program payload, or a valid
// module built here (nested node, plain and packed resources, program source
// text and program cells) truncated and with bytes flipped as the rest of the
// input says. Nothing is evaluated and nothing registered (a dry run).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "front/reader.h"
#include "module/container.h"
#include "module/serialize.h"
#include "print/output.h"

using namespace orv;
using namespace orv::container;

namespace {

class NullStream : public ConsoleStream {
 public:
  void write(const char*, size_t) override {}
  std::string_view lineEnd() const override { return "\n"; }
};

std::string node(const std::string& children, uint16_t count) {
  std::string out(NODE_HEADER, '\0');
  out += children;
  finishNode(out, count, 160101);
  return out;
}

std::string seedModule() {
  std::string kids, chunk;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "resource line " + std::to_string(i) + "\n";
  std::string packed;
  lzfCompress(text, packed);
  buildChunk(KIND_PACKED, resourceName("dir/Packed.TXT"), packed, chunk);
  kids += chunk;
  buildChunk(KIND_RESOURCE, resourceName("plain.bin"), std::string("\0\1\2\3", 4), chunk);
  kids += chunk;
  buildChunk(KIND_TEXT, programName(), "(setq a 1) (+ a 2)", chunk);
  kids += chunk;
  OwnedCell forms(readLispAll("(setq v '(0 100 -300 70000 1.5 0.0 \"s\" \"\" [1 [2]] `(a ,b ,@c))) (length v)"));
  ProgramWriter writer(0x35);
  for (Cell* f = forms.get()->contents.first; f != gNil; f = f->next) writer.add(f);
  buildChunk(KIND_CELLS, programName(), writer.payload(), chunk);
  std::string inner = node(chunk, 1);
  return node(kids + inner, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullStream quiet;
  static std::string seed = (initRuntime(), setConsoleStream(&quiet), seedModule());
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  uint8_t mode = data[0] % 3;
  WalkOptions dry;
  dry.dryRun = true;
  try {
    if (mode == 0) {
      OwnedCell r(loadImage(input, "fuzz", dry));
    } else if (mode == 1) {
      ProgramReader reader(input);
      if (reader.open()) {
        Cell* form;
        while (reader.next(&form) == ProgramReader::FORM) deleteCell(form);
      }
    } else {
      // Two bytes of length to keep, then (position, mask) triples.
      std::string image = seed;
      size_t at = 0;
      if (input.size() >= 2) {
        size_t keep = (uint8_t(input[0]) | size_t(uint8_t(input[1])) << 8) % (image.size() + 1);
        image.resize(keep);
        at = 2;
      }
      for (; at + 3 <= input.size() && !image.empty(); at += 3) {
        size_t pos = (uint8_t(input[at]) | size_t(uint8_t(input[at + 1])) << 8) % image.size();
        image[pos] = static_cast<char>(image[pos] ^ input[at + 2]);
      }
      OwnedCell r(loadImage(image, "fuzz", dry));
    }
  } catch (const EvalJump&) {
    resetToTopLevel();
  }
  return 0;
}
