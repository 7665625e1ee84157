// A toy foreign value declared here, outside the core, and reached only
// through its handle type: printing, ordering, copying, exactly-once release,
// calls and dotted members, also while errors unwind.
#include <gtest/gtest.h>

#include <string>

#include "core/args.h"
#include "core/handle.h"
#include "core/runtime.h"
#include "core/symbol.h"
#include "print/emitter.h"
#include "print/output.h"
#include "print/textbuffer.h"
#include "test_support.h"

using namespace orv;

namespace {

// The native value behind each handle: id drives printing, ordering and saving, while value is
// what calls and the value member read and change.
struct Toy {
  int id;
  int value;
};

// SetUp zeroes the release and duplicate counters, since the tests compare their absolute counts.
int gReleases = 0;
int gDuplicates = 0;
// kToy points at this, and bumping it makes existing toy handles stale. SetUp never resets it, so
// a bump lasts into later tests.
uint32_t gToyGeneration = 1;

void releaseToy(void* p) {
  ++gReleases;
  delete static_cast<Toy*>(p);
}
void* duplicateToy(void* p) {
  ++gDuplicates;
  return new Toy(*static_cast<Toy*>(p));
}
void printToy(void* p, std::string& out) { out += "#<toy " + std::to_string(static_cast<Toy*>(p)->id) + ">"; }
// The id difference orders toys: ids 1 and 2 give -1, so (< a b) holds. Two toys with id 1 give 0,
// so (= a c) holds.
int compareToys(void* a, void* b) { return static_cast<Toy*>(a)->id - static_cast<Toy*>(b)->id; }

// (toy n): value plus n.
Cell* callToy(void* p, Cell* args) {
  // With value 10, (a 5) gives 15; the test expects a string argument to end in error 41.
  int32_t n;
  argInteger(args, &n);
  return newInteger(static_cast<Toy*>(p)->value + n);
}
Cell* getToy(void* p, std::string_view name) {
  // nullptr means the type has no such member; the test then reads a.other as nil.
  if (name == "value") return newInteger(static_cast<Toy*>(p)->value);
  return nullptr;
}
Cell* callToyMember(void* p, std::string_view name, Cell* args) {
  if (name != "add") return nullptr;
  int32_t n;
  argInteger(args, &n);
  // The += stores the sum back: (a.add 4) on value 10 returns 14 and leaves 14.
  return newInteger(static_cast<Toy*>(p)->value += n);
}
Cell* setToy(void* p, std::string_view name, Cell* value) {
  if (name != "value" || !isNumber(value)) return nullptr;
  static_cast<Toy*>(p)->value = toInt32(value);
  return newInteger(static_cast<Toy*>(p)->value);
}
// Only the id is written, so a changed value is not part of the saved text.
void saveToy(void* p, std::string& out) { out += "(make-toy " + std::to_string(static_cast<Toy*>(p)->id) + ")"; }

// Share mode: copies of a handle refer to one Toy, which the tests expect to be released once,
// after its last owner goes.
const HandleType kToy = {.name = "toy",
                         .release = releaseToy,
                         .copy = HandleCopy::Share,
                         .print = printToy,
                         .compare = compareToys,
                         .call = callToy,
                         .getMember = getToy,
                         .callMember = callToyMember,
                         .setMember = setToy,
                         .saveText = saveToy,
                         .generation = &gToyGeneration};
// Every copy owns its own Toy; printed and compared by default.
const HandleType kOwnedToy = {.name = "ownedtoy", .release = releaseToy, .copy = HandleCopy::Duplicate,
                              .duplicate = duplicateToy};

Cell* p_makeToy(Cell* args) {
  int32_t id;
  args = argInteger(args, &id);
  // Any second argument picks the Duplicate type. Value starts at id * 10, so (make-toy 1) has
  // value 10.
  return newHandle(args != gNil ? kOwnedToy : kToy, new Toy{id, id * 10});
}

// (toy-id h): reads its argument with the typed handle reader.
Cell* p_toyId(Cell* args) {
  void* p;
  // The test expects an integer or an ownedtoy handle here to raise error 69.
  argHandle(args, kToy, &p);
  return newInteger(static_cast<Toy*>(p)->id);
}

class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initRuntime();
    gReleases = gDuplicates = 0;
    setSymbolValue(makeSymbol("make-toy", gGlobal), newPrimitive(p_makeToy, "make-toy"));
    setSymbolValue(makeSymbol("toy-id", gGlobal), newPrimitive(p_toyId, "toy-id"));
  }
  void TearDown() override { resetToTopLevel(); }

  static std::string run(const char* src) {
    try {
      return evalToString(src);
    } catch (const EvalJump& j) {
      resetToTopLevel();
      return "!" + std::to_string(j.code);
    }
  }
};

