// The program entry: runs the interpreter on a large machine stack.
#include "core/eval.h"
#include "core/host.h"
#include "core/repl.h"
#include "platform/sanitizer.h"
#include "platform/thread.h"

namespace {

struct MainArgs {
  int argc;
  char** argv;
};

// 512 KiB kept above the low end of the machine stack; the limit handed to setStackLimit sits this
// far in.
constexpr size_t kStackMargin = size_t(512) << 10;

int interpreterMain(void* p) {
  MainArgs* a = static_cast<MainArgs*>(p);
  // When the low end of the stack is unknown, no limit is set.
  if (const char* low = orv::currentStackLow()) orv::setStackLimit(low + kStackMargin);
  return orv::runMain(a->argc, a->argv);
}

}  // namespace

int main(int argc, char** argv) {
  // The host is set before anything runs, and the interpreter's exit status goes to endProcess.
  orv::setHost(orv::standardHost());
  MainArgs args{argc, argv};
  orv::endProcess(orv::runWithLargeStack(interpreterMain, &args, orv::INTERPRETER_STACK_BYTES));
}
