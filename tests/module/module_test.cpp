/*
 * Exercises the module container and the program image format: the key digest, LZF packing,
 * ProgramWriter and ProgramReader round trips and exact byte layout, the compile, link, load and
 * require built-ins, module file recognition, and damaged or hostile images. The ModuleTest
 * fixture gives each test a fresh runtime, a private temporary directory and a captured console,
 * so printed messages can be compared byte for byte. Tests clear the captured text right before
 * the call whose message they check. compiled() writes a source file, runs compile on it and
 * returns the image bytes that later tests cut, flip or rewrite.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/error.h"
#include "core/eval.h"
#include "core/runtime.h"
#include "front/infix.h"
#include "front/language.h"
#include "front/reader.h"
#include "module/container.h"
#include "module/module.h"
#include "module/serialize.h"
#include "print/output.h"
#include "print/printer.h"
#include "test_support.h"

using namespace orv;
using namespace orv::container;
namespace fs = std::filesystem;

namespace {

// Every byte written to the console accumulates in text until a test clears it.
class CaptureStream : public ConsoleStream {
 public:
  std::string text;
  void write(const char* bytes, size_t n) override { text.append(bytes, n); }
  std::string_view lineEnd() const override { return "\n"; }
};

class ModuleTest : public ::testing::Test {
 protected:
  fs::path dir;
  CaptureStream console;
  // The directory name combines the test name with a random number, so tests and runs never share
  // files. The console is captured and the input language reset before any code runs.
  void SetUp() override {
    initRuntime();
    dir = fs::temp_directory_path() /
          (std::string("orv-module-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    setConsoleStream(&console);
    gLang.input = LANG_LISP;
    gLang.orvalisMode = false;
  }
  // The console is restored before the reset, and the language is reset again because loading
  // Python or JavaScript programs can leave it changed.
  void TearDown() override {
    setConsoleStream(nullptr);
    resetToTopLevel();
    fs::remove_all(dir);
    gLang.input = LANG_LISP;
    gLang.orvalisMode = false;
  }
  // Writes the bytes in binary mode and returns the full path, ready to be put into Lisp source
  // with quoted.
  std::string file(const std::string& name, const std::string& bytes) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string path(const std::string& name) { return (dir / name).string(); }
  // Wraps the text in double quotes to make a Lisp string literal, without escaping anything.
  static std::string quoted(const std::string& s) { return "\"" + s + "\""; }
  std::string run(const std::string& text) { return evalToString(text); }
  std::string bytesOf(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A module image of one program text (Lisp), compiled through the built-in.
  std::string compiled(const std::string& source, const std::string& resource = "") {
    std::string src = file("prog.lsp", source);
    std::string res = resource.empty() ? "" : quoted(file("res.bin", resource));
    EXPECT_EQ(run("(compile " + quoted(path("m.orvm")) + " (list " + quoted(src) + ") (list " + res + "))"), "true");
    return bytesOf(path("m.orvm"));
  }
  // open must succeed. Forms are read until next returns anything other than FORM, and each form's
  // printed text is kept in payload order, with the form deleted right after printing.
  Cell* readBack(const std::string& payload, std::vector<std::string>* printed) {
    ProgramReader reader(payload);
    EXPECT_TRUE(reader.open());
    Cell* form;
    while (reader.next(&form) == ProgramReader::FORM) {
      printed->push_back(cellToString(form));
      deleteCell(form);
    }
    return nullptr;
  }
};

// Short inputs must give the standard MD5 values. A 64-byte input must differ from standard MD5,
// still give 32 hex characters, and differ from the digest of 65 bytes.
TEST(ModuleDigest, StandardMd5ExceptForWholeBlocks) {
  EXPECT_EQ(digestHex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(digestHex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(digestHex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  // 64 bytes: the length block carries no 0x80 byte, so the digest is not MD5's.
  std::string block(64, 'a');
  EXPECT_NE(digestHex(block), "014842d480b571495a4a0363793f7367");
  EXPECT_EQ(digestHex(block).size(), 32u);
  EXPECT_NE(digestHex(block), digestHex(std::string(65, 'a')));
}

TEST(ModuleLzf, RoundTripAndCorruptData) {
  std::string big;
  // The 9-byte pattern repeats, so 100000 bytes must pack to under 10000.
  for (int i = 0; i < 100000; ++i) big += "abcabcabd"[i % 9];
  std::string packed, plain;
  ASSERT_TRUE(lzfCompress(big, packed));
  EXPECT_LT(packed.size(), big.size() / 10);
  ASSERT_TRUE(lzfExpand(packed, plain));  // the output buffer grows until it fits
  EXPECT_EQ(plain, big);
  // Compression reports false when the result would not be smaller, both for one byte and for 4096
  // random bytes, so callers store such data unpacked.
  EXPECT_FALSE(lzfCompress("x", packed));  // too small to shrink
  std::string noise;
  std::mt19937 gen(1);
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>(gen()));
  EXPECT_FALSE(lzfCompress(noise, packed));
  // A back reference before the start of the output is corrupt: no loop, no read outside.
  EXPECT_FALSE(lzfExpand(std::string("\xE0\xFF\xFF", 3), plain));
  EXPECT_FALSE(lzfExpand(std::string("\x1F" "ab", 3), plain));
}

// The forms cover integers at the 8, 16 and 32 bit boundaries, floats including -0.0, strings with
// NUL and high bytes, repeated strings and symbols for the shared name table, nested lists and
// arrays, quote and backquote forms, hex and L-suffixed literals, and long strings. An object
// literal from the JavaScript reader is added, and each form is written under five bias values,
// packed and unpacked.
TEST_F(ModuleTest, EveryValueKindRoundTrips) {
  std::string source = std::string(
      "(0 1 -1 127 -127 -128 128 32767 -32767 -32768 70000 -70000 2147483647 -2147483648)"
      "(1.5 0.0 -0.0 -2.25e100 1e-300)"
      "(\"\" \"text\" \"text\" \"a\\000b\" \"\\255\\001\")"
      "(foo foo bar.baz + nil true)"
      "((()) [1 [2]] [] '(a b) `(a ,b ,@c))"
      "(0xFF 5L)") +
      "(\"" + std::string(200, 'a') + "\" \"" + std::string(100, 'b') + "\")";
  Cell* forms = readLispAll(source);
  OwnedCell hold(forms);
  // Lisp object literals come from the infix parser.
  Cell* objectForm = readAll("x = {a: 1, b: [2, 3]};", LANG_JAVASCRIPT);
  OwnedCell holdObject(objectForm);
  for (int bias : {0x00, 0x07, 0x70, 0x77, 0x35}) {
    for (bool compress : {false, true}) {
      ProgramWriter writer(static_cast<uint8_t>(bias));
      std::vector<std::string> want, got;
      for (Cell* f : {forms->contents.first, objectForm->contents.first}) {
        for (; f != gNil; f = f->next) {
          ASSERT_TRUE(writer.add(f));
          want.push_back(cellToString(f));
        }
      }
      std::string payload = writer.payload(compress);
      // The first payload byte is the packing flag: 1 packed, 0 plain.
      EXPECT_EQ(payload[0], compress ? 1 : 0);
      readBack(payload, &got);
      // Hexadecimal and big-integer literals come back as plain integers.
      want[5] = "(255 5)";
      EXPECT_EQ(got, want) << bias;
    }
  }
}

// The writer is built with bias 0x23. The payload is the flag (0), the bias, a 4-byte name count
// of 1, one name entry, and then the body, whose tags are stored plus the bias, so tag() subtracts
// it again.
TEST_F(ModuleTest, IntegerSizeCodesAndSharedNames) {
  OwnedCell forms(readLispAll("(0 100 -300 70000 \"s\" s \"s\")"));
  ProgramWriter writer(0x23);
  ASSERT_TRUE(writer.add(forms.get()->contents.first));
  std::string p = writer.payload(false);
  // flag, bias, one name, then the list.
  ASSERT_EQ(p.substr(0, 6), std::string("\0\x23\x01\0\0\0", 6));
  // Name bytes are combined by XOR with the digest hex of the single bias byte, so p[8] is 's' XOR
  // the first digest character.
  std::string key = digestHex(std::string(1, '\x23'));
  EXPECT_EQ(p[6], 1);
  EXPECT_EQ(p[7], 1);
  EXPECT_EQ(p[8], static_cast<char>('s' ^ key[0]));
  std::string body = p.substr(9);
  auto tag = [&](size_t i) { return static_cast<uint8_t>(body[i] - 0x23); };
  // The list tag 0x51 is followed by its element count, 7.
  EXPECT_EQ(tag(0), 0x51);
  EXPECT_EQ(body[1], 7);
  // The integer tag's low digit matches the byte count for these values. 0 takes no extra byte
  // (next tag at 3), 100 takes one (tag at 3, next at 5), -300 takes two (tag at 5, next at 8) and
  // 70000 takes four (tag at 8, next at 13).
  EXPECT_EQ(tag(2), 0x10);  // 0
  EXPECT_EQ(tag(3), 0x11);  // 100
  EXPECT_EQ(tag(5), 0x12);  // -300
  EXPECT_EQ(tag(8), 0x14);  // 70000
  EXPECT_EQ(tag(13), 0x31);  // "s", then s and "s" share index 0
  EXPECT_EQ(tag(15), 0x41);
  EXPECT_EQ(tag(17), 0x31);
  // The index bytes after the string, the symbol and the second string are all 0: one table entry
  // serves all three.
  EXPECT_EQ(body[14] | body[16] | body[18], 0);
}

TEST_F(ModuleTest, ValuesTheFormatCannotHoldAreRefused) {
  // Each of these integers is too large for the four-byte form, so add refuses it instead of
  // truncating.
  for (const char* text : {"(list 4294967296)", "(list 99999999999999999999)", "0x100000000"}) {
    OwnedCell forms(readLispAll(text));
    ProgramWriter writer;
    EXPECT_FALSE(writer.add(forms.get()->contents.first)) << text;
  }
  OwnedCell fn(readLispAll("(fn (x) x)"));
  Cell* lambda = nullptr;
  evalProtected(fn.get()->contents.first, &lambda);
  OwnedCell holdLambda(lambda);
  ProgramWriter writer;
  console.text.clear();
  // A function value has no tag. add returns false and the console output begins with this
  // message.
  EXPECT_FALSE(writer.add(lambda));
  EXPECT_EQ(console.text.rfind("\nunknow type: ", 0), 0u) << console.text;
  file("big.lsp", "(setq x 1)\n(setq y 5000000000)\n");
  console.text.clear();
  // One value that cannot be written makes the whole compile return nil, names the value on the
  // console, and leaves no output file behind.
  EXPECT_EQ(run("(compile " + quoted(path("out.orvm")) + " (list " + quoted(path("big.lsp")) + "))"), "nil");
  EXPECT_NE(console.text.find("5000000000"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("out.orvm")));
}

TEST_F(ModuleTest, CompileArgumentsAndMessages) {
  console.text.clear();
  // An empty program list returns nil with a message and no error. Arguments that are not lists
  // raise E_LIST_EXPECTED instead.
  EXPECT_EQ(run("(compile " + quoted(path("o.orvm")) + " '() '())"), "nil");
  EXPECT_EQ(console.text, "\nno file input!");
  EXPECT_EQ(raisedCode([&] { run("(compile \"o.orvm\" \"a.lsp\")"); }, true), E_LIST_EXPECTED);
  EXPECT_EQ(raisedCode([&] { run("(compile \"o.orvm\" '() 5)"); }, true), E_LIST_EXPECTED);
  EXPECT_EQ(raisedCode([&] { run("(link \"a\" \"b\" 5)"); }, true), E_LIST_EXPECTED);
  std::string src = file("a.lsp", "1");
  console.text.clear();
  EXPECT_EQ(run("(compile " + quoted(path("no/such/dir/o.orvm")) + " (list " + quoted(src) + "))"), "nil");
  EXPECT_EQ(console.text, "\ncan't open " + path("no/such/dir/o.orvm") + " to write.");
  // A syntax error in a program file is the parser's error.
  std::string broken = file("broken.lsp", "(+ 1");
  // The parse error of a broken program file propagates out of compile, and the input language is
  // back to Lisp afterwards.
  EXPECT_EQ(raisedCode([&] { run("(compile " + quoted(path("o.orvm")) + " (list " + quoted(broken) + "))"); }, true),
            E_MISSING_PAREN_CLOSE);
  EXPECT_EQ(gLang.input, LANG_LISP);
}

TEST_F(ModuleTest, LoadRunsProgramsAndRegistersResources) {
  // The Python file ends inside a function body: the Lisp file after it stays outside.
  std::string py = file("p.py", "pyValue = 6 * 7\ndef plusOne(b):\n    return b + 1\n");
  // The Lisp file calls plusOne, defined in the Python file, so the result (42 43) also shows that
  // both programs ran in one image in order.
  std::string lsp = file("l.lsp", "(setq lispValue (plusOne pyValue))\n(list pyValue lispValue)\n");
  std::string res = file("Data.BIN", std::string("\0\1\2binary", 9));
  std::string out = path("mixed.orvm");
  ASSERT_EQ(run("(compile " + quoted(out) + " (list " + quoted(py) + " " + quoted(lsp) + ") (list " + quoted(res) + "))"),
            "true");
  EXPECT_EQ(run("(orvmfile? " + quoted(out) + ")"), "true");
  // The count is taken first, so the check after load needs exactly one new resource entry
  // whatever earlier tests registered.
  std::string before = run("(length TRIF.RESOURCES)");
  EXPECT_EQ(run("(load " + quoted(out) + ")"), "(42 43)");
  EXPECT_EQ(run("(length TRIF.RESOURCES)"), std::to_string(std::stoi(before) + 1));
  // An entry holds the resource name in lower case, the module path, the offset 16, and further
  // fields that getResource accepts back in the same order.
  EXPECT_EQ(run("(nth 0 (nth 0 TRIF.RESOURCES))"), "\"data.bin\"");
  EXPECT_EQ(run("(nth 1 (nth 0 TRIF.RESOURCES))"), quoted(out));
  EXPECT_EQ(run("(nth 2 (nth 0 TRIF.RESOURCES))"), "16");
  EXPECT_EQ(run("(nth 4 (nth 0 TRIF.RESOURCES))"), "160101");
  EXPECT_EQ(run("(setq e (nth 0 TRIF.RESOURCES)) (getResource (nth 1 e) (nth 2 e) (nth 3 e) (nth 4 e) (nth 5 e))"),
            "\"\\000\\001\\002binary\"");
  // Wrong places give nil: an offset inside the chunk, a size too small.
  EXPECT_EQ(run("(getResource (nth 1 e) 17 (nth 3 e) 0 0)"), "nil");
  // The last call passes a negative offset.
  EXPECT_EQ(run("(getResource (nth 1 e) (nth 2 e) 20 0 0)"), "nil");
  EXPECT_EQ(run("(getResource (nth 1 e) -5 -1 0 0)"), "nil");
  // require runs a module file into its own context.
  EXPECT_EQ(run("(require " + quoted(out) + ")"), "{}");
  // A module given as a program file is nested whole: its stamp reaches its resources.
  std::string outer = path("outer.orvm");
  std::string extra = file("extra.lsp", "(+ lispValue 100)");
  ASSERT_EQ(run("(compile " + quoted(outer) + " (list " + quoted(out) + " " + quoted(extra) + "))"), "true");
  // lispValue is 43 from the nested module's Lisp program, so the extra file gives 143. The first
  // entry now reports offset 32, because the inner module sits 16 bytes further into the outer
  // image.
  EXPECT_EQ(run("(load " + quoted(outer) + ")"), "143");
  EXPECT_EQ(run("(nth 2 (nth 0 TRIF.RESOURCES))"), "32");
}

// Module programs were parsed in MAIN when compiled: they run there whatever
// context load or require names (their source, loaded into a context, binds there).
TEST_F(ModuleTest, ModuleProgramsRunInMain) {
  // helperName has no declaration, so it binds as a global of the context the program runs in,
  // which is why it is readable from MAIN.
  std::string js = file("mod.js", "exports.answer = 42\nhelperName = 7\n");
  std::string lsp = file("ctx.lsp", "(setq inCtx 5)\n");
  std::string jsModule = path("mod.orvm"), lspModule = path("ctx.orvm");
  ASSERT_EQ(run("(compile " + quoted(jsModule) + " (list " + quoted(js) + "))"), "true");
  ASSERT_EQ(run("(compile " + quoted(lspModule) + " (list " + quoted(lsp) + "))"), "true");
  EXPECT_EQ(run("(list (require " + quoted(jsModule) + ") helperName exports.answer)"), "({} 7 42)");
  // Each context is created and then left at once, so the following code is evaluated in MAIN.
  run("(context 'ZedSrc) (context MAIN) (context 'ZedMod) (context MAIN)");
  // Loaded from source into ZedSrc, inCtx binds in ZedSrc. Loaded as a module into ZedMod, it
  // binds in MAIN: this gives (5 nil 5).
  EXPECT_EQ(run("(load " + quoted(lsp) + " ZedSrc) (load " + quoted(lspModule) + " ZedMod) (list ZedSrc.inCtx ZedMod.inCtx inCtx)"),
            "(5 nil 5)");
}

// The extension is matched without regard to case: .ORVM is accepted and .orvmx refused. Bytes 10
// and 11 of the header hold a child count, and a count of zero is refused.
TEST_F(ModuleTest, ModuleFileRecognition) {
  std::string image = compiled("(+ 1 2)");
  file("UPPER.ORVM", image);
  file("m.orvmx", image);
  std::string noKids = image.substr(0, 16);
  noKids[10] = noKids[11] = 0;
  file("none.orvm", noKids);
  std::string many = image;
  many[10] = 0;
  // The two bytes are read together as a little-endian count: 0 and 1 give 256.
  many[11] = 1;  // 256 children: the low byte alone would say none
  file("many.orvm", many);
  EXPECT_TRUE(isModuleFile(path("UPPER.ORVM")));
  EXPECT_FALSE(isModuleFile(path("m.orvmx")));
  EXPECT_FALSE(isModuleFile(path("none.orvm")));
  EXPECT_TRUE(isModuleFile(path("many.orvm")));
  console.text.clear();
  EXPECT_FALSE(isModuleFile(path("absent.orvm")));
  // A missing file prints a message and is reported as not a module, with no error raised.
  EXPECT_EQ(console.text, "\ncan't open File: " + path("absent.orvm"));
  EXPECT_EQ(run("(load " + quoted(path("UPPER.ORVM")) + ")"), "3");
}

// Every truncation and many bit flips of a valid module: each loads, reports
// or raises a numbered error; the sanitizer build checks the reads.
TEST_F(ModuleTest, DamagedModulesNeverReadOutside) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  // The 300-line resource makes the image long enough that truncations and flips also land inside
  // resource data. The program's value is 4, the element count of v.
  std::string image = compiled("(setq v '(1 \"two\" [3.5 -300] `(a ,b)))\n(length v)", text);
  WalkOptions dry;
  dry.dryRun = true;
  // Damaged images are walked as a dry run. Any numbered error is caught and the evaluator reset,
  // so only crashes or sanitizer reports fail.
  auto walk = [&](const std::string& bytes) {
    try {
      OwnedCell r(loadImage(bytes, "damaged", dry));
    } catch (const EvalJump&) {
      resetToTopLevel();
    }
  };
  // Covers every proper prefix, from the empty string to all but the last byte.
  for (size_t n = 0; n < image.size(); ++n) walk(image.substr(0, n));
  std::mt19937 gen(5);
  for (int i = 0; i < 3000; ++i) {
    std::string bad = image;
    // Flips one random bit of one random byte, with a fixed seed so failures repeat.
    bad[gen() % bad.size()] ^= static_cast<char>(1 << (gen() % 8));
    walk(bad);
  }
  // Huge lengths and counts in every header field.
  for (size_t at : {4u, 10u, 20u, 24u, 26u}) {
    for (uint32_t v : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000u}) {
      std::string bad = image;
      storeU32(bad.data() + at, v);
      walk(bad);
    }
  }
  // The real program still loads and evaluates.
  OwnedCell r(loadImage(image, "m", WalkOptions{}));
  EXPECT_EQ(cellToString(r.get()), "4");
}

TEST_F(ModuleTest, HostileStructures) {
  // Program payload nesting far beyond the limit: error 97, no deep recursion.
  std::string deep;
  // The program payload is built by hand: a zero bias, an empty name table, and then 100000
  // one-element list headers around the integer 0. The packing flag byte goes in front afterwards.
  deep.push_back(0);                   // bias
  deep.append("\0\0\0\0", 4);          // no names
  for (int i = 0; i < 100000; ++i) deep += std::string("\x51\x01", 2);
  deep.push_back(0x10);
  std::string deepPayload = std::string(1, '\0') + deep;
  ProgramReader reader(deepPayload);
  ASSERT_TRUE(reader.open());
  Cell* form = nullptr;
  // The reader must stop with E_NESTING_TOO_DEEP instead of recursing 100000 levels.
  EXPECT_EQ(raisedCode([&] { reader.next(&form); }, true), E_NESTING_TOO_DEEP);
  // A count far larger than the bytes left, a name index out of the table, an
  // unknown tag (reported, read as nil).
  struct Case {
    std::string body;
    ProgramReader::Status status;
    const char* value;
  } cases[] = {
      {std::string("\x54\xFF\xFF\xFF\x7F\x10", 6), ProgramReader::CORRUPT, nullptr},
      {std::string("\x31\x05", 2), ProgramReader::CORRUPT, nullptr},
      {std::string("\x14\x01\x00", 3), ProgramReader::CORRUPT, nullptr},
      {std::string("\xA0", 1), ProgramReader::FORM, "nil"},
      {std::string("\x18\x05\x00\x00\x00", 5), ProgramReader::FORM, "5"},
      {std::string("\x24\x00\x00\xC0\x3F", 5), ProgramReader::FORM, "1.5"},
  };
  for (const Case& c : cases) {
    // Each body follows a six-byte header: flag 0, bias 0 and no names. So tags are read as
    // written, and any name index is out of range.
    std::string payload = std::string("\0\0\0\0\0\0", 6) + c.body;
    ProgramReader r(payload);
    ASSERT_TRUE(r.open());
    Cell* f = nullptr;
    console.text.clear();
    EXPECT_EQ(r.next(&f), c.status) << c.body.size();
    if (c.value) {
      EXPECT_EQ(cellToString(f), c.value);
      deleteCell(f);
    }
  }
  // The console is cleared before each case, so this checks only that the last case printed
  // nothing.
  EXPECT_EQ(console.text, "");
  std::string unknownPayload("\0\0\0\0\0\0\xA0", 7);
  ProgramReader unknown(unknownPayload);
  ASSERT_TRUE(unknown.open());
  console.text.clear();
  Cell* f = nullptr;
  unknown.next(&f);
  deleteCell(f);
  // Read on its own, the unknown tag is reported with this message and read as nil.
  EXPECT_EQ(console.text, "\nunknow tag: 0A, ");
  // A name table claiming more entries than bytes.
  std::string tablePayload("\0\0\xFF\xFF\xFF\xFF\x01\x01", 8);
  ProgramReader table(tablePayload);
  EXPECT_FALSE(table.open());
  // Container nodes nested beyond the limit are skipped with a message.
  std::string nested;
  // Builds 200 chunks of 16 bytes each, every chunk containing all the chunks after it.
  for (int i = 0; i < 200; ++i) nested = std::string("TRIF") + std::string(12, '\0') + nested;
  for (int i = 0; i < 200; ++i) {
    size_t at = 16 * size_t(i);
    // Each chunk's length field counts the bytes from its offset + 8 to the end, so every chunk
    // spans exactly the rest of the data.
    storeU32(nested.data() + at + 4, static_cast<uint32_t>(nested.size() - at - 8));
    nested[at + 8] = 8;
    nested[at + 10] = 1;
  }
  console.text.clear();
  OwnedCell r(loadImage(nested, "nested", WalkOptions{}));
  EXPECT_EQ(cellToString(r.get()), "nil");
  // The chunk at offset 1024 (16 × 64) is the first reported as invalid, so container nesting
  // stops at that depth. The walk returns nil.
  EXPECT_NE(console.text.find("invalid chunk at 1024 in nested."), std::string::npos) << console.text;
}

TEST_F(ModuleTest, LinkRefusesPrototypesWithoutHeader) {
  std::string src = file("a.lsp", "1");
  std::string proto = file("proto", "no header here");
  console.text.clear();
  // A prototype file without the expected header, or one that is missing, makes link return nil
  // with its message and write no output. The linked count stays 0.
  EXPECT_EQ(run("(link " + quoted(proto) + " " + quoted(path("out")) + " (list " + quoted(src) + "))"), "nil");
  EXPECT_EQ(console.text, "\ninvalid Orvalis protoFile: " + proto);
  console.text.clear();
  EXPECT_EQ(run("(link " + quoted(path("absent")) + " " + quoted(path("out")) + " (list " + quoted(src) + "))"), "nil");
  EXPECT_EQ(console.text, "\ncan't open " + path("absent") + ".");
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_EQ(linkedCount(), 0u);
}

}  // namespace