TEST_F(HandleTest, PrintsTypesComparesAndCalls) {
  run("(set 'a (make-toy 1) 'b (make-toy 2) 'c (make-toy 1))");
  const struct {
    const char* src;
    const char* want;
  } cases[] = {
      {"a", "#<toy 1>"},
      {"(list a b)", "(#<toy 1> #<toy 2>)"},
      {"(typeof a)", "\"toy\""},
      {"(= a c)", "true"},
      {"(< a b)", "true"},
      {"(sort (list b a))", "(#<toy 1> #<toy 2>)"},
      {"(a 5)", "15"},
      {"(toy-id b)", "2"},
      {"(toy-id 7)", "!69"},
      {"(toy-id (make-toy 3 'owned))", "!69"},
      {"(a \"x\")", "!41"},
      {"a.value", "10"},
      {"(a.add 4)", "14"},
      {"(setq a.value 7)", "7"},
      {"(a 0)", "7"},
      {"(c 0)", "10"},  // an equal handle is still its own value
  };
  // Cases share a, b and c in order: after (setq a.value 7), (a 0) gives 7 while c keeps 10.
  for (const auto& tc : cases) EXPECT_EQ(run(tc.src), tc.want) << tc.src;
  // A member the type does not handle falls back to the symbol tree.
  EXPECT_EQ(run("a.other"), "nil");
  EXPECT_EQ(run("(typeof (make-toy 4 'owned))"), "\"ownedtoy\"");
  std::string shown = run("(make-toy 4 'owned)");
  // ownedtoy has no print function, so the default shows the type name and an address; rfind at 0
  // tests the prefix.
  EXPECT_EQ(shown.rfind("#<ownedtoy 0x", 0), 0u) << shown;
}

TEST_F(HandleTest, SharedCopiesReleaseOnceAfterTheLastOwner) {
  // a, b and the three list entries share one Toy, so nothing is released until all of them are
  // gone.
  run("(set 'a (make-toy 1)) (set 'b a) (set 'l (list a a b))");
  EXPECT_EQ(gReleases, 0);
  run("(set 'a nil 'l nil)");
  EXPECT_EQ(gReleases, 0);
  EXPECT_EQ(run("(b 1)"), "11");
  run("(set 'b nil)");
  EXPECT_EQ(gReleases, 1);
  // Temporaries are released as the result stack lets go of them.
  run("(make-toy 2) (length (list (make-toy 3) (make-toy 4)))");
  EXPECT_EQ(gReleases, 4);
}

TEST_F(HandleTest, DuplicatedCopiesReleaseEachTheirOwn) {
  run("(set 'a (make-toy 1 'owned)) (set 'b a) (set 'l (list a b))");
  // The expected 3 is one copy for b and one for each list element.
  EXPECT_EQ(gDuplicates, 3);
  EXPECT_EQ(run("(= (l 0) (l 1))"), "nil");  // distinct native values by address
  run("(set 'a nil 'b nil 'l nil)");
  EXPECT_EQ(gReleases, 1 + gDuplicates);  // every native value made, released once
}

TEST_F(HandleTest, ErrorsUnwindingThroughCallsReleaseLocals) {
  run("(define (f) (let ((t (make-toy 1)) (u (make-toy 2))) (t.add \"bad\")))");
  EXPECT_EQ(run("(catch (f) 'e)"), "nil");
  // The bad argument raises inside the let, and unwinding must release both t and u.
  EXPECT_EQ(gReleases, 2);
  run("(set 'h (make-toy 5))");
  EXPECT_EQ(run("(define (g x) (throwError x)) (g h)"), "!99");
  // A handle passed to a thrown error still works afterwards, with value 50.
  EXPECT_EQ(run("(h 0)"), "50");
  run("(set 'h nil)");
  EXPECT_EQ(gReleases, 3);
}

TEST_F(HandleTest, StaleGenerationReleasesNothingAndRaises) {
  run("(set 'a (make-toy 1))");
  // The native pointer is kept because a stale handle releases nothing; the test deletes it at the
  // end.
  Toy* native = static_cast<Toy*>(handleBox(lookupOrCreate("a", gGlobal)->value)->native);
  ++gToyGeneration;
  EXPECT_EQ(run("(a 1)"), "!69");
  EXPECT_EQ(run("a.value"), "!69");
  run("(set 'a nil)");
  EXPECT_EQ(gReleases, 0);  // the native side went with its runtime
  delete native;
}

TEST_F(HandleTest, SavesThroughItsText) {
  run("(set 'a (make-toy 3) 'b (make-toy 4 'owned))");
  TextBuffer out(64);
  // ownedtoy has no saveText, and only a appears in the expected text.
  saveSymbolSource(lookupOrCreate("a", gGlobal), bufferDevice(out));
  saveSymbolSource(lookupOrCreate("b", gGlobal), bufferDevice(out));
  std::string saved(out.view());
  while (!saved.empty() && saved.back() == '\n') saved.pop_back();
  EXPECT_EQ(saved, "(set 'a (make-toy 3))");
}

}  // namespace
