// The module built-ins (`compile`, `link`, `orvmfile?`, `getResource`), the
// loader hook that runs module files, and the start of the programs linked
// into the executable.
#include <strings.h>

#include <string>
#include <vector>

#include "core/args.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/eval.h"
#include "core/repl.h"
#include "core/text.h"
#include "front/infix.h"
#include "front/language.h"
#include "front/loader.h"
#include "front/parse_state.h"
#include "front/reader.h"
#include "front/tokenizer.h"
#include "module/container.h"
#include "module/module.h"
#include "module/serialize.h"
#include "platform/executable.h"
#include "platform/system.h"
#include "print/output.h"
#include "print/printer.h"

namespace orv {

using namespace container;

namespace {

// Starts a new console line, then prints format with arg as its one string.
void message(const char* format, const std::string& arg) {
  printLineEnd(DEVICE_CONSOLE);
  printFormat(DEVICE_CONSOLE, format, arg.c_str());
}

bool endsWithModuleExtension(std::string_view path) {
  // At least one character must precede ".orvm", which is compared without regard to case.
  return path.size() >= 6 && equalNoCase(path.substr(path.size() - 5), ".orvm");
}

// The paths of a list argument (non-string elements are skipped).
std::vector<std::string> pathsOf(Cell* list) {
  std::vector<std::string> out;
  for (Cell* e = list->contents.first; e != gNil; e = e->next)
    if (e->type == T_STRING) out.emplace_back(stringView(e));
  return out;
}

// A module file's root node as it stands in the file; false (message
// printed) when it cannot be read or its length does not fit the file.
bool readModuleNode(const std::string& path, std::string& node) {
  if (!executable::readAll(path, node)) {
    message("can't open file: %s", path);
    return false;
  }
  // The root's size is its length word plus 8; a file under 8 bytes gets UINT64_MAX so the check
  // fails. Bytes after the root are dropped, so only the node is nested.
  uint64_t total = node.size() >= 8 ? uint64_t(readU32(node.data() + 4)) + 8 : UINT64_MAX;
  if (total > node.size()) {
    message("invalid module file: %s", path);
    return false;
  }
  node.resize(static_cast<size_t>(total));
  return true;
}

// Parses the program sources in MAIN and serialises their forms. Each text is
// read to its end on its own, so a block left open at the end of one file
// (a Python body, say) cannot take in the next file.
bool serialiseSources(const std::vector<std::string>& texts, ProgramWriter& writer) {
  // Language state and context are saved and restored on both exits, so compiling leaves the
  // session's reader settings as they were. Parsing starts from Lisp input in the global context.
  LanguageState savedLang = gLang;
  ParseScope parse;
  Symbol* savedContext = gContext;
  gContext = gGlobal;
  gLang.input = LANG_LISP;
  gLang.orvalisMode = false;
  gLang.keywordNoCase = false;
  bool ok = true;
  TempMark mark;
  try {
    // ok turns false at the first form the writer refuses, and everything stops there.
    for (size_t i = 0; ok && i < texts.size(); ++i) {
      TokenReader reader;
      reader.openText(texts[i]);
      while (ok) {
        // Each top-level group is parsed into a held list and written out before the temporaries
        // are freed, so they do not pile up over a long file.
        Cell* holder = newList();
        keepTemporary(holder);
        if (!parseTopLevel(reader, holder)) break;
        for (Cell* form = holder->contents.first; ok && form != gNil; form = form->next) ok = writer.add(form);
        mark.free();
      }
      mark.free();
    }
  } catch (...) {
    mark.free();
    gContext = savedContext;
    gLang = savedLang;
    throw;
  }
  mark.free();
  gContext = savedContext;
  gLang = savedLang;
  return ok;
}

// The container for program and resource files; false (message printed)
// when nothing could be added or a program holds a value the format cannot.
bool buildContainer(const std::vector<std::string>& programs, const std::vector<std::string>& resources,
                    std::string& out) {
  // 16 zero bytes hold the root header until finishNode fills it.
  out.assign(NODE_HEADER, '\0');
  size_t children = 0;
  std::string chunk;
  for (const std::string& path : resources) {
    // Paths that are not regular files are skipped without a message.
    if (!executable::isRegularFile(path)) continue;
    std::string bytes;
    // A module file is nested whole as a child node, not repacked.
    if (isModuleFile(path)) {
      if (!readModuleNode(path, bytes)) continue;
      out += bytes;
      ++children;
      continue;
    }
    if (!executable::readAll(path, bytes)) {
      message("can't open file: %s", path);
      continue;
    }
    std::string packed;
    // The compressed form is used only when lzfCompress succeeds, which requires it to be smaller.
    // Otherwise the raw bytes go into a KIND_RESOURCE chunk.
    bool ok = lzfCompress(bytes, packed) ? buildChunk(KIND_PACKED, resourceName(path), packed, chunk)
                                         : buildChunk(KIND_RESOURCE, resourceName(path), bytes, chunk);
    if (!ok) {
      message("file too large: %s", path);
      continue;
    }
    out += chunk;
    ++children;
  }
  std::vector<std::string> texts;
  // Program entries follow the resources in the node, so loadImage registers resources before any
  // compiled program runs.
  for (const std::string& path : programs) {
    std::string bytes;
    if (executable::isRegularFile(path) && isModuleFile(path)) {
      if (!readModuleNode(path, bytes)) continue;
      out += bytes;
      ++children;
      continue;
    }
    if (!executable::isRegularFile(path) || !executable::readAll(path, bytes)) {
      message("can't open file: %s", path);
      continue;
    }
    // Each file behind the directive of its extension, on a line of its own.
    std::string text = " \r\n __";
    text += extensionLanguageWord(path);
    text += " \r\n ";
    text += bytes;
    texts.push_back(std::move(text));
  }
  // All source texts share one KIND_CELLS chunk.
  if (!texts.empty()) {
    ProgramWriter writer;
    if (!serialiseSources(texts, writer)) return false;
    if (!buildChunk(KIND_CELLS, programName(), writer.payload(), chunk)) {
      printLineEnd(DEVICE_CONSOLE);
      printText(DEVICE_CONSOLE, "program too large");
      return false;
    }
    out += chunk;
    ++children;
  }
  if (children == 0) {
    printLineEnd(DEVICE_CONSOLE);
    printText(DEVICE_CONSOLE, "no file input!");
    return false;
  }
  // The child count must fit its 16-bit field and the node length its 32-bit field.
  if (children > 0xFFFF || out.size() - 8 > 0xFFFFFFFFull) {
    printLineEnd(DEVICE_CONSOLE);
    printText(DEVICE_CONSOLE, "too many files");
    return false;
  }
  finishNode(out, static_cast<uint16_t>(children), versionStamp());
  return true;
}

// Reads the optional list arguments of compile and link.
void fileLists(Cell* next, std::vector<std::string>& programs, std::vector<std::string>& resources) {
  // The program list is required; the resource list may be left out.
  Cell* list;
  next = argList(next, &list);
  programs = pathsOf(list);
  if (next != gNil) {
    argList(next, &list);
    resources = pathsOf(list);
  }
}

Cell* p_compile(Cell* args) {
  char* name;
  Cell* next = argString(args, &name);
  std::string output(name);
  std::vector<std::string> programs, resources;
  fileLists(next, programs, resources);
  // With both lists empty nothing is written.
  if (programs.empty() && resources.empty()) {
    printLineEnd(DEVICE_CONSOLE);
    printText(DEVICE_CONSOLE, "no file input!");
    return gNil;
  }
  std::string image;
  if (!buildContainer(programs, resources, image)) return gNil;
  if (!executable::writeFile(output, image)) {
    message("can't open %s to write.", output);
    return gNil;
  }
  return gTrue;
}

Cell* p_link(Cell* args) {
  char* name;
  Cell* next = argString(args, &name);
  std::string prototype(name);
  next = argString(next, &name);
  std::string output(name);
  std::vector<std::string> programs, resources;
  fileLists(next, programs, resources);
  std::string image;
  if (!executable::readAll(prototype, image)) {
    message("can't open %s.", prototype);
    return gNil;
  }
  size_t header = findLinkHeader(image);
  // Exactly one header: a second one would leave the loader guessing.
  bool single = header != std::string::npos && findLinkHeader(std::string_view(image).substr(header + 1)) == std::string::npos;
  // The header must not sit at offset 0 and must have all 1040 bytes inside the image.
  if (!single || header == 0 || image.size() - header < LINK_HEADER_SIZE) {
    message("invalid Orvalis protoFile: %s", prototype);
    return gNil;
  }
  unsigned count = static_cast<uint8_t>(image[header + 8]);
  // count + 1 must stay within MAX_LINKED, so only slots 0 to 254 are ever filled.
  if (count >= MAX_LINKED) {
    message("no free link slot in %s", prototype);
    return gNil;
  }
  // Slot offsets are 32-bit, so the new container must start below 4 GiB.
  if (image.size() > 0xFFFFFFFFull) {
    message("invalid Orvalis protoFile: %s", prototype);
    return gNil;
  }
  std::string packed;
  if (!buildContainer(programs, resources, packed)) return gNil;
  // The free slot records where the container will start, the prototype's current end. A
  // 1,000,000-byte prototype with count 0 gets slot 0 = 1000000 and count 1, and loadImage walks
  // from that offset.
  storeU32(image.data() + header + 16 + 4 * count, static_cast<uint32_t>(image.size()));
  image[header + 8] = static_cast<char>(count + 1);
  image += packed;
  if (!executable::replaceFile(output, image, prototype)) {
    message("can't open %s to write.", output);
    return gNil;
  }
  return gTrue;
}

Cell* p_orvmfile(Cell* args) {
  char* name;
  argString(args, &name);
  return isModuleFile(name) ? gTrue : gNil;
}

// The arguments are the fields of a registry entry that the Walker built.
Cell* p_getResource(Cell* args) {
  char* name;
  Cell* next = argString(args, &name);
  std::string path(name);
  int64_t offset, size;
  int32_t stamp, packed;
  next = argInteger64(next, &offset);
  next = argInteger64(next, &size);
  next = argInteger(next, &stamp);
  argInteger(next, &packed);
  // A negative offset is refused. The size must hold at least a chunk header and at most the
  // largest file size plus 8.
  if (offset < 0 || size < int64_t(CHUNK_HEADER) || uint64_t(size) > executable::MAX_FILE_SIZE + 8) return gNil;
  std::string bytes;
  if (!executable::readRange(path, uint64_t(offset), size_t(size), bytes)) {
    message("can't open file: %s", path);
    return gNil;
  }
  ChunkView chunk;
  // Only resource kinds are accepted; a program chunk at that range gives nil.
  if (!parseChunk(bytes, chunk) || (chunk.kind != KIND_RESOURCE && chunk.kind != KIND_PACKED)) return gNil;
  std::string payload = chunkPayload(chunk);
  // A nonzero packed flag expands the payload, and corrupt data gives nil.
  if (packed) {
    std::string plain;
    if (!lzfExpand(payload, plain)) return gNil;
    return newStringN(plain.data(), plain.size());
  }
  return newStringN(payload.data(), payload.size());
}

// The name, function, usage and description of each built-in, added by installResourceBuiltins.
constexpr BuiltinRow rows[] = {
    {"compile", p_compile, 0, "(compile output-path program-files [resource-files])",
     "writes a module file: true, or nil"},
    {"link", p_link, 0, "(link prototype-executable output-path program-files [resource-files])",
     "writes a stand-alone executable: true, or nil"},
    {"orvmfile?", p_orvmfile, 0, "(orvmfile? path)", "true when the path names a module file, else nil"},
    {"getResource", p_getResource, 0, "(getResource path offset size stamp packed)",
     "a resource's bytes from the executable's container, or nil"},
};

}  // namespace

void installResourceBuiltins() { ORV_ADD_BUILTINS(rows, "Module files and resource container"); }

// The extension is checked first, so only .orvm paths are opened. At most 16 bytes are read, and
// the child count at offset 10 must be nonzero, so an empty container does not count.
bool isModuleFile(const std::string& path) {
  if (!endsWithModuleExtension(path)) return false;
  std::string head;
  if (!executable::readRange(path, 0, NODE_HEADER, head)) {
    message("can't open File: %s", path);
    return false;
  }
  return head.size() >= 12 && head.compare(0, 4, "TRIF") == 0 && readU16(head.data() + 10) != 0;
}

// The whole file is read, and loadImage tells module from executable by its first bytes.
Cell* loadContainer(const std::string& path, Symbol* ctx) {
  std::string image;
  if (!executable::readAll(path, image)) {
    message("can't open file: %s", path);
    return nullptr;
  }
  WalkOptions options;
  options.context = ctx;
  return loadImage(image, path, options);
}

// Module programs were parsed in MAIN when they were compiled, so they run
// there whatever context `load` or `require` names.
Cell* loadModuleFile(const std::string& path, Symbol*) {
  // A path starting with http gives null, as does any path that is not a module file.
  if (startsWithHttp(path) || !endsWithModuleExtension(path) || !isModuleFile(path)) return nullptr;
  return loadContainer(path, gMain);
}

void startLinkedPrograms() {
  // Nothing is read unless link patched a nonzero count into this executable's header.
  if (linkedCount() == 0) return;
  std::string self = platformExecutablePath();
  if (self.empty()) return;
  Cell* r = loadContainer(self, gMain);
  // The value of the last program is discarded.
  if (r) deleteCell(r);
}

}  // namespace orv
