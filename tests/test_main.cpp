// Runs the tests on a thread with the interpreter's large stack and guard,
// as the program itself does.
#include <gtest/gtest.h>

#include "core/eval.h"
#include "platform/sanitizer.h"
#include "platform/thread.h"

namespace {
struct Args {
  int argc;
  char** argv;
};

int runTests(void* p) {
  Args* a = static_cast<Args*>(p);
  if (const char* low = orv::currentStackLow()) orv::setStackLimit(low + (size_t(1) << 20));
  ::testing::InitGoogleTest(&a->argc, a->argv);
  return RUN_ALL_TESTS();
}
}  // namespace

int main(int argc, char** argv) {
  Args args{argc, argv};
  return orv::runWithLargeStack(runTests, &args, orv::INTERPRETER_STACK_BYTES);
}
